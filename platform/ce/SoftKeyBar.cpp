/*
 * Draws the soft-key bars and turns a tap into a menu command, a popup or a toggle of the input
 * panel. Each bar keeps its menu, its owner and its no-panel-key mark as window properties, so one
 * procedure serves bars with and without a menu. Paint and Press both ask Layout for the key
 * rectangles, which keeps what is drawn and what is hit the same. SHCreateMenuBar loads the menu
 * and hands it to the bar, which destroys it at WM_NCDESTROY.
 */
#include "platform/ce/SoftKeyBar.h"

#include <string>
#include <vector>

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/gdi/Screen.h"

namespace platform::ce {
namespace {

constexpr const char* kMenuProperty = "ce.menu";
constexpr const char* kOwnerProperty = "ce.owner";
constexpr const char* kNoSipProperty = "ce.nosip";
constexpr int kSipKeyWidth = 30;

HMENU MenuOf(HWND bar) { return reinterpret_cast<HMENU>(GetProp(bar, kMenuProperty)); }
HWND OwnerOf(HWND bar) { return reinterpret_cast<HWND>(GetProp(bar, kOwnerProperty)); }

// The keys: the menu's entries share the bar left and right of the input panel's key.
struct Keys {
  std::vector<RECT> entries;
  RECT sip{};
};
// In a 240 wide bar the panel's key takes 105 to 135; two entries then get 0 to 105 and 135 to
// 240. Rectangles are in menu order, so an index into entries is also a menu position.
Keys Layout(HWND bar) {
  Keys k;
  RECT r;
  GetClientRect(bar, &r);
  const bool sip = GetProp(bar, kNoSipProperty) == nullptr;
  const int middle = (r.left + r.right) / 2;
  if (sip) k.sip = RECT{middle - kSipKeyWidth / 2, r.top, middle + kSipKeyWidth / 2, r.bottom};
  const int count = MenuOf(bar) != nullptr ? GetMenuItemCount(MenuOf(bar)) : 0;
  if (count <= 0) return k;
  const int leftEnd = sip ? k.sip.left : middle;
  const int rightStart = sip ? k.sip.right : middle;
  if (count == 1) {
    k.entries.push_back(RECT{r.left, r.top, leftEnd, r.bottom});
    return k;
  }
  // The first half of the entries on the left, the rest on the right.
  const int left = (count + 1) / 2, right = count - left;
  // Multiplying before dividing lets neighbours share an edge and the last key reach the end: two
  // keys over 105 pixels get 0 to 52 and 52 to 105.
  for (int i = 0; i < left; ++i)
    k.entries.push_back(RECT{r.left + i * (leftEnd - r.left) / left, r.top,
                             r.left + (i + 1) * (leftEnd - r.left) / left, r.bottom});
  for (int i = 0; i < right; ++i)
    k.entries.push_back(RECT{rightStart + i * (r.right - rightStart) / right, r.top,
                             rightStart + (i + 1) * (r.right - rightStart) / right, r.bottom});
  return k;
}

// Ampersands mark mnemonics in menu text and are dropped, since Paint draws with DT_NOPREFIX and
// would show them.
std::string EntryText(HMENU menu, int index) {
  char text[256] = "";
  GetMenuString(menu, static_cast<UINT>(index), text, sizeof(text), MF_BYPOSITION);
  std::string out;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c != '&') out += *c;
  return out;
}

void Paint(HWND bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(bar, &ps);
  RECT r;
  GetClientRect(bar, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  RECT line{r.left, r.top, r.right, r.top + 1};
  FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  const Keys k = Layout(bar);
  for (size_t i = 0; i < k.entries.size(); ++i) {
    RECT key = k.entries[i];
    const std::string text = EntryText(MenuOf(bar), static_cast<int>(i));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &key,
             DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
  }
  // Without the panel's key the rectangle stays empty, and nothing is drawn for it.
  if (k.sip.right > k.sip.left) {
    // A small keyboard: a frame with two rows of keys.
    RECT kb{k.sip.left + 5, k.sip.top + 7, k.sip.right - 5, k.sip.bottom - 6};
    FrameRect(dc, &kb, GetSysColorBrush(COLOR_BTNTEXT));
    for (int x = kb.left + 3; x < kb.right - 2; x += 4) {
      RECT dot{x, kb.top + 3, x + 2, kb.top + 5};
      FillRect(dc, &dot, GetSysColorBrush(COLOR_BTNTEXT));
      RECT dot2{x, kb.top + 7, x + 2, kb.top + 9};
      FillRect(dc, &dot2, GetSysColorBrush(COLOR_BTNTEXT));
    }
    if (InputPanelUp()) InvertRect(dc, &k.sip);
  }
  SelectObject(dc, old);
  EndPaint(bar, &ps);
}

void Press(HWND bar, POINT p) {
  const Keys k = Layout(bar);
  // Tested before the owner is looked at, so the panel's key works on a bar without an owner or
  // with a disabled one.
  if (PtInRect(&k.sip, p)) {
    SipShowIM(InputPanelUp() ? SIPF_OFF : SIPF_ON);
    InvalidateRect(bar, nullptr, TRUE);
    return;
  }
  HMENU menu = MenuOf(bar);
  HWND owner = OwnerOf(bar);
  // A window disabled under a modal dialog takes no commands; its bar is behind the dialog's.
  if (owner != nullptr && !IsWindowEnabled(owner)) return;
  for (size_t i = 0; i < k.entries.size(); ++i) {
    if (!PtInRect(&k.entries[i], p)) continue;
    HMENU popup = GetSubMenu(menu, static_cast<int>(i));
    if (popup == nullptr) {
      const UINT id = GetMenuItemID(menu, static_cast<int>(i));
      PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
      return;
    }
    RECT key = k.entries[i];
    // TrackPopupMenu takes screen coordinates; the two corners of the key are converted as two
    // points.
    MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&key), 2);
    // The same split as in Layout: of three entries, 0 and 1 lie left and 2 right. A right-hand
    // popup lines up with its key's right edge and so grows inwards.
    const bool right = i >= (k.entries.size() + 1) / 2 && k.entries.size() > 1;
    TrackPopupMenu(popup, TPM_BOTTOMALIGN | (right ? TPM_RIGHTALIGN : TPM_LEFTALIGN),
                   right ? key.right : key.left, key.top, 0, owner, nullptr);
    return;
  }
}

}  // namespace

LRESULT SoftKeyBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: Paint(bar); return 0;
    case WM_LBUTTONDOWN: Press(bar, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
    // The panel's key is drawn inverted while the panel is up, so the notice of a change must
    // repaint it.
    case WM_SETTINGCHANGE: InvalidateRect(bar, nullptr, TRUE); return 0;
    case WM_NCDESTROY:
      if (HMENU menu = MenuOf(bar)) DestroyMenu(menu);
      RemoveProp(bar, kMenuProperty);
      return DefWindowProc(bar, message, wParam, lParam);
    default: return DefWindowProc(bar, message, wParam, lParam);
  }
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (info == nullptr || !IsWindow(info->hwndParent)) return FALSE;
  HMENU menu = nullptr;
  if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    menu = LoadMenu(info->hInstRes, MAKEINTRESOURCE(static_cast<WORD>(info->nToolBarId)));
    if (menu == nullptr) return FALSE;
  }
  const SIZE screen = GetScreenSize();
  HWND bar = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kSoftKeyBarClass, "", WS_POPUP, 0,
                            screen.cy - kSoftKeyBarHeight, screen.cx, kSoftKeyBarHeight, info->hwndParent,
                            nullptr, nullptr, nullptr);
  if (bar == nullptr) {
    // No bar exists yet to free the menu, so it is freed here.
    if (menu != nullptr) DestroyMenu(menu);
    return FALSE;
  }
  // Set before ShowWindow, so that the first paint finds the menu and the key's mark.
  SetProp(bar, kMenuProperty, reinterpret_cast<HANDLE>(menu));
  SetProp(bar, kOwnerProperty, reinterpret_cast<HANDLE>(info->hwndParent));
  if (info->dwFlags & SHCMBF_HIDESIPBUTTON) SetProp(bar, kNoSipProperty, reinterpret_cast<HANDLE>(1));
  // Shown without taking activation from its window: a bar is never where typing goes, nor the
  // owner of the boxes its window opens.
  ShowWindow(bar, SW_SHOWNA);
  info->hwndMB = bar;
  return TRUE;
}

// The bar still owns the menu: a caller must not destroy it, as WM_NCDESTROY does.
HMENU MenuBarMenu(HWND bar) { return MenuOf(bar); }

HWND MenuBarOwner(HWND bar) { return OwnerOf(bar); }

}  // namespace platform::ce
