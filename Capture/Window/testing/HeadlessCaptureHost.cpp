/*
 * Ties a CCaptureWindow to a hidden window and drives it from the caller's message loop. The
 * constructor stores the engine's address in the window's user data, where HostProc finds it for
 * each message, and the destructor removes it before deleting the engine.
 */
#include "Capture/Window/testing/HeadlessCaptureHost.h"

#include <chrono>
#include <thread>

#include "platform/ui/Ui.h"

namespace Capture::Testing {

using namespace platform;

namespace {

constexpr const char* kHostClass = "PgCaptureHeadlessHost";

LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* engine = reinterpret_cast<CCaptureWindow*>(GetWindowLongPtr(window, GWLP_USERDATA));
  // The engine is null while the window is being created and again during its destruction; the
  // default procedure then answers.
  if (engine != nullptr && engine->HandleMessage(message, wParam, lParam)) return 0;
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

HeadlessCaptureHost::HeadlessCaptureHost(Transport::UploaderSessionMaker maker, IPresetsWizard* wizard) {
  WNDCLASS wc;
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = kHostClass;
  RegisterClass(&wc);  // already registered by an earlier host: that class serves
  m_window = CreateWindow(kHostClass, "Capture", 0, 0, 0, 240, 180, nullptr, nullptr, nullptr, nullptr);
  m_engine = std::make_unique<CCaptureWindow>(m_window, wizard, std::move(maker));
  if (m_window != nullptr)
    SetWindowLongPtr(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_engine.get()));
}

HeadlessCaptureHost::~HeadlessCaptureHost() {
  // Cleared first, so that no message arriving during the teardown reaches an engine being
  // deleted.
  if (m_window != nullptr) SetWindowLongPtr(m_window, GWLP_USERDATA, 0);
  m_engine.reset();
  if (m_window != nullptr) DestroyWindow(m_window);
}

void HeadlessCaptureHost::Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

bool HeadlessCaptureHost::PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Pump();
    // Tested after pumping and before the deadline, so even a timeout of 0 handles the waiting
    // messages and checks once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace Capture::Testing
