// The viewer program end to end, as a user starts it from the command line: the local web pages,
// the relay and a capturer each in a process of their own, and the viewer's window (headless)
// playing the channel: numbered pictures in the video view, the rates in the status strip, the
// tone on the sound device. A screenshot of the window is kept in the test's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "codecs/MediaStreams/testing/SyntheticSource.h"
#include "deskviewer/App/ConnectDialog.h"
#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "deskviewer/tests/ChildProcess.h"
#include "kernel/base/Thread.h"
#include "platform/audio/WaveAudio.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/ScriptedUser.h"
#include "platform/ui/Ui.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace DeskViewer {
namespace {

using namespace platform;
using testing_support::ChildProcess;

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
  const uint16_t mediaPort = ZPRRelay::testing_support::FreePortPair();
  ASSERT_NE(mediaPort, 0);
  const std::string address = "127.0.0.1:" + std::to_string(mediaPort);
  ChildProcess relay({ZPRRELAY_PROGRAM, std::to_string(mediaPort), "--web", "127.0.0.1:1"}, Scratch("relay.out"));
  ASSERT_TRUE(relay.WaitForOutput("zprrelay: media sessions", 10000)) << relay.Output();
  ChildProcess capture({VIEWERCAPTURE_PROGRAM, address, "livecam", "adm", "--fps", "10", "--seconds", "30"},
                       Scratch("capture.out"));
  ASSERT_TRUE(ZPRRelay::testing_support::ServedViewer(mediaPort, "livecam", 30000)) << capture.Output();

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
  EXPECT_GE(Codecs::SyntheticPictureSource::ReadNumber(rgb.data(), shown->Width(), shown->Height(),
                                                        shown->Width() * 3, false),
            0)
      << "the view shows a numbered picture";
  EXPECT_TRUE(SaveWindowScreenshot(main, Scratch("window.png")));
  EXPECT_TRUE(user.MessageBoxes().empty()) << user.MessageBoxes().front().text;

  user.ChooseMenuItem(main, IDM_DISCONNECT);
  ASSERT_EQ(user.MessageBoxes().size(), 1u);
  EXPECT_EQ(user.MessageBoxes()[0].text, "Connection interrupted.");
  DestroyWindow(main);
  SetTheViewer(nullptr);
  SetWaveOutDeviceName(previousDevice);

  const std::vector<uint8_t> pcm = testing_support::ReadWavPcm(sound);
  ASSERT_GE(pcm.size(), 16000u) << "less than a second of sound";
  const std::vector<uint8_t> middle(pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() / 4),
                                    pcm.begin() + static_cast<std::ptrdiff_t>(pcm.size() * 3 / 4));
  EXPECT_GT(testing_support::ToneShare(middle, 440.0), 0.5);
}

}  // namespace
}  // namespace DeskViewer
