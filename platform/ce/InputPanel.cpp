/*
 * Keeps one on-screen keyboard window and one up/down flag, and tells the top-level windows when
 * the flag flips. SipShowIM and SHSipPreference both end in ShowPanel, which gets a window from
 * Panel, shows or hides it and calls Broadcast. Lowering hides the window and keeps its handle, so
 * a handle in g_panel does not mean the panel is up; g_up alone says that. The flag is flipped
 * before Broadcast because windows answering it may call FitAboveInputPanel or SipGetInfo, which
 * read it.
 */
#include "platform/ce/InputPanel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/HandheldScreen.h"
#include "platform/ui/Desktop.h"

namespace platform::ce {
namespace {

std::atomic<bool> g_up{false};
std::atomic<HWND> g_panel{nullptr};

constexpr const char* kKeyRows[] = {"1234567890", "qwertyuiop", "asdfghjkl'", "zxcvbnm,.-"};
constexpr int kRows = 4;
constexpr int kColumns = 10;

RECT PanelRect() {
  const RECT work = WorkArea();
  return RECT{work.left, work.bottom - kInputPanelHeight, work.right, work.bottom};
}

void Broadcast();

LRESULT PanelProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: {
      // Destroyed with the window that raised it (an owned window goes with its owner): the
      // panel is down from now on. A panel replaced by a newer one was let go first.
      HWND current = w;
      // The handle is tested first: Panel clears it before replacing a window, so that window's
      // end leaves g_up as it is. A panel destroyed while hidden clears its handle but sends no
      // notice, since g_up was already false.
      if (g_panel.compare_exchange_strong(current, nullptr) && g_up.exchange(false)) Broadcast();
      return 0;
    }
    // A tap must not activate the panel: the key handler below types into GetFocus, which has to
    // stay the window being edited.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
      SetBkMode(dc, TRANSPARENT);
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      const int kw = r.right / kColumns, kh = r.bottom / kRows;
      for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kColumns; ++col) {
          RECT key{col * kw + 1, row * kh + 1, (col + 1) * kw - 1, (row + 1) * kh - 1};
          FillRect(dc, &key, GetSysColorBrush(COLOR_BTNFACE));
          const char c = kKeyRows[row][col];
          DrawText(dc, &c, 1, &key, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
        }
      SelectObject(dc, old);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      RECT r;
      GetClientRect(w, &r);
      // Scales the tap to a cell: in a 240 by 80 panel, x 5 and y 25 give column 0 and row 1, the
      // q. The max keeps an empty client area from dividing by zero.
      const int col = GET_X_LPARAM(lParam) * kColumns / std::max<LONG>(1, r.right);
      const int row = GET_Y_LPARAM(lParam) * kRows / std::max<LONG>(1, r.bottom);
      if (row >= 0 && row < kRows && col >= 0 && col < kColumns) {
        if (HWND focus = GetFocus()) PostMessage(focus, WM_CHAR, static_cast<WPARAM>(kKeyRows[row][col]), 1);
      }
      return 0;
    }
    default: return DefWindowProc(w, message, wParam, lParam);
  }
}

// The top-level window that a raise made now belongs to: the focus's, else the active one, never
// one of the screen's own windows.
HWND Holder(HWND window) {
  HWND root = window != nullptr ? GetAncestor(window, GA_ROOT) : nullptr;
  if (root == nullptr) root = GetActiveWindow();
  if (root == nullptr || root == g_panel.load() || root == TitleStripWindow() || root == SoftKeyBarWindow())
    return nullptr;
  return root;
}

// The panel window, owned by `holder` so that it goes when the holder goes; a panel of another
// holder is let go and a new one made.
HWND Panel(HWND holder) {
  if (HWND panel = g_panel.load()) {
    if (GetWindow(panel, GW_OWNER) == holder) return panel;
    // Cleared before DestroyWindow, which runs WM_DESTROY at once; with the handle still set, the
    // swap would read as the holder's end, lower g_up and broadcast.
    g_panel = nullptr;
    DestroyWindow(panel);
  }
  static const bool registered = [] {
    WNDCLASSEX wc;
    wc.lpfnWndProc = PanelProc;
    wc.lpszClassName = kInputPanelClass;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassEx(&wc);
    return true;
  }();
  (void)registered;
  const RECT r = PanelRect();
  HWND panel = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kInputPanelClass, "", WS_POPUP, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, holder, nullptr, nullptr, nullptr);
  g_panel = panel;
  return panel;
}

// Every top-level window hears of the change; another thread's windows get it posted.
void Broadcast() {
  std::vector<std::pair<HWND, bool>> windows;
  {
    // The list is copied under the lock and used after its release, so that no window procedure
    // run by SendMessage finds the desktop's lock held by this call.
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    for (HWND top : d.topLevels)
      if (const WindowState* w = d.Find(top)) windows.emplace_back(top, OnOwnerThread(*w));
  }
  for (const auto& [w, own] : windows) {
    if (own)
      SendMessage(w, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
    else
      PostMessage(w, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
  }
}

// Holds the bottom edge a window had before it was shortened; a missing property reads as 0, which
// means not shortened.
constexpr const char* kFullBottomProperty = "ce.fullbottom";

BOOL ShowPanel(bool up, HWND holder) {
  const RECT r = PanelRect();
  if (up) {
    // Raised again by another window, the panel belongs to that window from now on.
    if (HWND panel = Panel(holder))
      SetWindowPos(panel, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // exchange returns the old state, so a repeated raise moves or re-owns the panel without a
    // second notice.
    if (!g_up.exchange(true)) Broadcast();
    return TRUE;
  }
  if (!g_up.exchange(false)) return TRUE;
  if (HWND panel = g_panel.load())
    SetWindowPos(panel, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | SWP_HIDEWINDOW);
  Broadcast();
  return TRUE;
}

}  // namespace

BOOL SipShowIM(DWORD state) {
  if (state != SIPF_ON && state != SIPF_OFF) return FALSE;
  return ShowPanel(state == SIPF_ON, state == SIPF_ON ? Holder(GetFocus()) : nullptr);
}

BOOL SHSipPreference(HWND window, SIPSTATE state) {
  if (!IsWindow(window)) return FALSE;
  switch (state) {
    case SIP_UP: return ShowPanel(true, Holder(window));
    case SIP_DOWN:
    case SIP_FORCEDOWN: return ShowPanel(false, nullptr);
    case SIP_UNCHANGED: return TRUE;
    default: return FALSE;
  }
}

// Works from the remembered bottom, not the present one, so repeated calls settle. With the panel
// top at 214, a window from 26 to 294 stores 294 and ends at 214; a second call changes nothing,
// and once the panel is down it returns to 294.
BOOL FitAboveInputPanel(HWND window) {
  if (!IsWindow(window)) return FALSE;
  RECT r;
  GetWindowRect(window, &r);
  const auto fullBottom = reinterpret_cast<intptr_t>(GetProp(window, kFullBottomProperty));
  LONG bottom = fullBottom != 0 ? static_cast<LONG>(fullBottom) : r.bottom;
  if (g_up.load()) {
    const LONG panelTop = PanelRect().top;
    // A window that starts at or below the panel's top is left alone, as shortening would leave it
    // no height.
    if (bottom > panelTop && r.top < panelTop) {
      if (fullBottom == 0)
        SetProp(window, kFullBottomProperty, reinterpret_cast<HANDLE>(static_cast<intptr_t>(r.bottom)));
      bottom = panelTop;
    }
  } else if (fullBottom != 0) {
    RemoveProp(window, kFullBottomProperty);
  }
  if (bottom != r.bottom)
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

LONG FullWindowBottom(HWND window) {
  RECT r;
  if (!IsWindow(window) || !GetWindowRect(window, &r)) return 0;
  const auto fullBottom = reinterpret_cast<intptr_t>(GetProp(window, kFullBottomProperty));
  return fullBottom != 0 ? static_cast<LONG>(fullBottom) : r.bottom;
}

BOOL SipGetInfo(SIPINFO* info) {
  if (info == nullptr) return FALSE;
  info->rcSipRect = PanelRect();
  info->rcVisibleDesktop = WorkArea();
  info->fdwFlags = g_up.load() ? SIPF_ON : SIPF_OFF;
  if (g_up.load()) info->rcVisibleDesktop.bottom = info->rcSipRect.top;
  return TRUE;
}

BOOL SHSipInfo(UINT action, UINT, SIPINFO* info, UINT) {
  if (info == nullptr) return FALSE;
  if (action == SPI_GETSIPINFO) return SipGetInfo(info);
  // Other flag bits are dropped here, since SipShowIM refuses a value that is not exactly SIPF_ON
  // or SIPF_OFF.
  if (action == SPI_SETSIPINFO) return SipShowIM((info->fdwFlags & SIPF_ON) ? SIPF_ON : SIPF_OFF);
  return FALSE;
}

bool InputPanelUp() { return g_up.load(); }
HWND InputPanelWindow() { return g_panel.load(); }

}  // namespace platform::ce
