#pragma once
// The standard scroll bars of a window (WS_VSCROLL, WS_HSCROLL), drawn in its frame by us.
//
// Rules reproduced:
// - A bar is there while its style bit is set; setting a range that needs no scrolling hides it
//   (the style bit goes), unless SIF_DISABLENOSCROLL keeps it shown without a thumb. Showing or
//   hiding a bar changes the client area (WM_SIZE).
// - The position stays within min to max - page + 1.
// - A press on an arrow sends WM_VSCROLL (or WM_HSCROLL) SB_LINEUP or SB_LINEDOWN to the window,
//   on the track SB_PAGEUP or SB_PAGEDOWN, and dragging the thumb SB_THUMBTRACK with each new
//   position and SB_THUMBPOSITION at the release; SB_ENDSCROLL ends every action. The window
//   moves the position itself (SetScrollInfo): the bar only reports.
#include "platform/win32/Controls.h"
#include "platform/win32/Types.h"

namespace platform {

// The new position.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
// The former position.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* min, int* max);
// SB_HORZ, SB_VERT or SB_BOTH.
BOOL ShowScrollBar(HWND window, int bar, BOOL show);

}  // namespace platform
