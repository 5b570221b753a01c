// The automation endpoint in this process: a driver thread asks while this thread, as a
// program's window thread, runs its messages. What drivers rely on: only the user reaches the
// socket, windows are found by title (a shown one first, an untitled one too), texts (an empty one
// too) reach the controls and clicks those a person could click, a click that starts a
// modal loop does not hold the answer back, and a message box raised on a worker thread waits for
// the driver's answer while the window thread goes on answering.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/ui/automation/AutomationEndpoint.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/WindowStyles.h"

using namespace platform;

namespace {

constexpr int kEditId = 5;
constexpr int kButtonId = 6;
constexpr int kHiddenButtonId = 7;
constexpr int kDisabledButtonId = 8;
std::atomic<int> g_clicks{0};
std::atomic<int> g_refusedClicks{0};  // clicks that reached a hidden or disabled button

LRESULT ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) != kButtonId && HIWORD(wParam) == BN_CLICKED) ++g_refusedClicks;
  if (message == WM_COMMAND && LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
    ++g_clicks;
    // A click that opens a modal loop: the box waits for the driver's answer.
    MessageBox(window, "Clicked.", "Probe", MB_OK);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Runs this thread's messages while the driver works on its own thread.
void DriveWhilePumping(const std::function<void()>& driver) {
  std::atomic<bool> done{false};
  std::thread thread([&] {
    driver();
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  MSG msg;
  while (!done && std::chrono::steady_clock::now() < end) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    SleepMs(2);
  }
  thread.join();
}

}  // namespace

TEST(AutomationEndpoint, DriversWorkTheWindowsAndAnswerBoxesFromAnyThread) {
  unsetenv(kAutomationVariable);
  EXPECT_EQ(AutomationEndpoint::StartFromEnvironment(), nullptr);  // opt-in only
  setenv(kAutomationVariable, "probe", 1);
  std::unique_ptr<AutomationEndpoint> endpoint = AutomationEndpoint::StartFromEnvironment();
  ASSERT_NE(endpoint, nullptr);
  const std::string path = endpoint->SocketPath();
  EXPECT_EQ(path, AutomationSocketPath("probe"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  static const bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "AutomationProbe";
    return RegisterClass(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  g_clicks = 0;
  g_refusedClicks = 0;
  HWND probe = CreateWindowEx(0, "AutomationProbe", "Probe window", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(probe, nullptr);
  CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, probe,
                 reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
  CreateWindowEx(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 30, 100, 20, probe,
                 reinterpret_cast<HMENU>(static_cast<intptr_t>(kButtonId)), nullptr, nullptr);
  // Buttons a person cannot click: one not shown yet, one disabled.
  CreateWindowEx(0, "BUTTON", "Later", WS_CHILD | BS_PUSHBUTTON, 100, 30, 100, 20, probe,
                 reinterpret_cast<HMENU>(static_cast<intptr_t>(kHiddenButtonId)), nullptr, nullptr);
  CreateWindowEx(0, "BUTTON", "Off", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, 0, 60, 100, 20,
                 probe, reinterpret_cast<HMENU>(static_cast<intptr_t>(kDisabledButtonId)), nullptr, nullptr);

  // An untitled window a person sees, and above it an untitled one nobody sees.
  HWND untitled = CreateWindowEx(0, "AutomationProbe", "", WS_POPUP | WS_VISIBLE, 0, 100, 50, 50, nullptr,
                                 nullptr, nullptr, nullptr);
  HWND helper = CreateWindowEx(0, "AutomationProbe", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

  std::atomic<int> workerAnswer{0};
  DriveWhilePumping([&] {
    std::string window, answer;
    ASSERT_TRUE(AskAutomation(path, "find\tProbe window", window)) << window;
    EXPECT_EQ(window, std::to_string(reinterpret_cast<uintptr_t>(probe)));
    ASSERT_TRUE(AskAutomation(path, "find\t", answer)) << answer;
    EXPECT_EQ(answer, std::to_string(reinterpret_cast<uintptr_t>(untitled))) << "the shown one";
    const struct {
      const char* request;
      bool ok;
      const char* answer;
    } requests[] = {
        {"find\tNo such window", false, "no such window"},
        {"launch\tanything", false, "no such window or request"},
        {"text\t12345\t5", false, "no such window or request"},
        {"text\tWINDOW\t77", false, "no such control"},
        {"settext\tWINDOW\t5\ttabs\tsplit fields", false, "unknown request"},
        {"settext\tWINDOW\t5\thello there", true, ""},
        {"text\tWINDOW\t5", true, "hello there"},
        {"settext\tWINDOW\t5\t", true, ""},  // an empty text is a text too
        {"text\tWINDOW\t5", true, ""},
        {"settext\tWINDOW\t5\thello there", true, ""},
        {"text\tWINDOW\t0", true, "Probe window"},
        {"click\tWINDOW\t7", false, "control hidden"},
        {"click\tWINDOW\t8", false, "control disabled"},
    };
    for (const auto& r : requests) {
      std::string request = r.request;
      if (const size_t at = request.find("WINDOW"); at != std::string::npos) request.replace(at, 6, window);
      EXPECT_EQ(AskAutomation(path, request, answer), r.ok) << request;
      EXPECT_EQ(answer, r.answer) << request;
    }

    // A click whose handler opens a box: the click is answered at once, the box waits.
    ASSERT_TRUE(AskAutomation(path, "click\t" + window + "\t" + std::to_string(kButtonId), answer)) << answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (AskAutomation(path, "boxes", answer) && answer.empty() && std::chrono::steady_clock::now() < end)
      SleepMs(10);
    EXPECT_EQ(answer, "Probe|Clicked.\n");
    EXPECT_EQ(g_clicks.load(), 1);
    // The refused clicks were never posted: the window handled the later one first.
    EXPECT_EQ(g_refusedClicks.load(), 0);

    // A box raised on a worker thread blocks that thread only: the driver answers it.
    std::thread worker([&] { workerAnswer = MessageBox(nullptr, "Go on?", "Worker", MB_YESNO); });
    while (AskAutomation(path, "boxes", answer) && answer.find("Worker") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
      SleepMs(10);
    EXPECT_EQ(answer, "Probe|Clicked.\nWorker|Go on?\n");
    EXPECT_EQ(workerAnswer.load(), 0);
    // The window thread's own box still waits, and the boxes are answered in the order raised.
    ASSERT_TRUE(AskAutomation(path, "answer\t" + std::to_string(IDOK), answer));
    ASSERT_TRUE(AskAutomation(path, "answer\t" + std::to_string(IDNO), answer));
    worker.join();
    EXPECT_TRUE(AskAutomation(path, "text\t" + window + "\t5", answer)) << answer;
  });
  EXPECT_EQ(workerAnswer.load(), IDNO);
  DestroyWindow(probe);
  DestroyWindow(untitled);
  DestroyWindow(helper);
  endpoint.reset();
  EXPECT_NE(access(path.c_str(), F_OK), 0);  // the socket goes with the endpoint
  unsetenv(kAutomationVariable);
}
