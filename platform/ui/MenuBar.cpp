// Laying out and drawing menu bars and popup menus.
#include "platform/ui/MenuBar.h"

#include <algorithm>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/MenuObjects.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/NonClient.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Menus.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

constexpr int kBarItemPadding = 7;     // left and right of a bar item's text
constexpr int kPopupCheckColumn = 20;  // the check mark's column at a popup item's left
constexpr int kPopupArrowColumn = 16;  // the submenu arrow's column at its right
constexpr int kShortcutGap = 20;       // between an item's text and its shortcut
// For popups alone; a separator in a bar is 6 pixels wide instead.
constexpr int kSeparatorHeight = 8;
constexpr int kPopupBorder = 3;  // the raised frame around a popup's items

// Measures texts in the menu font (the prefix '&' not counted).
class Measure {
 public:
  Measure() : dc_(CreateCompatibleDC(nullptr)), old_(SelectObject(dc_, MenuFont(false))) {}
  // The DC's first font goes back in before the DC is deleted, so the menu font is not left
  // selected in it.
  ~Measure() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  // DT_CALCRECT draws nothing and only grows the rectangle, which starts at 0,0, so its right and
  // bottom are the text's width and height.
  SIZE Of(const std::string& text, bool bold) {
    SelectObject(dc_, MenuFont(bold));
    RECT r{0, 0, 0, 0};
    DrawText(dc_, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    return SIZE{r.right, r.bottom};
  }
  int LineHeight() {
    TEXTMETRIC tm;
    GetTextMetrics(dc_, &tm);
    return tm.tmHeight;
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// Three pixels above and below the line, but at least 19 in all: a line of 16 gives 22, one of 12
// gives 19.
int ItemHeight(Measure& m) { return std::max(19, m.LineHeight() + 6); }

void DrawCheck(HDC dc, const RECT& column, bool radio, COLORREF color) {
  const int cx = (column.left + column.right) / 2, cy = (column.top + column.bottom) / 2;
  if (radio) {
    // A dot on a 5 by 5 grid: the limit 5 keeps points such as (2,1), at 4 + 1, and drops the four
    // corners, at 4 + 4.
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x)
        if (x * x + y * y <= 5) SetPixel(dc, cx + x, cy + y, color);
    return;
  }
  // Seven columns, each three pixels high: the stroke goes down from cy - 1 to cy + 1 over the
  // first three, then up to cy - 3 at the last.
  for (int i = 0; i < 7; ++i) {
    const int y = i < 3 ? cy - 1 + i : cy + 3 - i;
    for (int t = 0; t < 3; ++t) SetPixel(dc, cx - 3 + i, y + t, color);
  }
}

void DrawSubmenuArrow(HDC dc, const RECT& column, COLORREF color) {
  const int cx = (column.left + column.right) / 2 - 1, cy = (column.top + column.bottom) / 2;
  // Columns of 7, 5, 3 and 1 pixels make a triangle pointing right.
  for (int i = 0; i < 4; ++i)
    for (int y = -3 + i; y <= 3 - i; ++y) SetPixel(dc, cx + i, cy + y, color);
}

}  // namespace

// Gives one rectangle per item, separators included, so that an index here is also the index in
// the menu's items; PaintMenuBar relies on that. An unknown menu gives an empty list.
std::vector<RECT> MenuBarItemRects(HMENU menu, const RECT& bar) {
  std::vector<RECT> rects;
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return rects;
  Measure measure;
  int x = bar.left;
  for (const MenuItem& item : m->items) {
    const int width = item.Separator() ? 6 : measure.Of(item.Label(), false).cx + 2 * kBarItemPadding;
    // The right edge stops at the bar's end, but x runs on: in a bar ending at 100, an item at 90
    // that is 40 wide gets 90 to 100, and the next starts at 130 with its right at 100, so it
    // contains no point. The bottom row is left to the bar's shadow line.
    rects.push_back(RECT{x, bar.top, std::min<LONG>(x + width, bar.right), bar.bottom - 1});
    x += width;
  }
  return rects;
}

// The background and the line below are painted even when the menu is unknown. A `hot` that is no
// item's index, such as -1, highlights nothing.
void PaintMenuBar(HDC dc, HMENU menu, const RECT& bar, int hot, bool active) {
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENUBAR));
  RECT line{bar.left, bar.bottom - 1, bar.right, bar.bottom};
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return;
  const std::vector<RECT> rects = MenuBarItemRects(menu, bar);
  HGDIOBJ old = SelectObject(dc, MenuFont(false));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < rects.size(); ++i) {
    const MenuItem& item = m->items[i];
    if (item.Separator()) continue;
    RECT r = rects[i];
    const bool open = static_cast<int>(i) == hot;
    if (open) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    const std::string label = item.Label();
    if (!item.Enabled()) {
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    } else {
      // An enabled item of an inactive window's bar is grey like a disabled one, unless it is
      // open.
      SetTextColor(dc, GetSysColor(open ? COLOR_HIGHLIGHTTEXT : active ? COLOR_MENUTEXT : COLOR_GRAYTEXT));
    }
    DrawText(dc, label.c_str(), static_cast<int>(label.size()), &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
  // The DC is the caller's, so its former font is put back.
  SelectObject(dc, old);
}

// Takes the owner-drawn items' sizes from their `measured` field, so MeasureOwnerDrawnItems has to
// run first for a menu that has such items.
SIZE PopupMenuSize(HMENU menu) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return SIZE{};
  Measure measure;
  // Labels and shortcuts are measured as separate columns: the widest label and the widest
  // shortcut count even when they belong to different items.
  int text = 0, shortcut = 0, height = 0, ownerWidth = 0;
  bool anyPlain = false;
  for (const MenuItem& item : m->items) {
    if (item.Separator()) {
      height += kSeparatorHeight;
      continue;
    }
    if (item.OwnerDrawn()) {
      ownerWidth = std::max<int>(ownerWidth, item.measured.cx);
      height += item.measured.cy;
      continue;
    }
    anyPlain = true;
    const bool bold = (item.flags & MF_DEFAULT) != 0;
    text = std::max<int>(text, measure.Of(item.Label(), bold).cx);
    if (!item.Shortcut().empty()) shortcut = std::max<int>(shortcut, measure.Of(item.Shortcut(), bold).cx);
    height += ItemHeight(measure);
  }
  // A label of 60 with a shortcut of 40 gives 20 + 60 + 20 + 40 + 16 = 156; a lone label of 30
  // gives 66, raised to 80. Without any plain item the minimum does not apply and the owner's
  // widths decide.
  int width = anyPlain ? std::max(kPopupCheckColumn + text + (shortcut > 0 ? kShortcutGap + shortcut : 0) +
                                      kPopupArrowColumn,
                                  80)
                       : 0;
  width = std::max(width, ownerWidth);
  return SIZE{width + 2 * kPopupBorder, height + 2 * kPopupBorder};
}

// Rectangles are in the popup's own coordinates, stacked from inside the frame and all equally
// wide: a first item 19 high spans 3 to 22, a separator after it 22 to 30.
std::vector<RECT> PopupItemRects(HMENU menu) {
  std::vector<RECT> rects;
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return rects;
  const SIZE size = PopupMenuSize(menu);
  Measure measure;
  int y = kPopupBorder;
  for (const MenuItem& item : m->items) {
    const int h = item.OwnerDrawn()  ? item.measured.cy
                  : item.Separator() ? kSeparatorHeight
                                     : ItemHeight(measure);
    rects.push_back(RECT{kPopupBorder, y, size.cx - kPopupBorder, y + h});
    y += h;
  }
  return rects;
}

void MeasureOwnerDrawnItems(HMENU menu, HWND owner) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  if (!m) return;
  HMENU& measuring = MeasuringMenu();
  // Measuring can nest, as the owner's code runs in between; the outer menu is kept here and put
  // back at the end.
  HMENU outer = measuring;
  measuring = menu;
  // Items are reached by index and the count is read anew each turn, because a reference into the
  // list might not survive the owner's handling of the message.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (!m->items[i].OwnerDrawn()) continue;
    MEASUREITEMSTRUCT mi;
    mi.CtlType = ODT_MENU;
    mi.itemID = m->items[i].id;
    mi.itemData = m->items[i].data;
    if (owner != nullptr) SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
    // The owner's answer may have changed the menu; the item is looked up again.
    if (i < m->items.size())
      m->items[i].measured = SIZE{static_cast<LONG>(mi.itemWidth), static_cast<LONG>(mi.itemHeight)};
  }
  measuring = outer;
}

void PaintPopupMenu(HDC dc, HMENU menu, int selected, HWND owner) {
  std::shared_ptr<MenuObject> m = FindMenu(menu);
  const SIZE size = PopupMenuSize(menu);
  RECT all{0, 0, size.cx, size.cy};
  FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
  DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
  if (!m) return;
  const std::vector<RECT> rects = PopupItemRects(menu);
  Measure measure;
  int shortcutLeft = 0;
  for (const MenuItem& item : m->items)
    if (!item.Separator())
      shortcutLeft = std::max<int>(shortcutLeft, measure.Of(item.Label(), (item.flags & MF_DEFAULT) != 0).cx);
  // Shortcuts start in one column, laid out as PopupMenuSize counts it: a widest label of 60 puts
  // it at 103, and in a popup 162 wide it ends at 143, leaving exactly the 40 of the widest
  // shortcut.
  shortcutLeft += kPopupBorder + kPopupCheckColumn + kShortcutGap;
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < rects.size(); ++i) {
    const MenuItem& item = m->items[i];
    RECT r = rects[i];
    if (item.OwnerDrawn()) {
      DRAWITEMSTRUCT di;
      di.CtlType = ODT_MENU;
      di.itemID = item.id;
      di.itemAction = ODA_DRAWENTIRE;
      di.itemState = (static_cast<int>(i) == selected ? ODS_SELECTED : 0) | (item.Enabled() ? 0 : ODS_GRAYED);
      // For menus this field carries the menu's handle, not a window.
      di.hwndItem = reinterpret_cast<HWND>(menu);
      di.hDC = dc;
      di.rcItem = r;
      di.itemData = item.data;
      if (owner != nullptr) SendMessage(owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di));
      // The owner paints the whole item; no highlight, check mark or arrow is added here.
      continue;
    }
    if (item.Separator()) {
      // The groove is centred in the separator: for one from 22 to 30 the line's rectangle runs
      // from 25 to 27.
      RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
      continue;
    }
    const bool isSelected = static_cast<int>(i) == selected;
    if (isSelected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    // One colour serves the text, the check mark and the submenu arrow, so they change together.
    const COLORREF ink = !item.Enabled() ? GetSysColor(COLOR_GRAYTEXT)
                                         : GetSysColor(isSelected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    HGDIOBJ old = SelectObject(dc, MenuFont((item.flags & MF_DEFAULT) != 0));
    // Draws label and shortcut in one colour, moved right and down by `shift`. The label's '&'
    // marks the underlined letter; in the shortcut DT_NOPREFIX leaves it an ordinary character.
    const auto draw = [&](COLORREF color, int shift) {
      SetTextColor(dc, color);
      RECT label{r.left + kPopupCheckColumn + shift, r.top + shift, r.right + shift, r.bottom + shift};
      const std::string text = item.Label();
      DrawText(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_SINGLELINE | DT_VCENTER);
      const std::string shortcut = item.Shortcut();
      if (!shortcut.empty()) {
        RECT right{shortcutLeft + shift, r.top + shift, r.right - kPopupArrowColumn + shift,
                   r.bottom + shift};
        DrawText(dc, shortcut.c_str(), static_cast<int>(shortcut.size()), &right,
                 DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      }
    };
    // The light copy, one pixel off, must come first so that the grey text covers it and looks
    // engraved. On a selected item it is left out.
    if (!item.Enabled() && !isSelected) draw(GetSysColor(COLOR_BTNHIGHLIGHT), 1);
    draw(ink, 0);
    SelectObject(dc, old);
    const RECT checkColumn{r.left, r.top, r.left + kPopupCheckColumn, r.bottom};
    if (item.flags & MF_CHECKED) DrawCheck(dc, checkColumn, (item.flags & MFT_RADIOCHECK) != 0, ink);
    if (item.Popup()) DrawSubmenuArrow(dc, RECT{r.right - kPopupArrowColumn, r.top, r.right, r.bottom}, ink);
  }
}

// On false, *menu and *bar are untouched: the window does not exist, is a child, or has no menu.
// For a top-level window the id field holds the menu handle, 0 meaning none.
bool MenuBarOnScreen(HWND window, HMENU* menu, RECT* bar) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr || !w->TopLevel() || (w->style & WS_CHILD) || w->id == 0) return false;
  *menu = reinterpret_cast<HMENU>(w->id);
  *bar = LayoutFrame(*w).menuBar;
  // The frame layout is relative to the window's corner: with the window at (100,50), a bar
  // starting at (4,23) moves to (104,73).
  const POINT o = d.OriginOnScreen(*w);
  OffsetRect(bar, o.x, o.y);
  return true;
}

}  // namespace platform
