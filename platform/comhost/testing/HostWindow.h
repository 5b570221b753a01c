#pragma once
// A plain top-level window for tests to host controls in, as a dialog would; destroyed with the
// object unless something destroyed it before.
#include "platform/ui/Ui.h"

namespace platform::Testing {

class HostWindow {
 public:
  explicit HostWindow(platform::DWORD style = platform::WS_OVERLAPPED | platform::WS_VISIBLE) {
    static const platform::ATOM kClass = [] {
      platform::WNDCLASSEX wc;
      wc.lpfnWndProc = platform::DefWindowProc;
      wc.lpszClassName = "ControlHostTestWindow";
      return platform::RegisterClassEx(&wc);
    }();
    (void)kClass;
    m_hWnd = platform::CreateWindowEx(0, "ControlHostTestWindow", "Host", style, 0, 0, 400, 300, nullptr,
                                      nullptr, nullptr, nullptr);
  }
  ~HostWindow() {
    if (platform::IsWindow(m_hWnd)) platform::DestroyWindow(m_hWnd);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  platform::HWND Get() const { return m_hWnd; }

 private:
  platform::HWND m_hWnd = nullptr;
};

}  // namespace platform::Testing
