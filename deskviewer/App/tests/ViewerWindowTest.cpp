// The viewer's main window as a user and other processes meet it: the command line, the Connect
// dialog at start, the start timer and the site client's event, the views, and the close message
// from another process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "platform/core/Paths.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/shell/Process.h"
#include "platform/ui/ScriptedUser.h"
#include "platform/ui/Ui.h"

namespace {

using namespace DeskViewer;
using namespace platform;

TEST(CommandLineTest, FourPartsEachEndedByABlankExceptTheChannel) {
  struct Case {
    const char* text;
    bool complete;
    const char* address;
    const char* channel;
  };
  const Case cases[] = {
      {"h:1 me pw", false, "h:1", ""},
      {"h:1 me pw ", true, "h:1", ""},
      {"h:1 me pw my channel name", true, "h:1", "my channel name"},
      {"h:1  me pw x", false, "h:1", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = SplitCommandLine(c.text);
    EXPECT_EQ(line.complete, c.complete) << c.text;
    EXPECT_EQ(line.address, c.address) << c.text;
    EXPECT_EQ(line.channel, c.channel) << c.text;
  }
  const CommandLine full = SplitCommandLine("h:1 me pw ch");
  EXPECT_EQ(full.user, "me");
  EXPECT_EQ(full.password, "pw");
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTheViewer(&viewer);
  }
  void TearDown() override {
    if (IsWindow(TheMainWindow())) DestroyWindow(TheMainWindow());
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetTheViewer(nullptr);
    ReleaseSiteClientEvent();
  }
  // Makes the window; the Connect dialog it opens at once is cancelled.
  HWND Open() {
    user.WhenIdle([this] { user.ClickControl(GetActiveWindow(), IDCANCEL); });
    EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
    user.Pump();
    return TheMainWindow();
  }

  CViewer viewer;
  ScriptedUser user;
};

TEST_F(ViewerWindowTest, StartsWithTheConnectDialogAndSetsTheSiteClientsEvent) {
  bool existed = true;
  auto event = NamedEvent::Create(kSiteClientEvent, EventKind::Manual, false, &existed);
  ASSERT_TRUE(event);
  EXPECT_FALSE(existed);
  HWND main = Open();
  ASSERT_NE(main, nullptr);
  char name[32];
  GetClassName(main, name, sizeof name);
  EXPECT_STREQ(name, "NORVANE");
  EXPECT_EQ(GetWindowString(main), "Tarvo Sight 1.0 Viewer");
  RECT client;
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 256);
  EXPECT_FALSE(event->IsSet());
  user.AdvanceClock(kStartTimerMs);
  EXPECT_TRUE(event->IsSet()) << "the event made beforehand is set when the start timer fires";
  EXPECT_TRUE(user.MessageBoxes().empty()) << "an incomplete command line starts nothing";
}

TEST_F(ViewerWindowTest, WithoutTheSiteClientNoEventSurvives) {
  Open();
  user.AdvanceClock(kStartTimerMs);
  EXPECT_FALSE(NamedEvent::Open(kSiteClientEvent));
}

TEST_F(ViewerWindowTest, AnotherProcessClosesItWithTheCloseMessage) {
  WindowSharing sharing;
  ASSERT_TRUE(sharing.Active());
  Open();
  const pid_t peer = SpawnProcess(
      {ExecutableDir() + "/ipc_peer", "post", "NORVANE", "Tarvo Sight 1.0 Viewer", "TarvoCam10Close"});
  ASSERT_GT(peer, 0);
  int status = -1;
  for (int i = 0; i < 1000 && waitpid(peer, &status, WNOHANG) != peer; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  MSG msg{};
  bool quit = false;
  for (int i = 0; i < 500 && !quit; ++i) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        break;
      }
      DispatchMessage(&msg);
    }
    if (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(quit) << "the close message ends the viewer as WM_CLOSE does";
  EXPECT_TRUE(IsWindow(TheMainWindow())) << "the window is not destroyed; the loop ends";
}

TEST_F(ViewerWindowTest, MenuCommandsWithNothingPlayingChangeNothingVisible) {
  HWND main = Open();
  user.ChooseMenuItem(main, IDM_LARGE);
  EXPECT_TRUE(viewer.IsLarge());
  user.ChooseMenuItem(main, IDM_SMALL);
  EXPECT_FALSE(viewer.IsLarge());
  user.ChooseMenuItem(main, IDM_DISCONNECT);
  EXPECT_TRUE(user.MessageBoxes().empty()) << "no \"Connection interrupted.\" when nothing played";
  {
    auto control = user.HoldControl();
    user.Press('Q');
  }
  EXPECT_TRUE(IsWindow(main)) << "Ctrl+Q does nothing here";
}

}  // namespace
