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

LRESULT PanelProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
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

HWND Panel() {
  if (HWND panel = g_panel.load()) return panel;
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
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
  g_panel = panel;
  return panel;
}

// Every top-level window hears of the change; another thread's windows get it posted.
void Broadcast() {
  std::vector<std::pair<HWND, bool>> windows;
  {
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

}  // namespace

BOOL SipShowIM(DWORD state) {
  if (state != SIPF_ON && state != SIPF_OFF) return FALSE;
  const bool up = state == SIPF_ON;
  if (g_up.exchange(up) == up) return TRUE;
  if (HWND panel = up ? Panel() : g_panel.load()) {
    const RECT r = PanelRect();
    SetWindowPos(panel, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOACTIVATE | (up ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
  }
  Broadcast();
  return TRUE;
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
  if (action == SPI_SETSIPINFO) return SipShowIM((info->fdwFlags & SIPF_ON) ? SIPF_ON : SIPF_OFF);
  return FALSE;
}

bool InputPanelUp() { return g_up.load(); }
HWND InputPanelWindow() { return g_panel.load(); }

}  // namespace platform::ce
