#pragma once
// The program's parts as the tests run them: the test capture control registered under the
// capture control's class, the program's relay on loopback ports with the fake public pages, a
// scripted user who owns the window clock, and waits that pump the window messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"
#include "platform/registry/AppProfile.h"
#include "platform/shell/Library.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/capture/TestCaptureControl.h"
#include "tests/fakes/web/FakeWebPages.h"
#include "zprlite/App/App.h"
#include "zprlite/App/LoginDlg.h"
#include "zprlite/App/MainDlg.h"

namespace ZPRLite::Testing {

using namespace platform;
using namespace ZPRLite;

// kOwnClock: the scripted user owns the program's clock (timers move only when the test says);
// without it the clock is the machine's, for tests whose bounded waits must run out by themselves.
template <bool kOwnClock>
class ProgramTestOn : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARVO_TEST_CAPTURE_BROADCAST", "1", 1);
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    ASSERT_EQ(m_module.Load(TEST_CAPTURE_CONTROL_PATH), DynamicLibrary::kLoaded) << m_module.Error();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(m_module.Symbol(kDllRegisterServerName));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    SetProgramProfile();
    m_web = std::make_unique<Fakes::FakeWebPages>(0);
    const AppProfile profile = GetAppProfile();
    profile.WriteInt("Settings", "WebPort", m_web->Port());
    AppOptions options;
    options.timings = ZPRRelay::Testing::FastTimings();
    options.availabilityLimitMs = 2000;
    options.logoffLimitMs = 2000;
    options.addressTable = [this](std::vector<uint32_t>* addresses) {
      *addresses = m_addresses;
      return m_nAddressResult;
    };
    m_app = std::make_unique<CApp>(options);
    m_app->m_strUserName = "alice";
    m_app->m_strPassword = "pw";
    // The program's relay listens on every address at a port pair: another socket may take a port
    // between its look-up and the relay's bind, and the relay then starts on another pair. Its
    // start waits, bounded, for the relay to listen: on a clock that moves, so that a pair another
    // socket took ends that wait instead of holding it on a clock nobody moves.
    const auto clockRuns = m_user.LetClockRun();
    m_nPort = ZPRRelay::Testing::StartOnFreePortPair([&](uint16_t port) {
      profile.WriteInt("Settings", "LocalServerPort", port);
      profile.WriteInt("Settings", "LoginServerPortDefault", port);
      profile.WriteInt("Settings", "PublicServerPortDefault", port);
      TheSettings().Load();
      return m_app->RestartServer() == CApp::kServerStarted;
    });
    ASSERT_NE(m_nPort, 0);
    g_bBroadcast = 0;
  }

  void TearDown() override {
    m_app.reset();
    OleUninitialize();
  }

  // Runs the window messages until done() holds or ms of real time passed. The scripted user owns
  // the program's clock; it moves on with the machine's here, as the relay's waits read it.
  bool PumpUntil(const std::function<bool()>& done, uint32_t ms = 8000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      m_user.Pump();
      if (done()) return true;
      SleepMs(5);
      if (kOwnClock) m_user.AdvanceClock(5);
    }
    return done();
  }

  std::string BrokerAddress() const { return "127.0.0.1:" + std::to_string(m_nPort + 1); }

  static ScriptedUser::Options UserOptions() {
    ScriptedUser::Options options;
    options.ownClock = kOwnClock;
    return options;
  }

  ScriptedUser m_user{UserOptions()};
  DynamicLibrary m_module;
  std::unique_ptr<Fakes::FakeWebPages> m_web;
  std::unique_ptr<CApp> m_app;
  uint16_t m_nPort = 0;
  std::vector<uint32_t> m_addresses;
  int m_nAddressResult = 0;
};

using ProgramTest = ProgramTestOn<true>;

// The main dialog, shown modeless over the program's relay.
class MainDialogTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    m_dlg = std::make_unique<CDlg>();
    m_dlg->m_nStopSettleMs = 0;
    ASSERT_TRUE(m_dlg->Create(kMainDialogId));
    m_dlg->ShowWindow(SW_SHOW);
    m_user.Pump();
  }
  void TearDown() override {
    if (m_dlg) m_dlg->DestroyWindow();
    m_dlg.reset();
    ProgramTest::TearDown();
  }

  ComPtr<Fakes::ITestCaptureControl> Control() {
    ComPtr<Fakes::ITestCaptureControl> control;
    m_dlg->m_wndCapture.QueryControl(&control);
    return control;
  }
  std::vector<std::string> Calls() { return Control() ? Control()->Calls() : std::vector<std::string>{}; }
  size_t Count(const std::string& call) {
    size_t n = 0;
    for (const std::string& c : Calls()) n += c == call;
    return n;
  }
  void ClickStart() { m_user.ClickControl(m_dlg->m_hWnd, 1005); }
  bool WaitSending() {
    return PumpUntil([&] { return m_dlg->m_bSending == 1; });
  }

  std::unique_ptr<CDlg> m_dlg;
};

}  // namespace ZPRLite::Testing
