#pragma once
// The standard scroll bars' geometry and drawing, for the frame (NonClient.cpp) and for the
// mouse tracking that runs them (ScrollBars.cpp).
#include "platform/ui/Desktop.h"

namespace platform {

// The parts of a scroll bar under the mouse.
enum class ScrollPart { None, LineUp, PageUp, Thumb, PageDown, LineDown };

// Whether the bar scrolls anything (its range is larger than its page).
bool ScrollBarActive(const ScrollBarState& s);

// The part of the bar at rect under point p (both in the same coordinates).
ScrollPart ScrollPartAt(const RECT& rect, bool vertical, const ScrollBarState& s, POINT p);

void PaintScrollBar(HDC dc, const RECT& rect, bool vertical, const ScrollBarState& s, ScrollPart pressed,
                    bool enabled);

// Runs the mouse on a window's scroll bar after a press at a screen point (WM_NCLBUTTONDOWN
// with HTVSCROLL or HTHSCROLL): sends the window its WM_VSCROLL or WM_HSCROLL codes until the
// button is released.
void TrackScrollBar(HWND window, int bar, POINT screen);

}  // namespace platform
