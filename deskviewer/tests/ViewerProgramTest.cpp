// The viewer program end to end, as a user starts it from the command line: the local web pages,
// the relay and a capturer each in a process of their own, and the viewer's window (headless)
// playing the channel: numbered pictures in the video view, the rates in the status strip, the
// tone on the sound device. A screenshot of the window is kept in the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "deskviewer/App/ChannelOptions.h"
#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "deskviewer/Engine/ZprNetworkLayer.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "deskviewer/tests/ProgramOnFreePorts.h"
#include "kernel/base/Thread.h"
#include "kernel/net/Handshaker.h"
#include "platform/audio/WaveAudio.h"
#include "platform/core/Clock.h"
#include "platform/registry/AppProfile.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

namespace DeskViewer {
namespace {

using namespace platform;
using Testing::ChildProcess;
using Testing::StartRelayProgram;
using Testing::StartWebProgram;

std::string Scratch(const std::string& name) { return ::testing::TempDir() + "viewerprogram-" + name; }

// Runs the window thread's messages for ms of real time.
void RunMessages(uint32_t ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(ViewerProgramTest, ACommandLineStartPlaysTheChannelInTheWindow) {
  ZPRKernel::InitThreads();
  std::unique_ptr<ChildProcess> relay;
  const uint16_t mediaPort = StartRelayProgram(relay, ZPRRELAY_PROGRAM, "127.0.0.1:1", Scratch("relay.out"));
  ASSERT_NE(mediaPort, 0) << (relay ? relay->Output() : "");
  const std::string address = "127.0.0.1:" + std::to_string(mediaPort);
  ChildProcess capture({VIEWERCAPTURE_PROGRAM, address, "livecam", "adm", "--fps", "10", "--seconds", "30"},
                       Scratch("capture.out"));
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(mediaPort, "livecam", 30000)) << capture.Output();

  const std::string sound = Scratch("played.wav");
  const std::string previousDevice = GetWaveOutDeviceName();
  SetWaveOutDeviceName("file:FILE=" + sound + ",FORMAT=wav");
  WriteSetting("BufferTime", "100");
  CViewer viewer;
  viewer.SetCommandLine(SplitCommandLine(address + " ann pw livecam"));
  SetTheViewer(&viewer);
  ScriptedUser::Options options;
  options.ownClock = false;  // the engine plays on the real clock
  ScriptedUser user(options);
  // The Connect dialog opens at start; the start timer fires inside its loop and starts the
  // command line's channel; then the user cancels the dialog.
  std::function<void()> cancelWhenPlaying = [&] {
    if (!viewer.IsPlaying()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      user.WhenIdle(cancelWhenPlaying);
      return;
    }
    user.ClickControl(GetActiveWindow(), IDCANCEL);
  };
  user.WhenIdle(cancelWhenPlaying);
  ASSERT_EQ(CreateMainWindow(nullptr, SW_SHOW), 1);
  HWND main = TheMainWindow();
  user.Pump();
  ASSERT_TRUE(viewer.IsPlaying()) << capture.Output();
  RunMessages(4000);

  RECT client;
  GetClientRect(main, &client);
  EXPECT_EQ(client.right, 240) << "the window keeps its size after a command-line start";
  EXPECT_EQ(client.bottom, 256);
  EXPECT_NE(viewer.ShownFrameRate(), CViewer::kNotShown) << "the strip shows the rates";
  EXPECT_GT(viewer.ShownBitRate(), 0u);
  HWND view = viewer.GetView();
  ASSERT_NE(view, nullptr);
  std::shared_ptr<Surface> shown = CaptureWindow(view);
  ASSERT_TRUE(shown);
  std::vector<uint8_t> rgb(static_cast<size_t>(shown->Width()) * shown->Height() * 3);
  for (int y = 0; y < shown->Height(); ++y)
    for (int x = 0; x < shown->Width(); ++x) {
      const COLORREF c = shown->Pixel(x, y);
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * shown->Width() + x) * 3;
      p[0] = static_cast<uint8_t>(c >> 16);  // blue, green, red as the pictures are stored
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
    }
  EXPECT_GE(Transport::Testing::SyntheticPictureSource::ReadNumber(rgb.data(), shown->Width(), shown->Height(),
                                                          shown->Width() * 3, false),
            0)
      << "the view shows a numbered picture";
  // The large view: the pictures are scaled to it from the next one on.
  user.ChooseMenuItem(main, IDM_LARGE);
  RunMessages(1500);
  std::shared_ptr<Surface> large = CaptureWindow(view);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->Width(), 240);
  EXPECT_EQ(large->Height(), 180);
  EXPECT_NE(large->Pixel(120, 90), 0u) << "the large view shows a picture, not its black background";
  EXPECT_TRUE(SaveWindowScreenshot(main, Scratch("window.png")));
  EXPECT_TRUE(user.MessageBoxes().empty()) << user.MessageBoxes().front().text;

  // The relay goes away: the broken connection reaches the window as a signal.
  relay->Stop(5000);
  for (int i = 0; i < 100 && viewer.IsPlaying(); ++i) RunMessages(50);
  EXPECT_FALSE(viewer.IsPlaying());
  ASSERT_EQ(user.MessageBoxes().size(), 1u);
  EXPECT_EQ(user.MessageBoxes()[0].text, "Connection interrupted.");
  EXPECT_EQ(viewer.GetView(), nullptr);
  DestroyWindow(main);
  SetTheViewer(nullptr);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  SetWaveOutDeviceName(previousDevice);

  const std::vector<uint8_t> pcm = Testing::ReadWavPcm(sound);
  ASSERT_GE(pcm.size(), 16000u) << "less than a second of sound";
  const std::vector<uint8_t> middle(pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 4),
                                    pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() * 3 / 4));
  EXPECT_GT(Testing::ToneShare(middle, 440.0), 0.5);
}

// A scripted user on the real clock: the relays and capturers run on it.
ScriptedUser::Options RealClock() {
  ScriptedUser::Options options;
  options.ownClock = false;
  return options;
}

// The connection settings Tools/Admin logs in with.
ConnectionSettings& AdminLogin(const char* channel, const char* adminPassword) {
  ConnectionSettings& settings = TheConnectionSettings();
  CopyBounded(settings.email, sizeof settings.email, channel);
  CopyBounded(settings.password, sizeof settings.password, adminPassword);
  return settings;
}

// Tools/Admin: refused by a relay of another broker version with the version text; against a relay
// of the viewer's version the options are read into the dialog and written back, keeping the
// pairs the dialog does not show (the channel's admin password among them).
TEST(ViewerProgramTest, AdminEditsTheChannelsOptionsOnARelayOfTheViewersVersion) {
  ZPRKernel::InitThreads();
  ScriptedUser user(RealClock());
  ConnectionSettings& settings = AdminLogin("livecam", "adm");
  {
    std::unique_ptr<ChildProcess> relay;
    const uint16_t port = StartRelayProgram(relay, ZPRRELAY_PROGRAM, "127.0.0.1:1", Scratch("relay11.out"));
    ASSERT_NE(port, 0) << (relay ? relay->Output() : "");
    CopyBounded(settings.address, sizeof settings.address, ("127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_EQ(EditChannelOptions(nullptr), kOptionsNoRetranslator);
    ASSERT_EQ(user.MessageBoxes().size(), 1u);
    EXPECT_EQ(user.MessageBoxes()[0].text, kInvalidVersionText);
    EXPECT_EQ(user.MessageBoxes()[0].caption, "ZPR");
  }
  std::unique_ptr<ChildProcess> relay;
  const uint16_t port = StartRelayProgram(relay, ZPRRELAY_PROGRAM, "127.0.0.1:1", Scratch("relay10.out"),
                                          {"--broker-version", kViewerBrokerVersion});
  ASSERT_NE(port, 0) << (relay ? relay->Output() : "");
  const std::string address = "127.0.0.1:" + std::to_string(port);
  ChildProcess capture({VIEWERCAPTURE_PROGRAM, address, "livecam", "adm", "--fps", "5", "--seconds", "30",
                        "--broker-version", kViewerBrokerVersion},
                       Scratch("capture10.out"));
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(port, "livecam", 30000)) << capture.Output();
  CopyBounded(settings.address, sizeof settings.address, address.c_str());

  // A frame rate that would add pairs to the text is refused; then the options are changed.
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    SetDlgItemText(dialog, IDC_FPS, "7\" extra=\"1");
    user.ClickControl(dialog, IDOK);
    user.WhenIdle([&user, dialog] {
      ASSERT_TRUE(IsWindow(dialog));
      CheckDlgButton(dialog, IDC_COLOR, BST_CHECKED);
      SetDlgItemText(dialog, IDC_FPS, "7.5");
      SetDlgItemText(dialog, IDC_BANDWIDTH, "30000");
      user.ClickControl(dialog, IDOK);
    });
  });
  EXPECT_EQ(EditChannelOptions(nullptr), IDOK);
  ASSERT_EQ(user.MessageBoxes().size(), 2u);
  EXPECT_EQ(user.MessageBoxes()[1].text, "FPS must be a number such as 3.0.");

  std::string shownFps, shownBandwidth;
  UINT shownColor = 0;
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    shownFps = GetDlgItemString(dialog, IDC_FPS);
    shownBandwidth = GetDlgItemString(dialog, IDC_BANDWIDTH);
    shownColor = IsDlgButtonChecked(dialog, IDC_COLOR);
    user.ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(EditChannelOptions(nullptr), IDCANCEL);
  EXPECT_EQ(shownFps, "7.5");
  EXPECT_EQ(shownBandwidth, "30000");
  EXPECT_EQ(shownColor, static_cast<UINT>(BST_CHECKED));

  // The admin password went back with the options: a wrong one is still refused.
  CopyBounded(settings.password, sizeof settings.password, "wrong");
  EXPECT_EQ(EditChannelOptions(nullptr), kOptionsGetFailed);
  ASSERT_EQ(user.MessageBoxes().size(), 3u);
  EXPECT_EQ(user.MessageBoxes()[2].text,
            "Access denied. You should obtain channel administrator privilegies to change channel settings.");

  // A channel without admin password is administered only on the connection that made it: the
  // dialog needs a set password, and with none says "Access denied" whatever it gives.
  ZPRKernel::SetBrokerVersion(kViewerBrokerVersion);
  {
    ZPRRelay::Testing::RelayClient creator("127.0.0.1:" + std::to_string(port + 1));
    ASSERT_FALSE(creator.CreateChannel("opencam", "").empty());
    for (const char* password : {"", "anything"}) {
      AdminLogin("opencam", password);
      EXPECT_EQ(EditChannelOptions(nullptr), kOptionsGetFailed) << password;
    }
  }
  ZPRKernel::SetBrokerVersion(ZPRKernel::kDefaultBrokerVersion);
  ASSERT_EQ(user.MessageBoxes().size(), 5u);
  EXPECT_EQ(user.MessageBoxes()[3].text, user.MessageBoxes()[2].text);
  EXPECT_EQ(user.MessageBoxes()[4].text, user.MessageBoxes()[2].text);
}

// Steps of a user who leaves the open dialog alone: once `deadline` (the real clock) has passed
// with the dialog still open, it is cancelled, so a dialog that never hears of a loss ends as
// cancelled and the test's result tells.
void CancelIfStillOpen(ScriptedUser& user, HWND dialog, uint64_t deadline) {
  user.WhenIdle([&user, dialog, deadline] {
    if (!IsWindow(dialog)) return;
    if (NowMs() >= deadline) {
      user.ClickControl(dialog, IDCANCEL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CancelIfStillOpen(user, dialog, deadline);
  });
}

// Tools/Admin while its dialog is open: the channel closed by its owner, then the relay gone
// without a word. Each time the dialog tells it in its box at once and ends without writing,
// rather than taking edits that nothing will receive.
TEST(ViewerProgramTest, AdminDialogIsToldWhenItsChannelOrConnectionEnds) {
  constexpr uint32_t kToldWithinMs = 10000;
  ZPRKernel::InitThreads();
  std::unique_ptr<ChildProcess> relay;
  const uint16_t port = StartRelayProgram(relay, ZPRRELAY_PROGRAM, "127.0.0.1:1", Scratch("relaylost.out"),
                                          {"--broker-version", kViewerBrokerVersion});
  ASSERT_NE(port, 0) << (relay ? relay->Output() : "");
  MSG left;
  while (PeekMessage(&left, nullptr, 0, 0, PM_REMOVE)) {
  }
  ScriptedUser user(RealClock());
  ConnectionSettings& settings = AdminLogin("ownedcam", "adm");
  CopyBounded(settings.address, sizeof settings.address, ("127.0.0.1:" + std::to_string(port)).c_str());
  ZPRKernel::SetBrokerVersion(kViewerBrokerVersion);
  const std::string broker = "127.0.0.1:" + std::to_string(port + 1);

  struct Case {
    const char* what;
    std::function<bool(ZPRRelay::ChannelStub&)> end;
    const char* told;
  };
  const Case cases[] = {
      {"closed by its owner", [](ZPRRelay::ChannelStub& channel) { return channel.Close("adm") >= 0; },
       "Channel closed..."},
      {"the relay killed", [&](ZPRRelay::ChannelStub&) { return relay->Stop(5000, SIGKILL) != -1; },
       "Connection interrupted."},
  };
  size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZPRRelay::Testing::RelayClient owner(broker);
    const std::string id = owner.CreateChannel("ownedcam", "adm");
    ASSERT_FALSE(id.empty());
    ZPRKernel::RefPtr<ZPRRelay::ChannelStub> channel = owner.Bind<ZPRRelay::ChannelStub>(id);
    ASSERT_TRUE(channel);
    bool ended = false;
    std::string shownFps;
    user.WhenIdle([&] {
      HWND dialog = GetActiveWindow();
      shownFps = GetDlgItemString(dialog, IDC_FPS);
      ended = c.end(*channel);
      CancelIfStillOpen(user, dialog, NowMs() + kToldWithinMs);
    });
    EXPECT_EQ(EditChannelOptions(nullptr), kOptionsLost);
    EXPECT_EQ(shownFps, "3.0") << "the dialog was open on the channel's options";
    EXPECT_TRUE(ended);
    ASSERT_EQ(user.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(user.MessageBoxes()[boxes].text, c.told);
    EXPECT_EQ(user.MessageBoxes()[boxes].caption, "ZPR");
    ++boxes;
  }
  ZPRKernel::SetBrokerVersion(ZPRKernel::kDefaultBrokerVersion);
}

// Tools/Admin against the capture-server program itself: zprlite runs headless on a relay of the
// viewer's broker version, broadcasting with the test capture control in the capture control's
// place; the options the viewer writes reach the program's stored settings, and the broadcast is
// served again after the program restarted its control with them.
TEST(ViewerProgramTest, AdminOptionsReachTheBroadcastingCaptureServer) {
  ZPRKernel::InitThreads();
  // The test capture control under the capture control's class, broadcasting; the child
  // processes share this test's registry.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}\\InprocServer32",
                           KEY_WRITE, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetString(key, "", TEST_CAPTURE_CONTROL_PATH), ERROR_SUCCESS);
  EXPECT_EQ(RegSetString(key, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
  RegCloseKey(key);
  setenv("TARVO_TEST_CAPTURE_BROADCAST", "1", 1);

  std::unique_ptr<ChildProcess> web;
  const uint16_t webPort = StartWebProgram(web, FAKEWEB_PROGRAM, Scratch("fakeweb.out"));
  ASSERT_NE(webPort, 0) << (web ? web->Output() : "");
  const AppProfile server("TARVO Sight Lite 1.0", "Tarvo Sight Lite");
  server.WriteString("Settings", "WebHost", "127.0.0.1");
  server.WriteInt("Settings", "WebPort", webPort);
  server.WriteString("Settings", "AdminPassword", "adm");
  // The program's own relay serves the channel; one that cannot listen on its pair (another
  // socket took a port) fails its login and ends, and the program starts again on another pair.
  std::unique_ptr<ChildProcess> zprlite;
  const uint16_t port = ZPRRelay::Testing::StartOnFreePortPair([&](uint16_t pair) {
    server.WriteInt("Settings", "LocalServerPort", pair);
    server.WriteInt("Settings", "LoginServerPortDefault", pair);
    server.WriteInt("Settings", "PublicServerPortDefault", pair);
    zprlite.reset();
    zprlite = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZPRLITE_PROGRAM, "--broker-version", kViewerBrokerVersion, "--login",
                                 "alice", "pw", "--start"},
        Scratch("zprlite.out"));
    const uint64_t end = platform::NowMs() + 30000;
    while (zprlite->Wait(0) == -1 && platform::NowMs() < end)
      if (ZPRRelay::Testing::ServedViewer(pair, "alice", 500)) return true;
    return false;
  });
  ASSERT_NE(port, 0) << (zprlite ? zprlite->Output() : "");

  // A scripted user of an earlier test that stalled left its quit message in this thread's
  // queue; it would end the options dialog at once.
  MSG left;
  while (PeekMessage(&left, nullptr, 0, 0, PM_REMOVE)) {
  }
  ScriptedUser user(RealClock());
  ConnectionSettings& settings = AdminLogin("alice", "adm");
  CopyBounded(settings.address, sizeof settings.address, ("127.0.0.1:" + std::to_string(port)).c_str());
  std::string shownFps;
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    shownFps = GetDlgItemString(dialog, IDC_FPS);
    CheckDlgButton(dialog, IDC_COLOR, BST_UNCHECKED);
    SetDlgItemText(dialog, IDC_FPS, "7.5");
    SetDlgItemText(dialog, IDC_BANDWIDTH, "30000");
    user.ClickControl(dialog, IDOK);
  });
  EXPECT_EQ(EditChannelOptions(nullptr), IDOK) << shownFps;
  ASSERT_TRUE(user.MessageBoxes().empty()) << user.MessageBoxes().front().text;
  EXPECT_EQ(shownFps, "3.00") << "the dialog shows the program's own frame rate";

  bool stored = false;
  for (int i = 0; i < 200 && !stored; ++i) {
    stored = server.GetString("Settings", "FPS", "") == "7.5" &&
             server.GetInt("Settings", "Bandwidth", 0) == 30000 &&
             server.GetInt("Settings", "UseColor", 1) == 0;
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stored) << server.GetString("Settings", "FPS", "") << " " << zprlite->Output();
  EXPECT_TRUE(ZPRRelay::Testing::ServedViewer(port, "alice", 30000)) << "the broadcast goes on";
  unsetenv("TARVO_TEST_CAPTURE_BROADCAST");
}

}  // namespace
}  // namespace DeskViewer
