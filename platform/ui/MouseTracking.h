#pragma once
// A nested loop that follows the mouse while its left button is down, as moving a window by its
// caption, pressing a caption button or dragging a scroll bar's thumb do: the window holds the
// capture, every move is reported, other messages are dispatched as usual.
#include <functional>

#include "platform/win32/Types.h"

namespace platform {

// Reports each move (screen point) until the left button is released (true, with the point) or
// the tracking is cancelled by Escape, a lost capture, EndModalLoops or WM_QUIT (false; WM_QUIT
// is posted again).
bool TrackMouse(HWND window, const std::function<void(POINT)>& onMove, POINT* releasedAt);

}  // namespace platform
