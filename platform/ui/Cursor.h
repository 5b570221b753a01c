#pragma once
// The cursor shown and the wait cursor's count, for WM_SETCURSOR's default handling.
#include "platform/win32/Types.h"

namespace platform {

// True while BeginWaitCursor calls outnumber EndWaitCursor calls.
bool WaitCursorShown();

}  // namespace platform
