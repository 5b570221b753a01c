#pragma once
// The menu bar drawn in a window's frame, and the popup menus' items: where each item lies and
// how it is drawn.
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

// The rectangles of a menu bar's items inside bar (same coordinates as bar).
std::vector<RECT> MenuBarItemRects(HMENU menu, const RECT& bar);
// Draws the bar; item hot (-1: none) is shown open.
void PaintMenuBar(HDC dc, HMENU menu, const RECT& bar, int hot, bool active);

// A popup's size and its items' rectangles (popup client coordinates, the border excluded).
// Owner-drawn items take the size their owner measured and are drawn by it (WM_DRAWITEM).
SIZE PopupMenuSize(HMENU menu);
std::vector<RECT> PopupItemRects(HMENU menu);
void PaintPopupMenu(HDC dc, HMENU menu, int selected, HWND owner = nullptr);
// Asks the owner for the size of each owner-drawn item (WM_MEASUREITEM, MenuBeingMeasured set).
void MeasureOwnerDrawnItems(HMENU menu, HWND owner);

// A window's menu bar rectangle in screen coordinates; false when it has none.
bool MenuBarOnScreen(HWND window, HMENU* menu, RECT* bar);

}  // namespace platform
