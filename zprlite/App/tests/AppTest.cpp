// The program's start and its login: the command line's switch rule, the login dialog against
// the program's own relay and the fake public pages, and the Control-held skip of the login.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kernel/broker/PipeListener.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/testing/Eventually.h"
#include "platform/sync/Worker.h"
#include "tests/support/LoopbackListener.h"
#include "zprlite/App/App.h"
#include "zprlite/App/tests/ProgramFixture.h"

using namespace ZPRLite;

namespace {

TEST(ParseStartSwitch, OnlyExactlyOneExactSwitchCounts) {
  const struct {
    std::vector<std::string> arguments;
    StartSwitch expected;
  } cases[] = {
      {{"/install"}, StartSwitch::kInstall},
      {{"/uninstall"}, StartSwitch::kUninstall},
      {{}, StartSwitch::kNone},
      {{"/install "}, StartSwitch::kNone},
      {{"/INSTALL"}, StartSwitch::kNone},
      {{"-install"}, StartSwitch::kNone},
      {{"/install", "/uninstall"}, StartSwitch::kNone},
      {{"/uninstall", "x"}, StartSwitch::kNone},
      {{""}, StartSwitch::kNone},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ParseStartSwitch(c.arguments), c.expected) << shown;
  }
}

}  // namespace

namespace ZPRLite::Testing {
namespace {

using LoginTest = ProgramTestOn<false>;

constexpr int kUser = 2009, kPassword = 2010, kOk = 2012, kCancel = 2011;

// A step for the next idle moment once ready() holds (checked every few milliseconds).
void WhenReady(ScriptedUser& user, std::function<bool()> ready, std::function<void()> action) {
  user.WhenIdle([&user, ready, action] {
    if (!ready()) {
      SleepMs(5);
      WhenReady(user, ready, action);
      return;
    }
    action();
  });
}

void TypeLogin(ScriptedUser& user, HWND dialog, const char* name, const char* password) {
  SetDlgItemText(dialog, kUser, name);
  SetDlgItemText(dialog, kPassword, password);
  user.ClickControl(dialog, kOk);
}

TEST_F(LoginTest, TwoFailedAttemptsThenASuccessEndWithTheThirdLoginId) {
  m_web->AddUser("bob@example", "right", "S-3");
  CLoginDlg dialog;
  const auto okEnabled = [&] { return IsWindowEnabled(GetDlgItem(dialog.m_hWnd, kOk)) != FALSE; };
  std::string statusAfterFailure;
  m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "bob@example", "wrong"); });
  WhenReady(m_user, okEnabled, [&] {
    statusAfterFailure = dialog.m_wndStatus.GetText(0);
    TypeLogin(m_user, dialog.m_hWnd, "bob@example", "wrong again");
  });
  WhenReady(
      m_user, [&] { return okEnabled() && m_user.MessageBoxes().size() == 2; },
      [&] { TypeLogin(m_user, dialog.m_hWnd, "bob@example", "right"); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strLoginID, "S-3");
  EXPECT_EQ(dialog.m_strUserName, "bob@example");
  ASSERT_EQ(m_user.MessageBoxes().size(), 2u);
  for (const MessageBoxRequest& box : m_user.MessageBoxes()) {
    EXPECT_EQ(box.text.rfind("Login failed for bob@example: ", 0), 0u) << box.text;
    EXPECT_EQ(box.caption, kApplicationTitle);
  }
  EXPECT_EQ(m_web->LastLoginUser(), "bob@example");
  EXPECT_EQ(statusAfterFailure, m_user.MessageBoxes()[0].text) << "the status bar shows how the login ended";
  // The name heads the history.
  EXPECT_EQ(GetAppProfile().GetString(kUserNameSection, "0", ""), "bob@example");
}

TEST_F(LoginTest, TextsThatWouldBreakTheAttributeListAreRefusedAtEntry) {
  CLoginDlg dialog;
  m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "eve\"x", "pw"); });
  m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "eve", "p\nw"); });
  m_user.WhenIdle([&] { m_user.ClickControl(dialog.m_hWnd, kCancel); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(m_user.MessageBoxes().size(), 2u);
  EXPECT_EQ(m_user.MessageBoxes()[0].text, kBadCharacterText);
  EXPECT_EQ(m_web->LastLoginUser(), "");  // nothing reached the pages
}

TEST_F(LoginTest, CancelDuringAHangingLoginEndsAtOnceWithNoLateResult) {
  // A login server that takes the connection and never answers.
  // Its broker port is the next after the login port; the listener takes whatever port it gets.
  uint16_t brokerPort = 0;
  const int listener = ::Testing::ListenOnLoopback(0, 4, &brokerPort);
  ASSERT_GE(listener, 0);
  const uint16_t silent = static_cast<uint16_t>(brokerPort - 1);
  GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", silent);
  // The hanging step would end only after kHangingStepMs (its own limit and the handshake's wait
  // for the server's header), far longer than the test waits for the dialog to end: a dialog that
  // waited for the step is still open when the test gives up on it, and the test then ends the
  // step by closing the server's side of its connection.
  constexpr uint32_t kDialogEndWaitMs = 20000;
  constexpr uint32_t kHangingStepMs = 3 * kDialogEndWaitMs;
  LoginThread::SetStepLimit(kHangingStepMs);
  ZPRKernel::Handshaker::SetHeaderTimeout(kHangingStepMs);

  const int workersBefore = platform::Worker::Running();
  std::vector<int> taken;  // the silent server's side of each login connection, kept open
  for (const bool escape : {false, true}) {
    CLoginDlg dialog;
    std::atomic<int> hanging{-1};
    m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "dan", "pw"); });
    m_user.WhenIdle([&] {
      // Cancelled once the login thread has connected and waits for the silent server.
      pollfd connecting{listener, POLLIN, 0};
      EXPECT_EQ(::poll(&connecting, 1, static_cast<int>(kDialogEndWaitMs)), 1);
      taken.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
      hanging = taken.back();
      if (escape)
        m_user.Press(VK_ESCAPE);
      else
        m_user.ClickControl(dialog.m_hWnd, kCancel);
    });
    // Bounded in real time: the scripted user owns the process clock.
    std::atomic<bool> dialogEnded{false};
    std::atomic<bool> gaveUp{false};
    std::thread watchdog([&] {
      if (platform::Testing::Eventually([&] { return dialogEnded.load(); }, kDialogEndWaitMs)) return;
      gaveUp = true;
      if (hanging >= 0) ::shutdown(hanging, SHUT_RDWR);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    dialogEnded = true;
    watchdog.join();
    EXPECT_FALSE(gaveUp.load()) << escape << ": the dialog waited for the hanging step";
    // The login thread has ended, and whatever it posted has been taken: no late result.
    EXPECT_TRUE(PumpUntil([&] { return platform::Worker::Running() <= workersBefore; }));
    PumpUntil([] { return true; });
    EXPECT_TRUE(m_user.MessageBoxes().empty()) << escape;
  }
  for (int fd : taken)
    if (fd >= 0) close(fd);
  close(listener);
  LoginThread::SetStepLimit(kLoginStepLimitMs);
  ZPRKernel::Handshaker::SetHeaderTimeout(0);
}

// A broker of the older build: it refuses our handshake for its version, before any bind.
class OlderBroker : public ZPRKernel::PipeListener {
 public:
  OlderBroker() {
    m_manager.SetVersion("1.0b");
    m_manager.SetListener(this);
    m_thread =
        std::thread([this] { m_manager.StartListenComposite("protocol=\"tcp\" address=\"127.0.0.1:0\""); });
    m_nPort = m_manager.WaitListening(3000);
  }
  ~OlderBroker() override {
    m_manager.GetStopEvent().Set();
    m_thread.join();
    m_manager.SetListener(nullptr);
  }
  uint16_t Port() const { return m_nPort; }
  int OnNewConnection(ZPRKernel::SocketPipe*, const ZPRKernel::EventHandle&) override { return 0; }
  int OnNewClientPipe(ZPRKernel::ClientPipe*, int, std::unique_ptr<ZPRKernel::Message>,
                      const ZPRKernel::EventHandle&) override {
    ++m_nBinds;
    return -1;
  }
  std::atomic<int> m_nBinds{0};

 private:
  ZPRKernel::PipeManager m_manager{0};
  std::thread m_thread;
  uint16_t m_nPort = 0;
};

TEST_F(LoginTest, AnOlderBrokerGetsTheVersionMessageAndTheDialogStaysOpen) {
  OlderBroker older;
  ASSERT_NE(older.Port(), 0);
  // The login goes to the broker at the login port + 1.
  GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", older.Port() - 1);
  m_web->AddUser("erin", "pw", "S-9");
  CLoginDlg dialog;
  m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "erin", "pw"); });
  WhenReady(
      m_user, [&] { return !m_user.MessageBoxes().empty(); },
      [&] {
        // The version refusal is a failed attempt like any other: the dialog can be tried again.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog.m_hWnd, kOk)));
        m_user.ClickControl(dialog.m_hWnd, kCancel);
      });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(m_user.MessageBoxes().size(), 1u);
  EXPECT_EQ(m_user.MessageBoxes()[0].text, kWrongVersionText);
  EXPECT_EQ(m_user.MessageBoxes()[0].caption, kApplicationTitle);
  EXPECT_EQ(dialog.m_strLoginID, "");
  EXPECT_EQ(older.m_nBinds, 0);
  EXPECT_EQ(m_web->LastLoginUser(), "");

  // Against our own relay the next login carries no stale version refusal.
  GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", m_nPort);
  CLoginDlg again;
  m_user.WhenIdle([&] { TypeLogin(m_user, again.m_hWnd, "erin", "wrong"); });
  WhenReady(
      m_user, [&] { return m_user.MessageBoxes().size() == 2; },
      [&] { m_user.ClickControl(again.m_hWnd, kCancel); });
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  ASSERT_EQ(m_user.MessageBoxes().size(), 2u);
  EXPECT_EQ(m_user.MessageBoxes()[1].text.rfind("Login failed for erin: ", 0), 0u)
      << m_user.MessageBoxes()[1].text;
}

// A failed login in the window says why, as the headless program does: the box and the status
// bar carry the same cause, one that tells the failures apart.
TEST_F(LoginTest, AFailedLoginShowsItsCauseInTheBoxAndTheStatusBar) {
  m_web->AddUser("fay", "right", "S-5");
  // Nothing listens on the login server's broker port for as long as the test runs.
  const ZPRRelay::Testing::ClosedPort closedBroker;
  ASSERT_NE(closedBroker.Port(), 0);
  const uint16_t closedPort = static_cast<uint16_t>(closedBroker.Port() - 1);
  // A login server that takes the connection and never answers: its broker port is the one the
  // listener got, the login server's port the one before it.
  uint16_t silentBroker = 0;
  const int silent = ::Testing::ListenOnLoopback(0, 8, &silentBroker);
  ASSERT_GE(silent, 0);
  const uint16_t silentPort = static_cast<uint16_t>(silentBroker - 1);
  const struct {
    const char* name;
    const char* password;
    // Set up before the login; the relay is restarted for it when it does not listen.
    std::function<void()> arrange;
    const char* cause;  // a part of the box's text
  } cases[] = {
      {"a wrong password", "wrong", [] {}, ""},
      {"no login server", "right",
       [&] { GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", closedPort); },
       "cannot be reached"},
      {"a login server that never answers", "right",
       [&] {
         GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", silentPort);
         LoginThread::SetStepLimit(300);
       },
       "took the connection and did not answer within 300 ms"},
      // A login server named by its host name is told apart as one given by its address is.
      {"a login server by name that never answers", "right",
       [&] {
         GetAppProfile().WriteString("Settings", "LoginServerHostDefault", "localhost");
         GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", silentPort);
         LoginThread::SetStepLimit(300);
       },
       "took the connection and did not answer within 300 ms"},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) {
    GetAppProfile().WriteString("Settings", "LoginServerHostDefault", "127.0.0.1");
    GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", m_nPort);
    c.arrange();
    const size_t boxesBefore = m_user.MessageBoxes().size();
    CLoginDlg dialog;
    std::string status;
    m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "fay", c.password); });
    WhenReady(
        m_user, [&] { return m_user.MessageBoxes().size() > boxesBefore; },
        [&] {
          status = dialog.m_wndStatus.GetText(0);
          m_user.ClickControl(dialog.m_hWnd, kCancel);
        });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.name;
    ASSERT_EQ(m_user.MessageBoxes().size(), boxesBefore + 1) << c.name;
    const std::string text = m_user.MessageBoxes().back().text;
    const std::string start = "Login failed for fay: ";
    EXPECT_EQ(text.rfind(start, 0), 0u) << c.name << ": " << text;
    EXPECT_GT(text.size(), start.size() + 8) << c.name << ": the cause follows";
    EXPECT_NE(text.find(c.cause), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(status, text) << c.name;
    if (*c.cause != 0) {
      EXPECT_EQ(text.find("refused the"), std::string::npos) << c.name << ": only a wrong password is a refusal";
    }
    texts.push_back(text);
    LoginThread::SetStepLimit(kLoginStepLimitMs);
  }
  GetAppProfile().WriteString("Settings", "LoginServerHostDefault", "127.0.0.1");
  close(silent);
  EXPECT_NE(texts.front(), texts.back()) << "each failure says its own cause";
  EXPECT_NE(texts[1], texts[2]) << "an unreachable server and a silent one are told apart";
}

// The program's relay could not listen when the program started (another program held its
// port): the login says so, and once the port is free the next login starts the relay again
// and gets through it.
TEST_F(LoginTest, ALoginAfterTheRelaysPortWasFreedStartsTheRelayAgain) {
  m_app->CloseServerThread();
  int holder = ::Testing::ListenOnLoopback(m_nPort, 4);
  ASSERT_GE(holder, 0);
  EXPECT_NE(m_app->StartServer(), CApp::kServerStarted);
  m_web->AddUser("gus", "pw", "S-6");
  CLoginDlg dialog;
  m_user.WhenIdle([&] { TypeLogin(m_user, dialog.m_hWnd, "gus", "pw"); });
  WhenReady(
      m_user, [&] { return m_user.MessageBoxes().size() == 1; },
      [&] {
        close(holder);
        holder = -1;
        TypeLogin(m_user, dialog.m_hWnd, "gus", "pw");
      });
  // A second failure would leave the dialog open for ever: it is cancelled then.
  WhenReady(
      m_user, [&] { return m_user.MessageBoxes().size() == 2; },
      [&] { m_user.ClickControl(dialog.m_hWnd, kCancel); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  if (holder >= 0) close(holder);
  ASSERT_GE(m_user.MessageBoxes().size(), 1u);
  EXPECT_NE(m_user.MessageBoxes()[0].text.find("this program's relay cannot listen"), std::string::npos)
      << m_user.MessageBoxes()[0].text;
  EXPECT_EQ(m_user.MessageBoxes().size(), 1u) << m_user.MessageBoxes().back().text;
  EXPECT_EQ(dialog.m_strLoginID, "S-6");
  EXPECT_TRUE(m_app->ServerListening());
}

TEST_F(LoginTest, ControlHeldWhileCancellingOpensTheMainDialogWithoutALoginId) {
  m_app->CloseServerThread();  // the program starts its own
  m_app->m_strUserName.clear();
  bool mainShown = false;
  std::optional<ScriptedUser::HeldKey> control;  // held until the main dialog is there
  m_user.WhenIdle([&] {
    // Typed but never read: the main dialog gets what the login dialog last read, at its start.
    HWND login = GetActiveWindow();
    SetDlgItemText(login, kUser, "carol");
    SetDlgItemText(login, kPassword, "typed");
    control.emplace(m_user.HoldControl());
    m_user.Press(VK_ESCAPE);
  });
  WhenReady(
      m_user, [] { return GetActiveWindow() != nullptr && GetDlgItem(GetActiveWindow(), 1005) != nullptr; },
      [&] {
        control.reset();
        mainShown = true;
        m_user.ChooseMenuItem(GetActiveWindow(), 32771);
      });
  const std::string lastName = GetAppProfile().GetString(kUserNameSection, "0", "");
  EXPECT_FALSE(m_app->InitInstance(StartSwitch::kNone));
  EXPECT_TRUE(mainShown);
  EXPECT_EQ(m_app->m_strUserName, lastName);
  EXPECT_EQ(m_app->m_strPassword, "");
  EXPECT_EQ(m_app->m_strLoginID, "");
  // The exit logs off at the login server's port + 1 even so.
  EXPECT_EQ(m_app->ExitInstance(), 0);
}

// The main job's profile: the login server is the program's own relay. The exit's logoff reaches
// the public pages through it, so that relay must still listen when the logoff is sent.
TEST_F(LoginTest, TheExitLogsOffThroughTheProgramsOwnRelayBeforeClosingIt) {
  ASSERT_TRUE(m_app->ServerListening());
  m_app->m_strLoginID = "S-7";
  EXPECT_EQ(m_app->ExitInstance(), 0);
  EXPECT_EQ(m_web->Logouts(), std::vector<std::string>{"S-7"});
  EXPECT_FALSE(m_app->ServerListening()) << "the relay is closed after the logoff";
}

}  // namespace
}  // namespace ZPRLite::Testing
