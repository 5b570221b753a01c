// The main dialog's broadcast against the program's own relay: Start builds the chain
// (retranslator, channel, options, settings) and the control starts only when the relay answers
// the written options; a dropped broadcast comes back after the restart period (and not with
// Auto up), a relay that is down is retried, a remote Settings write reaches the profile and the
// control, and a changed admin password leaves no channel behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Capture/Interfaces/PgXCapture.h"
#include "kernel/base/AttributeList.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Inspect.h"
#include "relay/Server/tests/TcpForwarder.h"
#include "zprlite/App/AppMessages.h"
#include "zprlite/App/tests/BrokerRecording.h"
#include "zprlite/App/tests/ProgramFixture.h"

namespace ZPRLite::Testing {
namespace {

using ZPRRelay::Testing::RelayClient;

using BroadcastTest = MainDialogTest;

// The id of the options object of alice's channel, made with `admin` as its admin password.
std::string OptionsIdOf(RelayClient& client, const std::string& channel, const std::string& admin) {
  ZPRKernel::AttributeList arguments;
  arguments.Set("admin", "alice");
  arguments.Set("password", admin.c_str());
  return client.GetPart(channel, "GetChannelOptions", arguments);
}

TEST_F(BroadcastTest, StartBuildsTheChainAndTheControlStartsOnceTheRelayAnswers) {
  EXPECT_EQ(m_dlg->StatusText(0), "Ready");
  EXPECT_EQ(m_dlg->StatusText(2), "Local");
  EXPECT_EQ(m_dlg->StatusText(4), std::to_string(m_nPort));
  ClickStart();
  ASSERT_TRUE(WaitSending()) << m_dlg->StatusText(0) << " start=" << m_dlg->m_btnStart.IsDown()
                             << " calls=" <<
      [&] {
        std::string all;
        for (const std::string& c : Calls()) all += c.substr(0, 40) + "|";
        return all;
      }() << " chan=" << (m_dlg->m_pChannelOptions ? 1 : 0);
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 1);

  // The channel options the control and the relay got: no blank after the last pair. With the
  // AdminPassword setting empty, the run's own secret stands in for it.
  const std::string secret = m_dlg->ChannelAdminPassword();
  EXPECT_EQ(secret.size(), 36u);
  const std::string channelOptions = m_dlg->BuildChannelOptions();
  EXPECT_EQ(channelOptions, "user=\"alice\" password=\"" + secret +
                                "\" channel=\"alice\" bandwidth=\"9600\" fps=\"3.00\" audio=\"0\" "
                                "color=\"1\" "
                                "viewer_password=\"\" admin_password=\"" +
                                secret + "\"");
  const std::string controlOptions = m_dlg->BuildControlOptions();
  EXPECT_NE(controlOptions.find(" a=\"127.0.0.1:" + std::to_string(m_nPort) + "\" "), std::string::npos);
  EXPECT_NE(controlOptions.find("customlogo=\"file:///"), std::string::npos);
  EXPECT_EQ(controlOptions.substr(controlOptions.size() - channelOptions.size()), channelOptions);

  // The hosted control: options at once, and Stop, options, Start when the relay answered.
  const std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"Stop", "put_Options " + controlOptions, "Start"}));
  EXPECT_EQ(Count("Start"), 1u);

  RelayClient other(BrokerAddress());
  EXPECT_NE(other.OpenChannel("alice"), "");

  // Stop: the control stops and the channel goes.
  ClickStart();
  ASSERT_TRUE(PumpUntil([&] { return Count("Stop") == 2; }));
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  EXPECT_EQ(other.OpenChannel("alice"), "");
}

TEST_F(BroadcastTest, LoginStartStopAndExitSayExactlyThisToTheBrokerAndTheWebPages) {
  // The program reaches its relay through a recorder: the broker on the recorder's port, the
  // media port just below it forwarded as it is.
  std::unique_ptr<ZPRRelay::Testing::TcpForwarder> media;
  std::unique_ptr<BrokerRecording> recording;
  const uint16_t port = ZPRRelay::Testing::StartOnFreePortPair([&](uint16_t pair) {
    recording.reset();
    media = std::make_unique<ZPRRelay::Testing::TcpForwarder>(m_nPort, pair);
    recording = std::make_unique<BrokerRecording>(static_cast<uint16_t>(m_nPort + 1),
                                                  static_cast<uint16_t>(pair + 1));
    return media->Port() == pair && recording->Port() == pair + 1;
  });
  ASSERT_NE(port, 0);
  BrokerRecording& broker = *recording;
  TheSettings().SetLocalServerPort(port);
  GetAppProfile().WriteInt("Settings", "LoginServerPortDefault", port);
  m_web->AddUser("alice", "pw", "S-1");
  const size_t webBefore = m_web->Server().Received().size();

  CLoginDlg login;
  m_user.WhenIdle([&] {
    SetDlgItemText(login.m_hWnd, 2009, "alice");
    SetDlgItemText(login.m_hWnd, 2010, "pw");
    m_user.ClickControl(login.m_hWnd, 2012);
  });
  ASSERT_EQ(login.DoModal(), IDOK);
  m_app->m_strUserName = login.m_strUserName;
  m_app->m_strPassword = login.m_strPassword;
  m_app->m_strLoginID = login.m_strLoginID;
  EXPECT_EQ(m_app->m_strLoginID, "S-1");

  ClickStart();
  ASSERT_TRUE(WaitSending()) << m_dlg->StatusText(0);
  // The ids the relay gave the channel and its options, asked for past the recorder.
  RelayClient other(BrokerAddress());
  const std::string channel = other.OpenChannel("alice");
  const std::string secret = m_dlg->ChannelAdminPassword();
  const std::string optionsId = OptionsIdOf(other, channel, secret);
  ASSERT_NE(channel, "");
  ASSERT_NE(optionsId, "");

  ClickStart();
  ASSERT_TRUE(PumpUntil([&] { return Count("Stop") == 2; }));
  EXPECT_EQ(m_app->Logoff(), CApp::kLogoffDone);

  const std::string channelOptions = "user=\"alice\" password=\"" + secret +
                                     "\" channel=\"alice\" bandwidth=\"9600\" fps=\"3.00\" audio=\"0\" "
                                     "color=\"1\" "
                                     "viewer_password=\"\" admin_password=\"" +
                                     secret + "\"";
  EXPECT_EQ(broker.Calls(),
            (std::vector<std::string>{
                // login thread
                "Bind ZPRRetranslator",
                "Login u=\"alice\" p=\"pw\" ",
                // Start
                "Bind ZPRRetranslator",
                "CreateChannel user=\"alice\" password=\"pw\" channel_name=\"alice\" admin_password=\"" +
                    secret + "\" ",
                "Bind " + channel,
                "GetChannelOptions admin=\"alice\" password=\"" + secret + "\" ",
                "Bind " + optionsId,
                "Put Settings " + channelOptions,
                // the relay's settings-changed event
                "Get Settings",
                // Stop
                "Close admin_password=\"" + secret + "\" ",
                // exit
                "Bind ZPRRetranslator",
                "Logoff u=\"alice\" p=\"pw\" LoginID=\"S-1\" ",
            }));

  // What the relay asked of the web pages meanwhile: login, the channel's address, logout.
  const std::vector<Fakes::FakeHttpRequest> received = m_web->Server().Received();
  ASSERT_EQ(received.size(), webBefore + 3);
  EXPECT_EQ(received[webBefore].target, "/event.aspx?UN=alice&PWD=pw");
  const std::string registration = received[webBefore + 1].target;
  EXPECT_EQ(registration.rfind("/asp/address.asp?action=put&channel=alice&address=", 0), 0u) << registration;
  const std::string mediaPort = "%3A" + std::to_string(m_nPort);
  EXPECT_EQ(registration.substr(registration.size() - mediaPort.size()), mediaPort) << registration;
  EXPECT_EQ(received[webBefore + 2].target, "/event.aspx?sessionid=S-1");
}

TEST_F(BroadcastTest, ADroppedBroadcastRestartsAfterThePeriodUnlessAutoIsUp) {
  ASSERT_EQ(m_dlg->m_btnAuto.IsDown(), 1);
  ClickStart();
  ASSERT_TRUE(WaitSending());
  Control()->FireState(0);  // the session dropped
  m_user.Pump();
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  m_user.AdvanceClock(kRestartPeriodMs - 1);
  EXPECT_EQ(Count("Start"), 1u);
  m_user.AdvanceClock(1);
  ASSERT_TRUE(PumpUntil([&] { return Count("Start") == 2 && m_dlg->m_bSending == 1; }));
  // The restart let the old channel go first: the name is still there, once.
  RelayClient other(BrokerAddress());
  EXPECT_NE(other.OpenChannel("alice"), "");

  // Auto up: a drop stays dropped.
  m_user.ClickControl(m_dlg->m_hWnd, 2015);
  EXPECT_EQ(m_dlg->m_btnAuto.IsDown(), 0);
  Control()->FireState(0);
  m_user.Pump();
  m_user.AdvanceClock(3 * kRestartPeriodMs);
  m_user.Pump();
  EXPECT_EQ(Count("Start"), 2u);
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  EXPECT_EQ(GetAppProfile().GetInt("gui", "reconnect", 1), 0);
}

TEST_F(BroadcastTest, ARelayThatIsDownIsRetriedEveryPeriod) {
  m_app->CloseServerThread();
  ClickStart();
  ASSERT_TRUE(PumpUntil([&] { return m_dlg->StatusText(0).rfind("Cannot bind: ", 0) == 0; }));
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  EXPECT_EQ(m_dlg->m_pRetranslator.Get(), nullptr);
  ASSERT_EQ(m_app->StartServer(), CApp::kServerStarted);
  m_user.AdvanceClock(kRestartPeriodMs);
  ASSERT_TRUE(WaitSending()) << m_dlg->StatusText(0);
}

TEST_F(BroadcastTest, ARemoteSettingsWriteReachesTheProfileAndRestartsTheControl) {
  ClickStart();
  ASSERT_TRUE(WaitSending());
  RelayClient other(BrokerAddress());
  const std::string channel = other.OpenChannel("alice");
  const std::string secret = m_dlg->ChannelAdminPassword();
  const std::string optionsId = OptionsIdOf(other, channel, secret);
  ASSERT_NE(optionsId, "");
  auto options = other.Bind<ZPRRelay::ChannelOptionsStub>(optionsId);
  ASSERT_TRUE(options);
  const std::string longFps = "12.5" + std::string(40, '0');
  const struct {
    std::string fps;
    std::string stored;
  } cases[] = {{"12.5", "12.5"}, {"7\r\nx=1", "7"}, {longFps, longFps.substr(0, kMaxFpsText)}};
  size_t starts = Count("Start");
  for (const auto& c : cases) {
    const std::string text =
        "user=\"alice\" password=\"" + secret + "\" channel=\"alice\" bandwidth=\"20000\" fps=\"" + c.fps +
        "\" audio=\"7\" color=\"0\" viewer_password=\"\" admin_password=\"" + secret + "\"";
    ASSERT_GE(options->PutSettings(text.c_str()), 0);
    ASSERT_TRUE(PumpUntil([&] { return Count("Start") == starts + 1; }));
    starts = Count("Start");
    EXPECT_EQ(TheSettings().GetFPS(), c.stored);
    EXPECT_EQ(TheSettings().GetBandwidth(), 20000);
    EXPECT_EQ(TheSettings().GetUseAudio(), 7);
    EXPECT_EQ(TheSettings().GetUseColor(), 0);
  }
  EXPECT_EQ(m_dlg->m_pCapturePage->m_nBandwidth, 20000);
}

TEST_F(BroadcastTest, ChangingTheAdminPasswordMidBroadcastLeavesNoStaleChannel) {
  ClickStart();
  ASSERT_TRUE(WaitSending());
  // The security page's Apply with a new admin password stops the broadcast.
  m_dlg->SendMessage(WM_COMMAND, 1002);
  CSecuritySettingsDlg& page = *m_dlg->m_pSecurityPage;
  SetDlgItemText(page.m_hWnd, 1020, "s3cret");
  m_user.ClickControl(page.m_hWnd, 1007);
  ASSERT_TRUE(PumpUntil([&] { return m_dlg->m_btnStart.IsDown() == 0 && !m_dlg->m_pChannel; }));
  EXPECT_EQ(TheSettings().GetAdminPassword(), "s3cret");
  RelayClient other(BrokerAddress());
  EXPECT_EQ(other.OpenChannel("alice"), "");
  // And the next start makes the channel with the new password.
  ClickStart();
  ASSERT_TRUE(WaitSending()) << m_dlg->StatusText(0);
}

TEST_F(BroadcastTest, EnterAndEscapeLeaveTheDialogOpenAndExitSavesTheVideoDevice) {
  m_user.Press(VK_RETURN);
  m_user.Press(VK_ESCAPE);
  EXPECT_TRUE(IsWindowVisible(m_dlg->m_hWnd));
  ClickStart();
  ASSERT_TRUE(WaitSending());
  m_user.ChooseMenuItem(m_dlg->m_hWnd, 32771);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_dlg->m_hWnd); }));
  // Exit closed the channel and let the pages go.
  EXPECT_EQ(m_dlg->m_bPagesCreated, 0);
  RelayClient other(BrokerAddress());
  EXPECT_EQ(other.OpenChannel("alice"), "");
  EXPECT_EQ(GetAppProfile().GetInt("Settings", "VideoDevice", -1), 0);
}

// The status bar has five parts whose right edges lie 150, 110, 70 and 30 pixels from the end of
// its single part, the last reaching the end; parts 1 and 3 carry "Server:" and "Port:". A port
// of five digits widens the last part alone, by what it needs, moving the others left with it.
TEST_F(BroadcastTest, TheStatusBarsPartsEndAtTheirDistancesFromTheRight) {
  const HWND bar = GetDlgItem(m_dlg->m_hWnd, 2000);
  ASSERT_NE(bar, nullptr);
  RECT client;
  ASSERT_TRUE(GetClientRect(bar, &client));
  const int w = client.right;
  const auto edgesFor = [&](int port) {
    TheSettings().SetLocalServerPort(port);
    m_dlg->UpdateServerStatus();
    std::vector<int> edges(5);
    EXPECT_EQ(SendMessage(bar, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges.data())), 5);
    return edges;
  };
  EXPECT_EQ(edgesFor(8554), (std::vector<int>{w - 150, w - 110, w - 70, w - 30, -1}));
  const std::vector<int> wide = edgesFor(65535);
  const int more = (w - 30) - wide[3];
  EXPECT_GT(more, 0);
  EXPECT_EQ(wide, (std::vector<int>{w - 150 - more, w - 110 - more, w - 70 - more, w - 30 - more, -1}));
  edgesFor(m_nPort);
  EXPECT_EQ(m_dlg->StatusText(1), "Server:");
  EXPECT_EQ(m_dlg->StatusText(3), "Port:");
  // Kept with the test folder (ZPR_KEEP_TEST_TMP) for a person to look at.
  SaveWindowScreenshot(m_dlg->m_hWnd, ::testing::TempDir() + "main-dialog-status.png");
}

// The status bar's narrow parts show their texts whole: "Server:", "Local" or "Public", "Port:",
// and any port, of four digits as the defaults are or of five as a chosen one may be.
TEST_F(BroadcastTest, TheStatusBarShowsItsNamesAndAnyPortWhole) {
  const HWND bar = GetDlgItem(m_dlg->m_hWnd, 2000);
  ASSERT_NE(bar, nullptr);
  const struct {
    int part;
    std::vector<std::string> texts;
  } parts[] = {{1, {"Server:"}}, {2, {"Local", "Public"}}, {3, {"Port:"}}, {4, {"80", "8080", "8554", "18654", "65535"}}};
  HDC dc = CreateCompatibleDC(nullptr);
  for (const auto& p : parts) {
    TextPlace place;
    ASSERT_TRUE(ControlTextPlace(bar, p.part, &place)) << p.part;
    HGDIOBJ old = SelectObject(dc, place.font);
    for (const std::string& text : p.texts) {
      SIZE extent;
      ASSERT_TRUE(GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent));
      EXPECT_LE(extent.cx, place.area.right - place.area.left) << "part " << p.part << " \"" << text << '"';
      EXPECT_LE(extent.cy, place.area.bottom - place.area.top) << "part " << p.part << " \"" << text << '"';
    }
    SelectObject(dc, old);
  }
  DeleteDC(dc);
}

// Exit saves the video device the control's options name; with no control to ask (its class is
// not registered), the first device, 0, replaces whatever was saved.
TEST_F(BroadcastTest, ExitSavesTheOptionsVideoDeviceOrTheFirstWithoutAControl) {
  ASSERT_EQ(m_dlg->m_wndCapture.SetProperty(Capture::DISPID_PgXCapture_Options, *Variant("videodevice=\"2\" ").Get()),
            S_OK);
  m_user.ChooseMenuItem(m_dlg->m_hWnd, 32771);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_dlg->m_hWnd); }));
  EXPECT_EQ(GetAppProfile().GetInt("Settings", "VideoDevice", -1), 2);

  m_dlg->DestroyWindow();
  ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}"), ERROR_SUCCESS);
  GetAppProfile().WriteInt("Settings", "VideoDevice", 5);
  m_dlg = std::make_unique<CDlg>();
  m_dlg->m_nStopSettleMs = 0;
  ASSERT_TRUE(m_dlg->Create(kMainDialogId));
  m_dlg->ShowWindow(SW_SHOW);
  m_user.Pump();
  ASSERT_EQ(m_dlg->StatusText(0).rfind("Unable to initialize capture control.", 0), 0u);
  m_user.ChooseMenuItem(m_dlg->m_hWnd, 32771);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(m_dlg->m_hWnd); }));
  EXPECT_EQ(GetAppProfile().GetInt("Settings", "VideoDevice", -1), 0);
}

// Without its capture control the window says why, as the headless program does: the status bar
// gives the reason, and Start, which has nothing to broadcast, answers with the reason and the
// command that registers the control instead of doing nothing.
TEST_F(BroadcastTest, WithoutItsControlTheStatusBarAndStartSayWhy) {
  m_dlg->DestroyWindow();
  ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}"), ERROR_SUCCESS);
  m_dlg = std::make_unique<CDlg>();
  m_dlg->m_nStopSettleMs = 0;
  ASSERT_TRUE(m_dlg->Create(kMainDialogId));
  m_dlg->ShowWindow(SW_SHOW);
  m_user.Pump();
  EXPECT_EQ(m_dlg->StatusText(0), "Unable to initialize capture control. Its class is not registered.");
  ClickStart();
  PumpUntil([&] { return !m_user.MessageBoxes().empty(); }, 2000);
  ASSERT_EQ(m_user.MessageBoxes().size(), 1u);
  const std::string text = m_user.MessageBoxes()[0].text;
  EXPECT_EQ(
      text.rfind("Unable to initialize capture control. Its class is not registered: register it with ", 0),
      0u)
      << text;
  EXPECT_NE(text.find(" register /"), std::string::npos) << "the library by its absolute path: " << text;
  EXPECT_NE(text.find("/libtarvoxie.so"), std::string::npos) << text;
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  EXPECT_EQ(g_bBroadcast, 0);
  RelayClient other(BrokerAddress());
  EXPECT_EQ(other.OpenChannel("alice"), "") << "no channel was made for a broadcast that cannot be";
}

}  // namespace
}  // namespace ZPRLite::Testing

namespace ZPRLite::Testing {
namespace {

class ChannelLossTest : public MainDialogTest {
 protected:
  // Waits for the watch to see the loss: the status line shows `status`.
  bool WaitStatus(const std::string& status) {
    return PumpUntil([&] { return m_dlg->StatusText(0) == status; });
  }
  // The restart period passes and the broadcast is back.
  bool WaitRestarted(size_t starts) {
    m_user.AdvanceClock(kRestartPeriodMs);
    return PumpUntil([&] { return Count("Start") > starts && m_dlg->m_bSending == 1; });
  }
  // The channel the relay lists, and that it serves a viewer (its capturer is bound).
  void ExpectOneServedChannel(const std::string& before) {
    RelayClient other(BrokerAddress());
    const std::string now = other.OpenChannel("alice");
    EXPECT_NE(now, "");
    EXPECT_NE(now, before);
    ZPRKernel::AttributeList none, listed;
    ASSERT_EQ(other.Retranslator()->Call("GetChannels", none, listed), 0);
    EXPECT_EQ(listed.GetInt("count", -1), 1);
    ZPRKernel::AttributeList viewer;
    viewer.Set("u", "v");
    viewer.Set("p", "");
    EXPECT_TRUE(PumpUntil([&] { return !other.GetPart(now, "GetViewer", viewer).empty(); }));
  }
};

TEST_F(ChannelLossTest, AChannelClosedByAnotherIsToldAndMadeAgain) {
  ClickStart();
  ASSERT_TRUE(WaitSending());
  const size_t starts = Count("Start");
  RelayClient other(BrokerAddress());
  const std::string channel = other.OpenChannel("alice");
  auto stub = other.Bind<ZPRRelay::ChannelStub>(channel);
  ASSERT_TRUE(stub);
  // A stranger's empty password closes nothing; one who has the password closes it.
  EXPECT_NE(stub->Close(""), 0);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(stub->Close(m_dlg->ChannelAdminPassword().c_str()), 0);
  ASSERT_TRUE(WaitStatus("Channel closed..."));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("zprlite: The relay at " + BrokerAddress() +
                      " closed the channel alice; making it again every 5000 ms."),
            std::string::npos)
      << said;
  EXPECT_EQ(m_dlg->m_btnStart.IsDown(), 0);
  ASSERT_TRUE(WaitRestarted(starts)) << m_dlg->StatusText(0);
  ExpectOneServedChannel(channel);
}

TEST_F(ChannelLossTest, ABrokenBrokerConnectionIsToldAndTheChannelMadeAgainInItsPlace) {
  // The program reaches its relay's broker through a forwarder that can break its connection.
  std::unique_ptr<ZPRRelay::Testing::TcpForwarder> media, broker;
  const uint16_t port = ZPRRelay::Testing::StartOnFreePortPair([&](uint16_t pair) {
    broker.reset();
    media = std::make_unique<ZPRRelay::Testing::TcpForwarder>(m_nPort, pair);
    broker = std::make_unique<ZPRRelay::Testing::TcpForwarder>(static_cast<uint16_t>(m_nPort + 1),
                                                               static_cast<uint16_t>(pair + 1));
    return media->Port() == pair && broker->Port() == pair + 1;
  });
  ASSERT_NE(port, 0);
  TheSettings().SetLocalServerPort(port);
  ClickStart();
  ASSERT_TRUE(WaitSending()) << m_dlg->StatusText(0);
  const size_t starts = Count("Start");
  const std::string channel = RelayClient(BrokerAddress()).OpenChannel("alice");
  ::testing::internal::CaptureStderr();
  broker->BreakAll();
  ASSERT_TRUE(WaitStatus("Connection lost..."));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("zprlite: The connection to the relay's object broker at 127.0.0.1:" +
                      std::to_string(port + 1) + " ended; making it again every 5000 ms."),
            std::string::npos)
      << said;
  // The relay still held the old channel: the restart closed it before making the new one.
  ASSERT_TRUE(WaitRestarted(starts)) << m_dlg->StatusText(0);
  ExpectOneServedChannel(channel);
}

TEST_F(ChannelLossTest, UnattendedAChannelThatCannotBeMadeAgainEndsTheRunWithItsCode) {
  m_app->SetUnattended(true);
  ClickStart();
  ASSERT_TRUE(WaitSending());
  RelayClient other(BrokerAddress());
  auto stub = other.Bind<ZPRRelay::ChannelStub>(other.OpenChannel("alice"));
  ASSERT_TRUE(stub);
  m_app->CloseServerThread();
  ::testing::internal::CaptureStderr();
  // The relay going down takes the channel with it.
  ASSERT_TRUE(PumpUntil([&] {
    return m_dlg->StatusText(0) == "Connection lost..." || m_dlg->StatusText(0) == "Channel closed...";
  })) << m_dlg->StatusText(0)
      << ::testing::internal::GetCapturedStderr();
  for (int i = 0; i <= kUnattendedRestartTries && m_app->ExitCode() == kExitDone; ++i) {
    m_user.AdvanceClock(kRestartPeriodMs);
    PumpUntil([&] {
      return m_dlg->StatusText(0).rfind("Cannot bind: ", 0) == 0 || m_app->ExitCode() != kExitDone;
    });
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(m_app->ExitCode(), kExitChannelRefused);
  EXPECT_NE(said.find("zprlite: The channel could not be made again in 6 tries 5000 ms apart."),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace ZPRLite::Testing
