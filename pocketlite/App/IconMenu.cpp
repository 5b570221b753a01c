/*
 * Runs a popup menu whose items are owner-drawn with an icon and a text. Create starts an empty
 * menu, Append adds items while tracking the widest text and the count, Track shows the popup
 * beside a rectangle, and Destroy resets everything. The text and icon live in a map keyed by
 * command id, where DrawItem looks them up, so ids must be unique within a menu.
 */
#include "pocketlite/App/IconMenu.h"

#include "platform/gdi/Screen.h"
#include "platform/ui/Ui.h"

namespace PocketLite {

using namespace platform;

namespace {
constexpr int kIconSize = 16;
constexpr int kIconLeft = 2;
constexpr int kTextLeft = 24;
constexpr int kTextRightGap = 4;
}  // namespace

CIconMenu::~CIconMenu() = default;

BOOL CIconMenu::Create() {
  m_Items.clear();
  m_nCount = 0;
  m_nWidest = 0;
  return CreatePopupMenu();
}

BOOL CIconMenu::Append(UINT id, const std::string& text, HICON icon, HDC dc) {
  m_Items[id] = Item{icon, text};
  HDC measure = dc != nullptr ? dc : GetDC(nullptr);
  // A caller's dc is measured with the font already selected in it; the screen dc gets the font
  // DrawItem uses, so the widths match what is drawn.
  HGDIOBJ old = dc != nullptr ? nullptr : SelectObject(measure, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32(measure, text.c_str(), static_cast<int>(text.size()), &size);
  if (dc == nullptr) {
    // The old font goes back in before the dc is released.
    SelectObject(measure, old);
    ReleaseDC(nullptr, measure);
  }
  m_nWidest = std::max<int>(m_nWidest, size.cx);
  if (!AppendMenu(MF_OWNERDRAW, id, nullptr)) return FALSE;
  // The item's data is its index, which places its icon.
  MENUITEMINFO info;
  info.fMask = MIIM_DATA;
  info.dwItemData = static_cast<ULONG_PTR>(m_nCount);
  SetMenuItemInfo(m_hMenu, id, FALSE, &info);
  ++m_nCount;
  return TRUE;
}

// Every item gets the same size, wide enough for the widest text appended so far.
void CIconMenu::MeasureItem(MEASUREITEMSTRUCT* item) {
  item->itemWidth = static_cast<UINT>(m_nWidest + kIconMenuExtraWidth);
  item->itemHeight = kIconMenuItemHeight;
}

void CIconMenu::DrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  const RECT& r = item->rcItem;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  // A full draw lays down the face colour first, and a selected item is then covered with the
  // highlight. When only the selection changes, the last fill wipes the highlight off an item that
  // lost it.
  if (item->itemAction & ODA_DRAWENTIRE) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (selected && (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
    FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
  if (!selected && (item->itemAction & ODA_SELECT)) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  auto it = m_Items.find(item->itemID);
  if (it == m_Items.end()) return;
  // Items are stacked one per 18 pixels, so the item at index i starts at i * 18 inside the
  // popup's border and its icon one pixel below that.
  if (it->second.icon != nullptr)
    DrawIconEx(dc, r.left + kIconLeft, r.top + 1, it->second.icon, kIconSize, kIconSize, 0, nullptr,
               DI_NORMAL);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT text{r.left + kTextLeft, r.top, r.right - kTextRightGap, r.bottom};
  DrawText(dc, it->second.text.c_str(), static_cast<int>(it->second.text.size()), &text,
           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, old);
}

// Opens the menu above the rectangle when its top lies in the lower half of the area, otherwise
// below, and aligns it to the nearer side. In an area of 240 by 320 at the origin, a rectangle
// with top 280 and left 10 puts a menu 96 high at y = 184, x = 10.
POINT MenuPosition(const RECT& screenRect, SIZE menu, const RECT& area) {
  POINT at;
  at.y = screenRect.top - area.top > (area.bottom - area.top) / 2 ? screenRect.top - menu.cy : screenRect.bottom;
  at.x = screenRect.left - area.left < (area.right - area.left) / 2 ? screenRect.left : screenRect.right - menu.cx;
  return at;
}

void CIconMenu::Track(HWND owner, const RECT& rect) {
  RECT screenRect = rect;
  MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&screenRect), 2);
  // The popup's frame adds its border around the items.
  constexpr int kBorder = 3;
  // The size is worked out before the popup is shown, so it must agree with what MeasureItem
  // reports.
  const SIZE menu{m_nWidest + kIconMenuExtraWidth + 2 * kBorder,
                  m_nCount * kIconMenuItemHeight + 2 * kBorder};
  RECT area;
  GetWindowRect(GetAncestor(owner, GA_ROOT), &area);
  const POINT at = MenuPosition(screenRect, menu, area);
  // The owner receives the measure and draw messages for these items and has to pass them to
  // MeasureItem and DrawItem.
  TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, owner);
}

void CIconMenu::Destroy() {
  DestroyMenu();
  m_Items.clear();
  m_nCount = 0;
  m_nWidest = 0;
}

}  // namespace PocketLite
