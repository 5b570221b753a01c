// The viewer's main window as a user and other processes meet it: the command line, the Connect
// dialog at start, the start timer and the site client's event, the views, and the close message
// from another process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/SiteSession.h"
#include "deskviewer/App/Viewer.h"
#include "kernel/base/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/testing/Eventually.h"
#include "platform/ipc/NamedObjects.h"
#include "platform/ipc/WindowSharing.h"
#include "platform/shell/Process.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "tests/support/LoopbackListener.h"

namespace {

using namespace DeskViewer;
using namespace platform;

// A blank has to end the password before the line counts as complete: "h:1 me pw" is incomplete,
// while the same text with a trailing blank is complete with an empty channel. Blanks after that
// belong to the channel's name. A doubled blank leaves an empty part, so the line is incomplete
// although its address was read.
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

// The program's own arguments are taken as given: an empty password (a channel without one) or
// an empty channel is an argument of its own, and a blank inside an argument is no separator.
TEST(CommandLineTest, ArgumentsAreTakenAsGivenEmptyOnesIncluded) {
  struct Case {
    std::vector<const char*> args;  // after the program's name
    bool complete;
    const char* user;
    const char* password;
    const char* channel;
  };
  // Five arguments give the channel "my channel", the last two joined by a blank, while the blank
  // inside "pass word" stays in the password. Three arguments are incomplete, yet user and
  // password are filled in, so callers must look at `complete` and not at the fields.
  const Case cases[] = {
      {{"h:1", "viewer", "", "ch"}, true, "viewer", "", "ch"},
      {{"h:1", "me", "pw", ""}, true, "me", "pw", ""},
      {{"h:1", "me", "pass word", "my", "channel"}, true, "me", "pass word", "my channel"},
      {{"h:1", "me", "pw"}, false, "me", "pw", ""},
      {{}, false, "", "", ""},
  };
  for (const Case& c : cases) {
    // The program's name takes place 0 and is skipped, so a row of four arguments is passed with
    // argc 5. The pointers lead to the table's own strings, which outlive the call.
    std::vector<char*> argv = {const_cast<char*>("deskviewer")};
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    const CommandLine line = CommandLineFromArguments(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(line.complete, c.complete);
    EXPECT_EQ(line.user, c.user);
    EXPECT_EQ(line.password, c.password);
    EXPECT_EQ(line.channel, c.channel);
  }
}

// "-" in the password's place takes it from --password-file (anywhere among the arguments; "-"
// reads standard input) or else from the variable, which is then gone from the environment; a
// password in its place wins and is warned about; an empty one shows nothing and is not.
TEST(CommandLineTest, APasswordComesFromTheVariableOrAFileOutOfTheProcessList) {
  const std::string file = testing::TempDir() + "viewer-password.txt";
  // The carriage return and the second line are there to be dropped: the password expected from
  // this file is just "from file".
  std::ofstream(file) << "from file\r\nsecond line\n";
  const std::string input = testing::TempDir() + "viewer-input.txt";
  std::ofstream(input) << "from input\n";
  struct Case {
    const char* name;
    const char* variable;  // null: unset
    std::vector<const char*> args;
    bool ok;
    const char* password;  // or what *why holds
    const char* channel;
    bool warned;
  };
  // An incomplete line is no usage error in itself: the last two rows return true with an empty
  // password, and "-" is not taken as one. Adding a password file to an incomplete line turns it
  // into an error. The variable set to empty counts as given, unlike the unset one in the "none"
  // row.
  const Case cases[] = {
      {"variable", "from variable", {"h:1", "me", "-", "ch"}, true, "from variable", "ch", false},
      {"file", "from variable", {"h:1", "me", "-", "ch", "--password-file", file.c_str()}, true, "from file", "ch",
       false},
      {"file first", nullptr, {"--password-file", file.c_str(), "h:1", "me", "-", "my", "ch"}, true, "from file",
       "my ch", false},
      {"standard input", nullptr, {"h:1", "me", "-", "ch", "--password-file", "-"}, true, "from input", "ch", false},
      {"command line", "from variable", {"h:1", "me", "pw", "ch"}, true, "pw", "ch", true},
      {"empty on the command line", nullptr, {"h:1", "me", "", "ch"}, true, "", "ch", false},
      {"empty variable", "", {"h:1", "me", "-", ""}, true, "", "", false},
      {"none", nullptr, {"h:1", "me", "-", "ch"}, false,
       "no password: give it in TEST_VIEWER_PASSWORD or with --password-file FILE", "", false},
      {"file without its name", "pw", {"h:1", "me", "-", "ch", "--password-file"}, false,
       "--password-file takes a file name", "", false},
      {"file without a channel", "pw", {"--password-file", file.c_str()}, false,
       "--password-file goes with ADDRESS USER - CHANNEL", "", false},
      {"no command line", nullptr, {}, true, "", "", false},
      {"no channel", "pw", {"h:1", "me", "-"}, true, "", "", false},
  };
  // Standard input is kept under a second descriptor, because the loop puts a file in its place
  // for every row.
  const int savedInput = dup(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The variable is set afresh for each row, since a successful call removes it from the
    // environment.
    if (c.variable != nullptr)
      setenv("TEST_VIEWER_PASSWORD", c.variable, 1);
    else
      unsetenv("TEST_VIEWER_PASSWORD");
    // Opening the file again for each row puts the reading position back at its start, so a row
    // that reads standard input does not depend on the rows before it.
    const int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    dup2(in, 0);
    close(in);
    // The stream remembers an end of file met by an earlier row even after the descriptor is
    // replaced, so that mark has to be cleared as well.
    clearerr(stdin);
    std::vector<char*> argv = {const_cast<char*>("deskviewer")};
    for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
    CommandLine line;
    std::string why;
    testing::internal::CaptureStderr();
    const bool ok = CommandLineWithPassword(static_cast<int>(argv.size()), argv.data(), "deskviewer",
                                            "TEST_VIEWER_PASSWORD", &line, &why);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(ok, c.ok) << why;
    // One column serves both outcomes: the password when the call succeeds, the reason when it
    // fails.
    EXPECT_EQ(ok ? line.password : why, c.password);
    if (ok) {
      EXPECT_EQ(line.channel, c.channel);
    }
    EXPECT_EQ(said.find("shows in the process list") != std::string::npos, c.warned) << said;
    // A refused or incomplete line makes no promise about the variable, so its removal is checked
    // for complete lines alone.
    if (ok && line.complete) {
      EXPECT_EQ(std::getenv("TEST_VIEWER_PASSWORD"), nullptr) << "the variable is not handed on";
    }
  }
  dup2(savedInput, 0);
  close(savedInput);
  clearerr(stdin);
  unsetenv("TEST_VIEWER_PASSWORD");
}

class ViewerWindowTest : public ::testing::Test {
 protected:
  // The main window reaches its viewer through this global pointer, so it must be set before any
  // test creates the window.
  void SetUp() override { SetTheViewer(&viewer); }
  void TearDown() override {
    // The order matters: the window goes while its viewer is still set, then the queue is drained
    // so that a leftover WM_QUIT cannot end the next test's loop. Releasing the event last lets
    // the next test start without one, which the `existed` check of the first window test relies
    // on.
    if (IsWindow(TheMainWindow())) DestroyWindow(TheMainWindow());
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetTheViewer(nullptr);
    ReleaseSiteClientEvent();
  }
  // Makes the window; the Connect dialog it opens at once is cancelled.
  HWND Open() {
    // The step is queued first because the dialog opens once messages are pumped, and Pump could
    // not get past it without someone to press Cancel.
    user.WhenIdle([this] { user.ClickControl(GetActiveWindow(), IDCANCEL); });
    EXPECT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
    user.Pump();
    return TheMainWindow();
  }

  CViewer viewer;
  ScriptedUser user;
};

TEST_F(ViewerWindowTest, StartsWithTheConnectDialogAndSetsTheSiteClientsEvent) {
  // It starts as true so that the check below proves Create wrote to it. The test plays the site
  // client here by making the event before the viewer starts.
  bool existed = true;
  auto event = NamedEvent::Create(kSiteClientEvent, EventKind::Manual, false, &existed);
  ASSERT_TRUE(event);
  EXPECT_FALSE(existed);
  HWND main = Open();
  ASSERT_NE(main, nullptr);
  char name[32];
  GetClassName(main, name, sizeof name);
  // Other processes find the window by this class and title; the close-message test below passes
  // the same two strings.
  EXPECT_STREQ(name, "NORVANE");
  EXPECT_EQ(GetWindowString(main), "Tarvo Sight 1.0 Viewer");
  RECT client;
  GetClientRect(main, &client);
  // With nothing playing the client area is kIdleClientWidth by kIdleClientHeight.
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 256);
  EXPECT_FALSE(event->IsSet());
  // The scripted clock is moved forward, so the start timer fires without real waiting. The check
  // just before shows that opening the window alone does not set the event.
  user.AdvanceClock(kStartTimerMs);
  EXPECT_TRUE(event->IsSet()) << "the event made beforehand is set when the start timer fires";
  EXPECT_TRUE(user.MessageBoxes().empty()) << "an incomplete command line starts nothing";
}

TEST_F(ViewerWindowTest, WithoutTheSiteClientNoEventSurvives) {
  Open();
  user.AdvanceClock(kStartTimerMs);
  // Open fails when no event of that name exists, so this shows that the viewer leaves none behind
  // when nobody had made one.
  EXPECT_FALSE(NamedEvent::Open(kSiteClientEvent));
}

TEST_F(ViewerWindowTest, AnotherProcessClosesItWithTheCloseMessage) {
  WindowSharing sharing;
  ASSERT_TRUE(sharing.Active());
  Open();
  // The peer is a real second process that knows just the class, the title and the message's name.
  // It can post the message because the name is registered and so gives the same number in both
  // processes.
  const pid_t peer = SpawnProcess(
      {ExecutableDir() + "/ipc_peer", "post", "NORVANE", "Tarvo Sight 1.0 Viewer", "TarvoCam10Close"});
  ASSERT_GT(peer, 0);
  int status = -1;
  // Polls for at most 1000 x 10 ms, about 10 seconds, so a hanging peer cannot block the run. If
  // it does not end, `status` stays -1, which WIFEXITED does not count as a normal exit, and the
  // assertion below fails.
  for (int i = 0; i < 1000 && waitpid(peer, &status, WNOHANG) != peer; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  MSG msg{};
  bool quit = false;
  // The message arrives from outside at an unknown moment, so the queue is polled for up to about
  // 5 seconds. WM_QUIT is looked for here and not dispatched, since it belongs to no window;
  // leaving the inner loop with `quit` set ends the outer one too.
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
  // The size is remembered although there is no view to resize, so the next playback can use it.
  user.ChooseMenuItem(main, IDM_LARGE);
  EXPECT_TRUE(viewer.IsLarge());
  user.ChooseMenuItem(main, IDM_SMALL);
  EXPECT_FALSE(viewer.IsLarge());
  user.ChooseMenuItem(main, IDM_DISCONNECT);
  EXPECT_TRUE(user.MessageBoxes().empty()) << "no \"Connection interrupted.\" when nothing played";
  {
    // The guard lives in its own block so that Control is held for this one key press and is up
    // again before the check.
    auto control = user.HoldControl();
    user.Press('Q');
  }
  EXPECT_TRUE(IsWindow(main)) << "Ctrl+Q does nothing here";
}

TEST_F(ViewerWindowTest, ARefusedConnectionSaysSoOnceAndLeavesTheViewerIdle) {
  // Nothing listens on port 1: the engine starts, then its connection fails.
  viewer.SetCommandLine(SplitCommandLine("127.0.0.1:1 ann pw livecam"));
  HWND main = Open();
  user.AdvanceClock(kStartTimerMs);
  // The failure is found on an engine thread and posted to the main window, so the messages must
  // be pumped on every try; waiting alone would not bring the box up.
  platform::Testing::Eventually(
      [&] {
        user.Pump();
        return !user.MessageBoxes().empty();
      },
      5000);
  // The assertion comes before the indexing below and also catches a second box for the same
  // failure.
  ASSERT_EQ(user.MessageBoxes().size(), 1u);
  EXPECT_EQ(user.MessageBoxes()[0].text, "Can't connect.");
  EXPECT_EQ(user.MessageBoxes()[0].caption, "Status:");
  EXPECT_FALSE(viewer.IsPlaying());
  EXPECT_EQ(viewer.GetView(), nullptr);
  RECT client;
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 240);
  // The command line's values became the connection settings, so Tools/Admin reaches that relay.
  EXPECT_STREQ(TheConnectionSettings().address, "127.0.0.1:1");
  EXPECT_STREQ(TheConnectionSettings().email, "ann");
  // The command line has no part for the buffer time, so the default is used.
  EXPECT_EQ(TheConnectionSettings().bufferTime, kDefaultBufferMs);
}

TEST_F(ViewerWindowTest, ThePlayingViewMovesWithItsSizeAndTheUsersDisconnectSaysNothing) {
  // A relay that accepts and never answers: the viewer plays (waits for frames) meanwhile.
  uint16_t port = 0;
  // The listener gets a free port, returned in `port`. Nothing here reads from the connection,
  // which keeps the viewer in its waiting state for as long as the test needs.
  const int listener = ::Testing::ListenOnLoopback(0, 4, &port);
  ASSERT_GE(listener, 0);
  viewer.SetCommandLine(SplitCommandLine("127.0.0.1:" + std::to_string(port) + " ann pw live"));
  HWND main = Open();
  user.AdvanceClock(kStartTimerMs);
  // This has to stop the test on failure, since the places measured below need an existing view.
  ASSERT_TRUE(viewer.IsPlaying());
  // The view's rectangle comes in screen coordinates. Moving its corner into the main window's
  // client area and adding width and height makes the numbers independent of where the window
  // stands.
  auto placeOf = [&](HWND view) {
    RECT r;
    GetWindowRect(view, &r);
    POINT corner{r.left, r.top};
    ScreenToClient(main, &corner);
    return RECT{corner.x, corner.y, corner.x + r.right - r.left, corner.y + r.bottom - r.top};
  };
  const RECT small = placeOf(viewer.GetView());
  // The small view is centred across the 240 wide client area: 40 + 160 + 40. The large one fills
  // the width from 0 and is one and a half times the size, 240 x 180, so both keep the 4:3 shape.
  EXPECT_EQ(small.left, 40);
  EXPECT_EQ(small.top, 80);
  EXPECT_EQ(small.right - small.left, 160);
  EXPECT_EQ(small.bottom - small.top, 120);
  user.ChooseMenuItem(main, IDM_LARGE);
  const RECT large = placeOf(viewer.GetView());
  EXPECT_EQ(large.left, 0);
  EXPECT_EQ(large.top, 40);
  EXPECT_EQ(large.right - large.left, 240);
  EXPECT_EQ(large.bottom - large.top, 180);
  // The window's own Disconnect clears the playing state before the connection ends, so the end is
  // not taken for a lost connection. The view must be gone as well, not merely hidden.
  user.ChooseMenuItem(main, IDM_DISCONNECT);
  EXPECT_FALSE(viewer.IsPlaying());
  EXPECT_EQ(viewer.GetView(), nullptr);
  EXPECT_TRUE(user.MessageBoxes().empty()) << "the user's own disconnect is no interruption";
  close(listener);
}

TEST_F(ViewerWindowTest, ACommandLineThatWouldChangeTheRequestHeaderStartsNothing) {
  // The quote in the channel's name is what gets refused. Nothing is pumped or waited for after
  // the timer, unlike with the refused connection above, so the box must come from a check made
  // before the engine starts; otherwise "Can't connect." would be the text.
  viewer.SetCommandLine(SplitCommandLine("127.0.0.1:1 ann pw live\"cam"));
  Open();
  user.AdvanceClock(kStartTimerMs);
  ASSERT_EQ(user.MessageBoxes().size(), 1u);
  EXPECT_EQ(user.MessageBoxes()[0].text,
            "The user, password and channel may not hold quotes or line breaks.");
  EXPECT_FALSE(viewer.IsPlaying());
}

TEST_F(ViewerWindowTest, AboutShowsTheLogsButtonOnlyWithTheLoggingLibrary) {
  HWND main = Open();
  // Opens About and tells whether its Logs button can be used.
  auto logsUsable = [&] {
    bool usable = false;
    std::string title;
    user.WhenIdle([&] {
      HWND about = GetActiveWindow();
      title = GetWindowString(about);
      // Both states are needed, since a button can be visible but disabled, or enabled but hidden.
      usable = IsWindowVisible(GetDlgItem(about, IDC_LOGS)) && IsWindowEnabled(GetDlgItem(about, IDC_LOGS));
      user.ClickControl(about, IDOK);
    });
    // Posting lets the command run from Pump, after the step that closes About has been queued.
    // Sending it directly would open the dialog before the pump is running.
    PostMessage(main, WM_COMMAND, IDM_ABOUT, 0);
    user.Pump();
    EXPECT_EQ(title, "About");
    return usable;
  };
  EXPECT_FALSE(logsUsable()) << "without the logging library";
  ZPRKernel::InitLogBridge("deskviewer", LOGWELL_MODULE);
  // About is opened a second time in the same window, so the button's state has to be decided at
  // each opening and not once at start.
  EXPECT_TRUE(logsUsable()) << "with the logging library";
  // The bridge is shared by the whole program, so it is released here to keep later tests from
  // starting with it.
  ZPRKernel::FreeLogBridge();
  EXPECT_FALSE(user.Stalled());
}

// About's Logs button opens the logging library's Log Settings window over About, showing this
// program's log; About is still open when it closes.
TEST_F(ViewerWindowTest, AboutLogsOpensTheLogSettingsWindow) {
  HWND main = Open();
  ZPRKernel::InitLogBridge("deskviewer", LOGWELL_MODULE);
  HWND about = nullptr, settingsOwner = nullptr;
  std::string caption, logPath;
  bool aboutOpen = false;
  // The three steps are queued together and run one after another as the program falls idle: the
  // first opens Log Settings from About, the second reads and closes it, the third finds About in
  // front again.
  user.WhenIdle([&] {
    about = GetActiveWindow();
    user.ClickControl(about, IDC_LOGS);
  });
  user.WhenIdle([&] {
    HWND settings = GetActiveWindow();
    caption = GetWindowString(settings);
    // Control 1001 of the library's window holds the path of the log file.
    logPath = GetDlgItemString(settings, 1001);
    // Ownership keeps the settings window above About, so it is read while both windows are open;
    // after OK the handle could no longer be asked.
    settingsOwner = GetWindow(settings, GW_OWNER);
    user.ClickControl(settings, IDOK);
  });
  user.WhenIdle([&] {
    aboutOpen = GetActiveWindow() == about && IsWindowVisible(about);
    user.ClickControl(about, IDOK);
  });
  PostMessage(main, WM_COMMAND, IDM_ABOUT, 0);
  user.Pump();
  ZPRKernel::FreeLogBridge();
  EXPECT_EQ(caption, "Log Settings");
  EXPECT_EQ(settingsOwner, about);
  // The file's name comes from the name given to InitLogBridge, "deskviewer", under the user's own
  // root.
  EXPECT_EQ(logPath, platform::UserRoot() + "/logs/deskviewer.log");
  EXPECT_TRUE(aboutOpen);
  EXPECT_FALSE(user.Stalled());
}

TEST(SiteSessionTest, RequestsAnswerLocallyWithTheirTexts) {
  ScriptedUser user;
  CSiteSession session;
  std::vector<std::string> list;
  int count = 0;
  session.SetAddress("relay.example:8080");
  ASSERT_EQ(session.Login("me", "pw", &list, &count), 1);
  EXPECT_EQ(list, std::vector<std::string>{"Ethernet"});
  // One session takes one login: the second is refused and leaves its reason in the last error
  // text.
  EXPECT_EQ(session.Login("me", "pw", &list, &count), 0);
  EXPECT_STREQ(session.GetLastErrorText(), "Internal error.");
  EXPECT_EQ(session.Stop(), 1) << "nothing started: nothing to stop";
  ASSERT_EQ(session.Start("Ethernet"), 1);
  // Start is what splits the address: "relay.example:8080" gives the host "relay.example" and the
  // port 8080.
  EXPECT_STREQ(session.GetMediaHost(), "relay.example");
  EXPECT_EQ(session.GetPort(), 8080);
  // The format record is packed: its fields are read by value.
  const int width = session.GetFormat().width;
  const int flags = session.GetFormat().flags;
  EXPECT_EQ(width, 160);
  EXPECT_EQ(flags, kFormatHasVideo | kFormatHasSound);

  // A host alone keeps the port; a port out of range leaves no host, yet the request succeeds.
  session.SetAddress("other");
  ASSERT_EQ(session.Start("Ethernet"), 1);
  EXPECT_STREQ(session.GetMediaHost(), "other");
  EXPECT_EQ(session.GetPort(), 8080);
  // 70000 is above 65535, the highest port there is. Since Start still returns 1, its result does
  // not show that there is a host; GetMediaHost has to be checked for null.
  session.SetAddress("bad:70000");
  ASSERT_EQ(session.Start("Ethernet"), 1);
  EXPECT_EQ(session.GetMediaHost(), nullptr);
  EXPECT_EQ(session.Stop(), 1);
}

TEST(SiteSessionTest, QuittingDuringTheBlockingCallEndsItAndPostsTheQuitAgain) {
  CSiteConnection connection;
  const uint32_t saved = CBlockingCall::s_nDoneLimitMs;
  // The quit is in the queue before the call begins, so the pump inside Run can meet it while the
  // worker is still busy.
  PostQuitMessage(3);
  // The worker may finish before the pump looks: either way the quit stays posted.
  const int result = CBlockingCall::Run(connection, "h:1", false);
  // 0 means that the worker was done first, kNotDone that the quit cut the wait short. Which one
  // comes out depends on timing, so both are accepted.
  EXPECT_TRUE(result == 0 || result == CBlockingCall::kNotDone) << result;
  MSG msg;
  bool quit = false;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  // If Run swallowed the quit, the caller's own message loop would go on running after the user
  // had asked to leave.
  EXPECT_TRUE(quit);
  CBlockingCall::s_nDoneLimitMs = saved;
}

}  // namespace
