/*
 * Runs a HostSession in a real top-level window and records what it prints. The window procedure
 * finds the session through the window's user data and hands it the feed message and the wait
 * timer; the output callback appends to m_lines, which the Printed functions search. Feed commands
 * and wait timeouts reach the session while messages are dispatched, so a test has to pump after
 * it queues a wait.
 */
#include "TarvoXIE/Host/testing/ScriptedPage.h"

#include <algorithm>
#include <chrono>

#include "platform/core/Clock.h"
#include "platform/ui/Ui.h"

namespace TarvoXIE::Testing {

using namespace platform;

namespace {

constexpr const char* kWindowClass = "TarvoXIEScriptedPage";

// The session's own messages go to the session the window carries, as xiehost's window does.
LRESULT PageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* session = reinterpret_cast<HostSession*>(GetWindowLongPtr(window, GWLP_USERDATA));
  if (session != nullptr && message == HostSession::kCommandsMessage) {
    session->RunFeedCommands();
    return 0;
  }
  if (session != nullptr && message == WM_TIMER && wParam == HostSession::kWaitTimer) {
    session->OnWaitTimer();
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

ScriptedPage::ScriptedPage(bool trusted, RECT place) {
  WNDCLASSEX wc;
  wc.lpfnWndProc = PageWindowProc;
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = kWindowClass;
  // Registered again for each page; the result is not checked, since a class already there under
  // this name serves as well.
  RegisterClassEx(&wc);
  m_hWnd = CreateWindowEx(0, kWindowClass, "page", WS_OVERLAPPED | WS_VISIBLE, place.left, place.top,
                          place.right - place.left, place.bottom - place.top, nullptr, nullptr, nullptr, nullptr);
  m_session = std::make_unique<HostSession>(
      m_hWnd, [this](const std::string& line) { m_lines.push_back(line); }, ChatMode::Print, trusted);
  // Until this is set, messages sent while the window is created find no session and take the
  // default handling.
  SetWindowLongPtr(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_session.get()));
}

ScriptedPage::~ScriptedPage() {
  // The pointer goes first, so that no message sent during the teardown reaches a destroyed
  // session; the window outlives the session that hosts objects in it.
  SetWindowLongPtr(m_hWnd, GWLP_USERDATA, 0);
  m_session.reset();
  DestroyWindow(m_hWnd);
}

int ScriptedPage::Host(const std::string& html) { return m_session->HostPage(html); }

void ScriptedPage::Run(std::initializer_list<const char*> lines) {
  for (const char* line : lines) m_session->Submit(line);
}

bool ScriptedPage::PumpUntil(const std::function<bool()>& done, uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    // Tested after the queue is emptied and before the deadline, so a condition met by the last
    // messages counts, and done() runs at least once even when ms is 0.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    SleepMs(2);
  }
}

bool ScriptedPage::PumpUntilPrinted(const std::string& line, uint32_t ms) {
  return PumpUntil([&] { return Printed(line); }, ms);
}

bool ScriptedPage::Printed(const std::string& line) const {
  return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

std::vector<std::string> ScriptedPage::PrintedStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  // Searching backwards from position 0 compares at the line's start and nowhere else.
  for (const std::string& line : m_lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

std::string ScriptedPage::Transcript() const {
  std::string text;
  for (const std::string& line : m_lines) text += line + "\n";
  return text;
}

}  // namespace TarvoXIE::Testing
