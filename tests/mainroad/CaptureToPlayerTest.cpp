// The capture side to the player side over the relay server on loopback, the relay running in
// this process with its broker and channel objects as in the capture-server program: the
// synthetic camera's pictures arrive decoded and in order, and the synthetic microphone's sound
// arrives decoded. The capture side stamps every frame with its time since the connect; the
// relay carries the stamps to every viewer (a raw viewer reads them), and the player's session
// hands its frames on without them (time 0).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "codecs/MediaStreams/testing/SyntheticSource.h"
#include "platform/core/Clock.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Uploader/testing/SyntheticCaptureWindow.h"

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 10000;

uint32_t LoadBigEndian32(const std::string& bytes) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 8) | static_cast<uint8_t>(bytes[3]);
}

// The relay announces wavelet pictures of 160 x 120 and speech codec B sound to its viewers, so
// the capture side sends exactly those.
CSyntheticCaptureWindow::Settings RelaySettings() {
  CSyntheticCaptureWindow::Settings settings =
      CSyntheticCaptureWindow::Settings::Wavelet(160, 120, 10.0f, 120000, 1, kUploadZprSource);
  settings.options = "b=\"200000\"";
  settings.cameraWidth = 320;
  settings.cameraHeight = 240;
  return settings;
}

std::unique_ptr<CFramePacket> ViewerPacket(const char* user, const char* password, const char* channel) {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  packet->AddItem(new CTextPairItem(user, password, nullptr, 0));
  packet->AddItem(new CStreamsProtocolItem(channel, ""));
  return packet;
}

using ZPRRelay::testing_support::MediaClient;
using ZPRRelay::testing_support::RelayClient;
using ZPRRelay::testing_support::ServedViewer;
using ZPRRelay::testing_support::TestRelay;

constexpr char kChannel[] = "news";
constexpr char kAdminPassword[] = "adm";

TEST(CaptureToPlayerTest, PicturesAndSoundTravelThroughTheRelay) {
  TestRelay relay;
  ASSERT_TRUE(relay.Running());
  RelayClient owner(relay.BrokerAddress());
  ASSERT_FALSE(owner.CreateChannel(kChannel, kAdminPassword).empty());
  const std::string address = "127.0.0.1:" + std::to_string(relay.MediaPort());

  CSyntheticCaptureWindow capture(RelaySettings());
  ASSERT_EQ(capture.Streams().GetCount(), 2);
  ASSERT_EQ(capture.Connect(address.c_str(), "camera", kAdminPassword, kChannel), 1);
  auto watcher = ServedViewer(relay.MediaPort(), kChannel, kWaitMs);
  ASSERT_TRUE(watcher);

  CRecordingPlayerSite site;
  CLoader player(&site, kModeZprSource);
  player.SetSoundOutput(0);
  site.SetLoader(&player);
  ASSERT_EQ(player.CreateThread(), 1);
  ASSERT_EQ(player.Start(), 1);
  ASSERT_EQ(player.SetSrc(address.c_str(), 1, ViewerPacket("viewer", "", kChannel), 0), 1);
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs)) << player.GetErrorText();
  ASSERT_TRUE(site.WaitForPictures(8, kWaitMs)) << site.Pictures().size() << " pictures";
  ASSERT_TRUE(site.WaitForSounds(2, kWaitMs)) << site.Sounds().size() << " sounds";

  // Every sound frame queued from here on reaches the player, also one that shares its packet
  // with a picture. Frames already on their way when counting starts only add to what is heard.
  const int queuedBefore = capture.SoundsQueued();
  const size_t heardBefore = site.Sounds().size();
  const uint64_t end = platform::NowMs() + kWaitMs;
  while (capture.SoundsQueued() < queuedBefore + 4 && platform::NowMs() < end) platform::SleepMs(10);
  const int queued = capture.SoundsQueued() - queuedBefore;
  ASSERT_GE(queued, 4);
  EXPECT_TRUE(site.WaitForSounds(heardBefore + static_cast<size_t>(queued), kWaitMs))
      << site.Sounds().size() - heardBefore << " of " << queued << " sound frames heard";
  site.SetLoader(nullptr);

  // The stamps the relay carried, pictures and sound on one clock, run forward from the connect
  // and span the time the frames were captured over.
  uint32_t lastStamp = 0;
  uint32_t firstStamp = 0;
  for (int i = 0; i < 12; ++i) {
    const std::string frame = watcher->ReadFrame();
    ASSERT_GT(frame.size(), 4u) << "frame " << i;
    const uint32_t stamp = LoadBigEndian32(frame);
    if (i == 0) firstStamp = stamp;
    EXPECT_GE(stamp, lastStamp) << "frame " << i;
    lastStamp = stamp;
  }
  EXPECT_GT(firstStamp, 0u);
  EXPECT_GE(lastStamp - firstStamp, 300u);

  const auto pictures = site.Pictures();
  int lastNumber = -1;
  for (const auto& picture : pictures) {
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(picture.height, 120);
    EXPECT_EQ(picture.time, 0);
    const int number = Codecs::SyntheticPictureSource::ReadNumber(picture.bits.data(), 160, 120,
                                                                  static_cast<int>(picture.bits.size()) / 120, true);
    ASSERT_GE(number, 0) << "picture at " << picture.time << " is not readable";
    if (lastNumber >= 0) {
      const int step = (number - lastNumber + 16) % 16;
      EXPECT_TRUE(step >= 1 && step <= 8) << lastNumber << " then " << number;
    }
    lastNumber = number;
  }

  // The decoded tone is sound, not silence.
  const auto sounds = site.Sounds();
  for (const auto& pcm : sounds) {
    ASSERT_EQ(pcm.size() % 2, 0u);
    int peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
      int16_t sample = 0;
      std::memcpy(&sample, &pcm[i], 2);
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 500);
  }
}

}  // namespace
}  // namespace Transport
