#pragma once
// Windows of a test class that record the messages they get, paint a colour when asked, and
// let a test hook any message; plus a pixel read-back of what a window shows.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/HandleTable.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Input.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/Ui.h"

namespace platform::Testing {

using namespace platform;

inline constexpr const char* kPlainClass = "UiTestWindow";        // white background
inline constexpr const char* kDoubleClickClass = "UiTestDblClk";  // CS_DBLCLKS, white background
inline constexpr const char* kBareClass = "UiTestBare";           // no background brush

struct Logged {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class TestWindow {
 public:
  TestWindow(DWORD style, RECT r, HWND parent = nullptr, int id = 0, const char* className = kPlainClass,
             DWORD exStyle = 0, const char* text = "")
      : hwnd(nullptr) {
    RegisterTestClasses();
    hwnd = CreateWindowEx(exStyle, className, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                          parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, this);
  }
  ~TestWindow() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  int Count(UINT message) const {
    int n = 0;
    for (const Logged& l : log) n += l.message == message;
    return n;
  }
  std::vector<UINT> Messages() const {
    std::vector<UINT> m;
    for (const Logged& l : log) m.push_back(l.message);
    return m;
  }

  HWND hwnd;
  std::vector<Logged> log;
  std::optional<COLORREF> fill;  // WM_PAINT fills the client area with it
  bool skipErase = false;        // WM_ERASEBKGND answers TRUE without drawing
  std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> hook;

  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtr(hwnd, GWLP_USERDATA,
                       reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProc(hwnd, message, wParam, lParam);
    if (message != WM_SETCURSOR && message != WM_NCHITTEST)
      self->log.push_back(Logged{hwnd, message, wParam, lParam});
    if (self->hook)
      if (std::optional<LRESULT> r = self->hook(message, wParam, lParam)) return *r;
    if (message == WM_ERASEBKGND && self->skipErase) return TRUE;
    if (message == WM_PAINT && self->fill) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH brush = CreateSolidBrush(*self->fill);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      return 0;
    }
    if (message == WM_NCDESTROY) SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }

  static void RegisterTestClasses() {
    static const bool done = [] {
      const struct {
        const char* name;
        UINT style;
        HBRUSH brush;
      } classes[] = {
          {kPlainClass, 0, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1))},
          {kDoubleClickClass, CS_DBLCLKS, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1))},
          {kBareClass, 0, nullptr}};
      for (const auto& c : classes) {
        WNDCLASSEX wc;
        wc.style = c.style;
        wc.lpfnWndProc = Proc;
        wc.hbrBackground = c.brush;
        wc.lpszClassName = c.name;
        RegisterClassEx(&wc);
      }
      return true;
    }();
    (void)done;
  }
};

inline InputEvent KeyEvent(InputEvent::Kind kind, UINT vk, char32_t character = 0) {
  InputEvent e;
  e.kind = kind;
  e.vk = vk;
  e.character = character;
  return e;
}

// The middle of a part of a window's frame (NonClient.h's layout), in screen coordinates.
inline POINT FramePartCentre(HWND window, RECT FrameLayout::*part) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  const WindowState* w = d.Find(window);
  if (w == nullptr) return POINT{};
  const RECT r = LayoutFrame(*w).*part;
  const POINT o = d.OriginOnScreen(*w);
  return POINT{o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2};
}

// The middle of a child control in screen coordinates.
inline POINT Centre(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The colour a window shows at a point of its own (window coordinates, frame included).
inline COLORREF Shown(HWND window, int x, int y) {
  std::shared_ptr<Surface> pixels = CaptureWindow(window);
  if (!pixels || x < 0 || y < 0 || x >= pixels->Width() || y >= pixels->Height()) return CLR_INVALID;
  return pixels->Pixel(x, y);
}

// The text a selection holds now, as another program would read it (empty when none).
inline std::string SelectionText(SelectionKind which) {
  std::string text;
  ReadSelectionText(which, &text);
  return text;
}

}  // namespace platform::Testing
