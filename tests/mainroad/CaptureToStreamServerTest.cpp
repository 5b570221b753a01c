// The capture engine to a stream server on loopback: the connect packet announces the streams, and
// the frames follow in packets of at most one video and one audio frame, each with its stream id
// and a time stamp that runs forward. A player of the stream server decodes what the capture side
// sent: its pictures, with their stamps, and its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Window/testing/HeadlessCaptureHost.h"
#include "platform/com/Runtime.h"
#include "tests/fakes/FakeStreamServer.h"
#include "tests/mainroad/PictureOrder.h"
#include "transport/Loader/Loader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/FrameItem.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

using namespace Capture::Testing;
using namespace Transport::Testing;

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 10000;

uint32_t Load32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 8) | static_cast<uint8_t>(b[at + 3]);
}

struct SentItem {
  int type;
  std::string payload;
};

// Splits one packet as written by a capture side: count, then type (2), length (4), payload.
std::vector<SentItem> Items(const std::string& packet) {
  std::vector<SentItem> items;
  size_t at = 1;
  for (int i = 0; i < static_cast<uint8_t>(packet[0]) && at + 6 <= packet.size(); ++i) {
    const int type = (static_cast<uint8_t>(packet[at]) << 8) | static_cast<uint8_t>(packet[at + 1]);
    const uint32_t length = Load32(packet, at + 2);
    items.push_back({type, packet.substr(at + 6, length)});
    at += 6 + length;
  }
  return items;
}

// The capture engine over the synthetic camera and microphone sends to the stream server through
// a raw HTTP session (kind 0): its address names the owner and channel, and its connect packet
// carries the streams, the sealed login and the sealed buffer item.
TEST(CaptureToStreamServerTest, ConnectPacketThenFramesWithStreamIdsAndTimes) {
  ASSERT_TRUE(platform::SUCCEEDED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED)));
  Fakes::FakeStreamServer server;
  std::string address;
  {
    Capture::Testing::HeadlessCaptureHost capture;
    capture->SetSettleWait(0);
    capture->SetParams(("fixmedia=\"y\" stype=\"0\" a=\"" + server.Url() +
                        "\" ch=\"news\" u=\"camera\" p=\"secret\" video=\"9\" audio=\"2\" width=\"64\" "
                        "height=\"48\" fps=\"20\" bandwidth=\"100000\" b=\"100000\"")
                           .c_str());
    capture->Start();
    ASSERT_TRUE(capture->Online());
    ASSERT_TRUE(capture.PumpUntil([&] { return server.WaitForPackets(0, 12, 10); }, kWaitMs));
    address = capture->SessionAddress();
  }
  Capture::CMediaSources::Deinit();
  platform::CoUninitialize();
  const Fakes::StreamClient client = server.Clients().at(0);
  EXPECT_EQ(client.itemTypes, (std::vector<int>{kItemStreamsProtocol, kItemTextPair, kItemBuffer}));
  EXPECT_EQ(address, server.Url() + "/?own=camera&ch=news");
  EXPECT_TRUE(client.loginUnsealed);
  EXPECT_EQ(client.user, "camera");
  EXPECT_EQ(client.password, "secret");

  int videos = 0;
  int sounds = 0;
  uint32_t lastTime = 0;
  for (const std::string& packet : client.packets) {
    int videoInPacket = 0;
    int audioInPacket = 0;
    for (const SentItem& item : Items(packet)) {
      if (item.type != kItemVideoFrame && item.type != kItemAudioFrame) continue;
      // Written by a capture side: stream id, key flag, time, then the frame.
      ASSERT_GT(item.payload.size(), 6u);
      const bool video = item.type == kItemVideoFrame;
      EXPECT_EQ(static_cast<uint8_t>(item.payload[0]), video ? 0 : 1);
      const uint32_t time = Load32(item.payload, 2);
      EXPECT_GE(time, lastTime);
      lastTime = time;
      (video ? videoInPacket : audioInPacket)++;
    }
    EXPECT_LE(videoInPacket, 1);
    EXPECT_LE(audioInPacket, 1);
    videos += videoInPacket;
    sounds += audioInPacket;
  }
  EXPECT_GT(videos, 0);
  EXPECT_GT(sounds, 0);
}

// The bytes of one packet of format items, as a stream server announces a stream to its players.
std::string FormatPacket(int videoType, int width, int height, int audioType) {
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CVideoFormatItem(static_cast<uint16_t>(videoType), static_cast<uint16_t>(width),
                                      static_cast<uint16_t>(height), nullptr, 0, 0, 100000));
  packet.AddItem(new CAudioFormatItem(static_cast<uint16_t>(audioType), 1));
  std::string bytes(static_cast<size_t>(packet.GetSize()), '\0');
  int written = 0;
  packet.Write(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &written);
  return bytes;
}

// Wavelet pictures travel as the capture engine's encoder writes them, whatever carries them: a
// player of the stream server reads the same words and shows the camera's numbered pictures in
// order, each with the time the capture side stamped on it, and plays the PCM sound as it was sent.
TEST(CaptureToStreamServerTest, PlayerDecodesTheCaptureSidesPicturesAndSound) {
  constexpr int kWidth = 160;
  constexpr int kHeight = 120;
  ASSERT_TRUE(platform::SUCCEEDED(platform::CoInitializeEx(nullptr, platform::COINIT_MULTITHREADED)));
  Fakes::FakeStreamServer recorder;
  {
    Capture::Testing::HeadlessCaptureHost capture;
    capture->SetSettleWait(0);
    capture->SetParams(("fixmedia=\"y\" stype=\"0\" a=\"" + recorder.Url() +
                        "\" ch=\"news\" u=\"camera\" p=\"secret\" video=\"9\" audio=\"2\" width=\"160\" "
                        "height=\"120\" fps=\"10\" bandwidth=\"200000\" b=\"200000\"")
                           .c_str());
    capture->Start();
    ASSERT_TRUE(capture->Online());
    ASSERT_TRUE(capture.PumpUntil([&] { return recorder.WaitForPackets(0, 24, 10); }, kWaitMs));
  }
  Capture::CMediaSources::Deinit();
  platform::CoUninitialize();

  // The stream server hands the frames on to its players without the stream ids.
  std::vector<std::string> served = {FormatPacket(9, kWidth, kHeight, 2)};
  std::vector<uint32_t> videoTimes;
  std::vector<std::string> sentSounds;
  const Fakes::StreamClient sender = recorder.Clients().at(0);
  for (const std::string& packet : sender.packets) {
    for (const SentItem& item : Items(packet)) {
      if (item.type != kItemVideoFrame && item.type != kItemAudioFrame) continue;
      const uint32_t time = Load32(item.payload, 2);
      if (item.type == kItemVideoFrame) videoTimes.push_back(time);
      if (item.type == kItemAudioFrame) sentSounds.push_back(item.payload.substr(6));
      served.push_back(
          Fakes::ServerFramePacket(item.type, time, item.payload.substr(6), item.payload[1] != 0));
    }
  }

  // Played as it comes, and through a buffer of one second.
  for (const uint32_t bufferTime : {0u, 1000u}) {
    SCOPED_TRACE(bufferTime);
    Fakes::FakeStreamServer server;
    for (const std::string& packet : served) server.QueueForViewers(packet);
    server.CloseAfterQueued();
    CRecordingPlayerSite site;
    CLoader player(&site, kModeHttpStream);
    player.SetSoundOutput(0);
    site.SetLoader(&player);
    ASSERT_EQ(player.CreateThread(), 1);
    ASSERT_EQ(player.Start(), 1);
    auto connect = std::make_unique<CFramePacket>(kNetworkVersion);
    connect->AddItem(new CTextPairItem("viewer", "pw", nullptr, 0));
    connect->AddItem(new CBufferItem(1, nullptr, 0, nullptr, 0));
    connect->AddItem(new CStreamsProtocolItem("news", ""));
    ASSERT_EQ(player.SetSrc(server.Url().c_str(), 1, std::move(connect), bufferTime), 1);
    ASSERT_TRUE(site.WaitForEvent("OnDisconnected", kWaitMs)) << player.GetErrorText();
    EXPECT_EQ(player.GetErrorText(), "End of stream.");
    site.SetLoader(nullptr);
    const auto events = site.Events();
    EXPECT_EQ(std::find(events.begin(), events.end(), "OnBuffering(100)") != events.end(), bufferTime != 0);

    const auto pictures = site.Pictures();
    ASSERT_GE(pictures.size(), 6u);
    int64_t lastTime = -1;
    std::vector<int> rows;
    for (const auto& picture : pictures) {
      EXPECT_NE(std::find(videoTimes.begin(), videoTimes.end(), static_cast<uint32_t>(picture.time)),
                videoTimes.end());
      EXPECT_GT(picture.time, lastTime);
      lastTime = picture.time;
      ASSERT_EQ(picture.width, kWidth);
      ASSERT_EQ(std::abs(picture.height), kHeight);
      rows.push_back(::Testing::BrightestRow(picture));
    }
    EXPECT_TRUE(::Testing::PicturesInOrder(rows, kHeight, 8)) << testing::PrintToString(rows);
    // PCM plays as the capture side sent it, block after block.
    const auto sounds = site.Sounds();
    ASSERT_FALSE(sounds.empty());
    size_t next = 0;
    for (const auto& pcm : sounds) {
      const std::string played(pcm.begin(), pcm.end());
      while (next < sentSounds.size() && sentSounds[next] != played) ++next;
      ASSERT_LT(next, sentSounds.size()) << "a sound block that the capture side did not send";
      ++next;
    }
  }
}

}  // namespace
}  // namespace Transport
