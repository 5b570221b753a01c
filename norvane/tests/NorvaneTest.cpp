// norvane as the handheld client and its user meet it: the window on the handheld screen with the
// soft-key bar and no Connect dialog at start, the site client's event after the start timer,
// the Connect dialog full screen with the input panel lowered, the connection-status box, and a
// second copy that only brings the first one to the front.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "norvane/HandheldLayer.h"
#include "platform/ce/ConnectionManager.h"
#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ce/SoftKeyBar.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/gdi/Gdi.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/shell/Process.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "shared/DebugPrint.h"

namespace {

using namespace DeskViewer;
using namespace platform;

class NorvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ce::UseHandheldScreen());
    ce::SetConnectionFault(ce::ConnectionFault::None);
    SetProfile(Norvane::HandheldProfile());
    SetTheViewer(&viewer);
  }
  void TearDown() override {
    if (IsWindow(TheMainWindow())) DestroyWindow(TheMainWindow());
    // The handheld screen's title strip keeps a timer: messages are dropped a bounded number.
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    SetTheViewer(nullptr);
    ReleaseSiteClientEvent();
    ce::SipShowIM(ce::SIPF_OFF);
    Norvane::ReleaseConnection();
    ce::SetConnectionFault(ce::ConnectionFault::None);
    SetProfile(ViewerProfile{});
  }
  HWND Open() {
    EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
    user.Pump();
    return TheMainWindow();
  }
  CViewer viewer;
  ScriptedUser user;
};

TEST_F(NorvaneTest, FillsTheWorkAreaWithTheSoftKeyBarAndOpensNoDialogAtStart) {
  HWND main = Open();
  ASSERT_NE(main, nullptr);
  char name[32];
  GetClassName(main, name, sizeof name);
  EXPECT_STREQ(name, "NORVANE");
  EXPECT_EQ(GetWindowString(main), "ZPR Video");
  EXPECT_EQ(GetMenu(main), nullptr) << "the soft-key bar carries the commands";
  RECT rect;
  GetWindowRect(main, &rect);
  const RECT work = ce::WorkArea();
  EXPECT_EQ(rect.top, work.top);
  EXPECT_EQ(rect.bottom, 320 - ce::kSoftKeyBarHeight);
  EXPECT_EQ(rect.right - rect.left, 240);
  EXPECT_EQ(GetActiveWindow(), main) << "no Connect dialog opens at start";
  HWND bar = Norvane::MenuBar();
  ASSERT_NE(bar, nullptr);
  HMENU menu = ce::MenuBarMenu(bar);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), static_cast<UINT>(IDM_EXIT));
  EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 1), 0), static_cast<UINT>(IDM_CONNECT));

  // The start picture sits in the middle of the work area: the screen's play sign is white.
  const std::string shot = ::testing::TempDir() + "norvane-start.png";
  ASSERT_TRUE(SaveWindowScreenshot(main, shot));
  HDC dc = GetDC(main);
  RECT client;
  GetClientRect(main, &client);
  const COLORREF middle = GetPixel(dc, client.right / 2 - 10, client.bottom / 2 - 10);
  ReleaseDC(main, dc);
  EXPECT_NE(middle, RGB(255, 255, 255)) << "the picture's dark screen covers the middle";
}

TEST_F(NorvaneTest, TheStartTimerSetsTheSiteClientsEventAfterAQuarterSecond) {
  bool existed = true;
  auto event = NamedEvent::Create(kSiteClientEvent, EventKind::Manual, false, &existed);
  ASSERT_TRUE(event);
  Open();
  user.AdvanceClock(kStartTimerMs - 1);
  EXPECT_FALSE(event->IsSet());
  user.AdvanceClock(1);
  EXPECT_TRUE(event->IsSet());
}

TEST_F(NorvaneTest, SoftKeyCommands) {
  HWND main = Open();
  // The Connect dialog fills the screen with the input panel lowered; it is cancelled.
  ce::SipShowIM(ce::SIPF_ON);
  ASSERT_TRUE(ce::InputPanelUp());
  bool panelDown = false;
  RECT dialogRect{};
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    panelDown = !ce::InputPanelUp();
    GetWindowRect(dialog, &dialogRect);
    user.ClickControl(dialog, IDCANCEL);
  });
  user.ChooseMenuItem(main, IDM_CONNECT);
  user.Pump();
  EXPECT_TRUE(panelDown);
  EXPECT_EQ(dialogRect.top, ce::WorkArea().top);
  EXPECT_EQ(dialogRect.right - dialogRect.left, 240);
  // Options has no channel-options flow here: nothing opens.
  SendMessage(main, WM_COMMAND, IDM_ADMIN, 0);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_TRUE(user.MessageBoxes().empty());
  // Ctrl+Q closes the window's loop.
  SendMessage(main, WM_COMMAND, 1, 0);
  MSG msg{};
  bool quit = false;
  for (int i = 0; i < 1000 && !quit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
    quit = msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
}

// The connection request waits on the real clock, so this user leaves the clock alone.
TEST(NorvaneStartTest, WithoutAnInternetDestinationItSaysSoAndStillOpens) {
  ScriptedUser::Options options;
  options.ownClock = false;
  ScriptedUser user(options);
  CViewer viewer;
  SetTheViewer(&viewer);
  ce::SetConnectionFault(ce::ConnectionFault::NoDestination);
  // Measured on the process clock the wait counts on: it ticks in whole milliseconds, so a
  // finer clock may see a wait that began late in a tick end up to a millisecond short.
  const uint64_t start = platform::NowMs();
  EXPECT_FALSE(Norvane::EstablishConnection(50));
  EXPECT_GE(platform::NowMs() - start, 50u) << "the request's time-out";
  EXPECT_EQ(ce::OpenConnectionCount(), 0);
  // The program's run: the box, then the window; Done ends it.
  user.WhenIdle([&] { PostMessage(TheMainWindow(), WM_COMMAND, IDM_EXIT, 0); });
  EXPECT_EQ(Norvane::RunNorvane({}, 50), 0);
  const auto boxes = user.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Norvane::kNoConnectionText);
  EXPECT_EQ(boxes[0].caption, Norvane::kNoConnectionTitle);
  EXPECT_EQ(boxes[0].flags & MB_ICONWARNING, static_cast<UINT>(MB_ICONWARNING));

  ce::SetConnectionFault(ce::ConnectionFault::None);
  EXPECT_TRUE(Norvane::EstablishConnection(50));
  EXPECT_EQ(ce::OpenConnectionCount(), 1);
  Norvane::ReleaseConnection();
  EXPECT_EQ(ce::OpenConnectionCount(), 0);
  SetTheViewer(nullptr);
  SetProfile(ViewerProfile{});
}

// The destinations the start lists are a trace for the developer: the terminal of a person who
// starts norvane gets none of them, the debug trace (when switched on) gets each.
TEST(NorvaneStartTest, TheDestinationsGoToTheDebugTraceNotTheTerminal) {
  ce::SetConnectionFault(ce::ConnectionFault::None);
  const std::string trace = platform::UserRoot() + "/" + Shared::DebugPrintFileName();
  std::remove(trace.c_str());
  Shared::SetDebugPrintEnabled(true);
  ::testing::internal::CaptureStderr();
  const bool connected = Norvane::EstablishConnection(50);
  const std::string said = ::testing::internal::GetCapturedStderr();
  Shared::SetDebugPrintEnabled(false);
  Norvane::ReleaseConnection();
  EXPECT_TRUE(connected);
  EXPECT_EQ(said, "");
  std::ifstream file(trace);
  const std::string traced((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(traced.find("The Internet\r\n"), std::string::npos) << traced;
}

// Two processes: the program runs headless; a second start here finds its window, brings it to
// the front and ends at once; the close message from here ends the program.
TEST(NorvaneProgramTest, ASecondStartActivatesTheFirstAndTheCloseMessageEndsIt) {
  setenv("TARVO_UI_BACKEND", "headless", 1);
  const pid_t first = SpawnProcess({NORVANE_PROGRAM, "127.0.0.1:1", "ann", "pw"});
  ASSERT_GT(first, 0);
  WindowAddress running;
  for (int i = 0; i < 1000 && !running.Valid(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    running = FindSharedWindow("NORVANE", "ZPR Video");
  }
  ASSERT_TRUE(running.Valid()) << "the program's window is found by class and title";

  ce::UseHandheldScreen();
  SetProfile(Norvane::HandheldProfile());
  CViewer viewer;
  SetTheViewer(&viewer);
  EXPECT_EQ(RunViewer(CommandLine{}), 0);
  EXPECT_EQ(TheMainWindow(), nullptr) << "the second start makes no window";
  SetTheViewer(nullptr);
  SetProfile(ViewerProfile{});

  ASSERT_TRUE(PostMessage(running, RegisterWindowMessage("TarvoCam10Close"), 0, 0));
  int status = -1;
  for (int i = 0; i < 1000 && waitpid(first, &status, WNOHANG) != first; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!WIFEXITED(status)) kill(first, SIGKILL);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
