#pragma once
// Which window a screen point reaches: the deepest topmost shown window whose rectangle and
// window region hold it, passing over disabled children (their parent is hit) and windows that
// answer WM_NCHITTEST with HTTRANSPARENT.
#include <vector>

#include "platform/ui/Desktop.h"

namespace platform {

// The candidates in the order a click tries them. Lock held.
std::vector<HWND> WindowsUnderLocked(const Desktop& d, POINT screen);

// The window hit and its hit-test code (WM_NCHITTEST asked of windows of the calling thread,
// worked out here for others); null when no window is there.
HWND HitTest(POINT screen, LRESULT* hit);

}  // namespace platform
