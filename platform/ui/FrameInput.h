#pragma once
// The default handling of the mouse on a window's frame: moving the window by its caption (or by
// a client area that answers HTCAPTION), the close and system-menu buttons, the menu bar and the
// scroll bars.
#include "platform/win32/Types.h"

namespace platform {

// WM_NCLBUTTONDOWN's default handling for a press at a screen point on a part of the frame.
void PressFrame(HWND window, LRESULT hit, POINT screen);

// Moves a top-level window with the mouse from a press at a screen point until the button is
// released: WM_ENTERSIZEMOVE, then for each move WM_MOVING and the move itself (WM_MOVE), then
// WM_EXITSIZEMOVE. Escape puts the window back where it was.
void MoveWithMouse(HWND window, POINT start);

}  // namespace platform
