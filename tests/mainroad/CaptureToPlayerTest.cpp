// The capture engine to the player side over the relay server on loopback, the relay running in
// this process with its broker and channel objects as in the capture-server program. The engine
// builds its capture graph over the synthetic camera and microphone, its renderers hand pictures
// and sound to the media streams, the uploader sends them to the relay and a loader decodes them:
// the camera's numbered pictures arrive in order and its tone arrives as sound. The relay carries
// the capture side's stamps to every viewer (a raw viewer reads them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Window/testing/HeadlessCaptureHost.h"
#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/mainroad/PictureOrder.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

using namespace Capture::Testing;
using namespace Transport::Testing;

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 10000;
constexpr int kWidth = 160;
constexpr int kHeight = 120;

uint32_t LoadBigEndian32(const std::string& bytes) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8) | static_cast<uint8_t>(bytes[3]);
}

std::unique_ptr<CFramePacket> ViewerPacket(const char* user, const char* password, const char* channel) {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  packet->AddItem(new CTextPairItem(user, password, nullptr, 0));
  packet->AddItem(new CStreamsProtocolItem(channel, ""));
  return packet;
}

using ZPRRelay::Testing::RelayClient;
using ZPRRelay::Testing::ServedViewer;
using ZPRRelay::Testing::TestRelay;

constexpr char kChannel[] = "news";
constexpr char kAdminPassword[] = "adm";

// The relay announces wavelet pictures of 160 x 120 and speech codec B sound to its viewers, so
// the capture side sends exactly those, from the relay session (kind 4).
std::string RelayOptions(const std::string& address) {
  return "fixmedia=\"y\" stype=\"4\" a=\"" + address + "\" ch=\"" + kChannel +
         "\" user=\"camera\" password=\"" + kAdminPassword + "\" channel=\"" + kChannel +
         "\" video=\"9\" audio=\"1\" width=\"160\" height=\"120\" fps=\"10\" bandwidth=\"120000\" "
         "b=\"200000\"";
}

TEST(CaptureToPlayerTest, PicturesAndSoundTravelFromTheCaptureGraphThroughTheRelay) {
  ASSERT_TRUE(platform::SUCCEEDED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED)));
  TestRelay relay;
  ASSERT_TRUE(relay.Running());
  RelayClient owner(relay.BrokerAddress());
  ASSERT_FALSE(owner.CreateChannel(kChannel, kAdminPassword).empty());
  const std::string address = "127.0.0.1:" + std::to_string(relay.MediaPort());

  CRecordingPlayerSite site;
  {
    Capture::Testing::HeadlessCaptureHost capture;
    capture->SetSettleWait(0);
    capture->SetParams(RelayOptions(address).c_str());
    capture->Start();
    ASSERT_TRUE(capture->Online());
    ASSERT_TRUE(capture->GraphRunning());
    ASSERT_NE(capture->MediaStreams(), nullptr);
    ASSERT_EQ(capture->MediaStreams()->GetCount(), 2);
    std::unique_ptr<ZPRRelay::Testing::MediaClient> watcher;
    ASSERT_TRUE(capture.PumpUntil(
        [&] {
          if (!watcher) watcher = ServedViewer(relay.MediaPort(), kChannel, 50);
          return watcher != nullptr;
        },
        kWaitMs));

    CLoader player(&site, kModeZprSource);
    player.SetSoundOutput(0);
    site.SetLoader(&player);
    ASSERT_EQ(player.CreateThread(), 1);
    ASSERT_EQ(player.Start(), 1);
    ASSERT_EQ(player.SetSrc(address.c_str(), 1, ViewerPacket("viewer", "", kChannel), 0), 1);
    ASSERT_TRUE(
        capture.PumpUntil([&] { return site.Pictures().size() >= 12 && site.Sounds().size() >= 4; }, kWaitMs))
        << site.Pictures().size() << " pictures, " << site.Sounds().size() << " sounds; "
        << capture->StatusText();
    EXPECT_NE(capture->StatusText().find("Bitrate: "), std::string::npos) << "the upload rate is shown";

    // Every sound frame queued from here on reaches the player, also one that shares its packet
    // with a picture.
    const int queuedBefore = capture->SoundFramesQueued();
    const size_t heardBefore = site.Sounds().size();
    ASSERT_TRUE(capture.PumpUntil([&] { return capture->SoundFramesQueued() >= queuedBefore + 8; }, kWaitMs));
    const size_t queued = static_cast<size_t>(capture->SoundFramesQueued() - queuedBefore);
    EXPECT_TRUE(capture.PumpUntil([&] { return site.Sounds().size() >= heardBefore + queued; }, kWaitMs))
        << site.Sounds().size() - heardBefore << " of " << queued << " sound frames heard";
    site.SetLoader(nullptr);

    // The stamps the relay carried, pictures and sound on one clock, run forward.
    uint32_t lastStamp = 0;
    for (int i = 0; i < 12; ++i) {
      const std::string frame = watcher->ReadFrame();
      ASSERT_GT(frame.size(), 4u) << "frame " << i;
      const uint32_t stamp = LoadBigEndian32(frame);
      EXPECT_GE(stamp, lastStamp) << "frame " << i;
      lastStamp = stamp;
    }
  }

  // The white row moves on by one or a few rows a picture, always the same way round.
  const auto pictures = site.Pictures();
  std::vector<int> rows;
  for (const auto& picture : pictures) {
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(std::abs(picture.height), kHeight);
    rows.push_back(::Testing::BrightestRow(picture));
  }
  EXPECT_TRUE(::Testing::PicturesInOrder(rows, kHeight, 8)) << testing::PrintToString(rows);

  // The decoded tone is sound, not silence.
  for (const auto& pcm : site.Sounds()) {
    ASSERT_EQ(pcm.size() % 2, 0u);
    EXPECT_GT(::Testing::SoundPeak(pcm), 500);
  }
  Capture::CMediaSources::Deinit();
  platform::CoUninitialize();
}

}  // namespace
}  // namespace Transport
