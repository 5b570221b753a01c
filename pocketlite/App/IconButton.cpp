/*
 * Draws a push button itself from three pieces of state: the icon, the window text and a pushed
 * flag. The setters store their value and force an immediate repaint, which comes back through
 * DrawItem. Before a window is attached they only store, and the first paint picks the state up.
 */
#include "pocketlite/App/IconButton.h"

#include "platform/ui/Ui.h"

namespace PocketLite {

using namespace platform;

namespace {
constexpr int kIconSize = 16;
constexpr int kIconLeft = 5;
constexpr int kTextLeft = 24;
constexpr int kTextRightGap = 4;
}  // namespace

CIconButton::~CIconButton() = default;

void CIconButton::PreSubclassWindow() {
  const DWORD style = GetStyle();
  // The button type is a number within the mask, not a set of flags, so the old type is cleared
  // before the new one goes in.
  platform::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
}

void CIconButton::SetIcon(HICON icon) {
  m_hIcon = icon;
  Repaint();
}

void CIconButton::SetIconAndText(HICON icon, const std::string& text) {
  m_hIcon = icon;
  // Text given before the window exists is not kept; only the icon is.
  if (m_hWnd != nullptr) SetWindowText(text.c_str());
  Repaint();
}

void CIconButton::SetPushed(bool pushed) {
  m_bPushed = pushed;
  Repaint();
}

void CIconButton::Repaint() {
  if (m_hWnd == nullptr) return;
  // No background erase is needed, since DrawItem fills the whole rectangle.
  Invalidate(FALSE);
  UpdateWindow();
}

void CIconButton::DrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  const bool pressed = (item->itemState & (ODS_SELECTED | ODS_CHECKED)) != 0 || m_bPushed;
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  // BF_ADJUST shrinks r to the inside of the edge, and icon and text are placed from that.
  DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
  if (pressed) OffsetRect(&r, 1, 1);
  const int height = r.bottom - r.top;
  if (m_hIcon != nullptr)
    DrawIconEx(dc, r.left + kIconLeft, r.top + height / 2 - kIconSize / 2, m_hIcon, kIconSize, kIconSize, 0,
               nullptr, DI_NORMAL);
  const std::string text = GetWindowText();
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  SetTextColor(dc, GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetBkMode(dc, OPAQUE);
  RECT textRect{r.left + kTextLeft, r.top, r.right - kTextRightGap, r.bottom};
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

}  // namespace PocketLite
