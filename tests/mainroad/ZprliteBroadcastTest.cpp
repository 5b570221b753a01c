// The live main road as a person runs it: the capture-server program, headless under a scripted
// user, creates the capture control from the registered browser library, and Start broadcasts
// the synthetic camera and microphone through the program's own relay; a loader viewer decodes
// the numbered pictures in order, and the tone as sound.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Capture/Graph/MediaSources.h"
#include "tests/mainroad/PictureOrder.h"
#include "transport/Loader/Loader.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "zprlite/App/tests/ProgramFixture.h"
#include "zprlite/Settings/Settings.h"

namespace ZPRLite::Testing {
namespace {

constexpr uint32_t kWaitMs = 20000;
constexpr int kHeight = 120;
constexpr int kPictures = 8;
constexpr int kStartId = 1005;

class ZprliteBroadcastTest : public ProgramTestOn<false> {
 protected:
  void SetUp() override {
    setenv("TARVO_CAPTURE_DEVICES", "synthetic", 1);
    ProgramTestOn::SetUp();
    if (HasFatalFailure()) return;
    // The browser library takes the capture control's class over from the stand-in.
    ASSERT_EQ(m_library.Load(TARVOXIE_PATH), DynamicLibrary::kLoaded) << m_library.Error();
    auto registerServer =
        reinterpret_cast<DllRegisterServerFunction>(m_library.Symbol(kDllRegisterServerName));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    // A channel with sound, at a rate that carries several pictures a second.
    TheSettings().SetUseAudio(1);
    TheSettings().SetBandwidth(120000);
    TheSettings().SetFPS("10.0");
    m_dlg = std::make_unique<CDlg>();
    m_dlg->m_nStopSettleMs = 0;
    ASSERT_TRUE(m_dlg->Create(kMainDialogId));
    m_dlg->ShowWindow(SW_SHOW);
    m_user.Pump();
  }
  void TearDown() override {
    if (m_dlg) m_dlg->DestroyWindow();
    m_dlg.reset();
    ProgramTestOn::TearDown();
    Capture::CMediaSources::Deinit();
    unsetenv("TARVO_CAPTURE_DEVICES");
  }

  DynamicLibrary m_library;
  std::unique_ptr<CDlg> m_dlg;
};

std::unique_ptr<Transport::CFramePacket> ViewerPacket(const char* channel) {
  auto packet = std::make_unique<Transport::CFramePacket>(Transport::kNetworkVersion);
  packet->AddItem(new Transport::CTextPairItem("viewer", "", nullptr, 0));
  packet->AddItem(new Transport::CStreamsProtocolItem(channel, ""));
  return packet;
}

TEST_F(ZprliteBroadcastTest, StartBroadcastsTheSyntheticCameraAndMicrophoneToALoaderViewer) {
  ComPtr<Fakes::ITestCaptureControl> standIn;
  ASSERT_EQ(m_dlg->m_wndCapture.QueryControl(&standIn), E_NOINTERFACE) << "the real control is hosted";
  m_user.ClickControl(m_dlg->m_hWnd, kStartId);
  ASSERT_TRUE(PumpUntil([&] { return m_dlg->m_bSending == 1; }, kWaitMs)) << m_dlg->StatusText(0);

  Transport::Testing::CRecordingPlayerSite site;
  Transport::CLoader player(&site, Transport::kModeZprSource);
  player.SetSoundOutput(0);
  site.SetLoader(&player);
  ASSERT_EQ(player.CreateThread(), 1);
  ASSERT_EQ(player.Start(), 1);
  const std::string address = "127.0.0.1:" + std::to_string(m_nPort);
  ASSERT_EQ(player.SetSrc(address.c_str(), 1, ViewerPacket("alice"), 0), 1);
  // A viewer that came while the program was still settling its channel is let go: it comes again.
  size_t seenEvents = 0;
  const bool received = PumpUntil(
      [&] {
        const std::vector<std::string> events = site.Events();
        if (events.size() > seenEvents && events.back() == "OnDisconnected" && site.Pictures().empty())
          player.SetSrc(address.c_str(), 1, ViewerPacket("alice"), 0);
        seenEvents = events.size();
        return site.Pictures().size() >= static_cast<size_t>(kPictures) && !site.Sounds().empty();
      },
      kWaitMs);
  site.SetLoader(nullptr);
  ASSERT_TRUE(received) << site.Pictures().size() << " pictures, " << site.Sounds().size() << " sounds; "
                        << testing::PrintToString(site.Events()) << "; " << m_dlg->StatusText(0);

  std::vector<int> rows;
  for (const auto& picture : site.Pictures()) {
    ASSERT_EQ(std::abs(picture.height), kHeight);
    rows.push_back(::Testing::BrightestRow(picture));
  }
  // The program's channel rate drops camera pictures between the ones it sends: the white row
  // moves on by up to a quarter of the picture a time, always the same way round.
  EXPECT_TRUE(::Testing::PicturesInOrder(rows, kHeight, kHeight / 4)) << testing::PrintToString(rows);
  for (const auto& pcm : site.Sounds()) EXPECT_GT(::Testing::SoundPeak(pcm), 500);

  m_user.ClickControl(m_dlg->m_hWnd, kStartId);
  EXPECT_TRUE(PumpUntil([&] { return m_dlg->m_bSending == 0; }, kWaitMs));
}

}  // namespace
}  // namespace ZPRLite::Testing
