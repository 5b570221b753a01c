// The capture side to a stream server on loopback: the connect packet announces the streams, and
// the frames follow in packets of at most one video and one audio frame, each with its stream id
// and a time stamp that runs forward.
#include <gtest/gtest.h>

#include "tests/fakes/FakeStreamServer.h"
#include "transport/Packet/FrameItem.h"
#include "transport/Uploader/testing/SyntheticCaptureWindow.h"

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

TEST(CaptureToStreamServerTest, ConnectPacketThenFramesWithStreamIdsAndTimes) {
  Fakes::FakeStreamServer server;
  CSyntheticCaptureWindow::Settings settings;
  Capture::MediaTypeEntry type;
  type.FrameRate = 20.0f;
  type.BitRate = 100000;
  type.SizeX = 64;
  type.SizeY = 48;
  type.VCT = 9;
  type.ACT = 2;
  settings.profile.MediaTypes.push_back(type);
  settings.options = "b=\"100000\"";
  settings.uploaderKind = kUploadRawHttp;
  {
    CSyntheticCaptureWindow capture(settings);
    ASSERT_EQ(capture.Connect(server.Url().c_str(), "camera", "secret", "news"), 1);
    ASSERT_TRUE(server.WaitForClients(1, kWaitMs));
    ASSERT_TRUE(server.WaitForPackets(0, 12, kWaitMs));
  }
  const Fakes::StreamClient client = server.Clients().at(0);
  EXPECT_EQ(client.itemTypes, std::vector<int>{kItemStreamsProtocol});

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

}  // namespace
}  // namespace Transport
