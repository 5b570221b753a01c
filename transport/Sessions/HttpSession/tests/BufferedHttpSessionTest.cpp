// The buffered stream server session against the fake stream server: filling the buffer with
// its percentages, pacing, the end of a stream, seeking and oversized frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "tests/fakes/FakeStreamServer.h"
#include "tests/fakes/RecordingPlayerSite.h"
#include "tests/fakes/SessionTestSupport.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/HttpSession/BufferedHttpSession.h"

using namespace Transport;

namespace {

CFramePacket* ViewerConnectPacket() {
  auto* packet = new CFramePacket(kNetworkVersion);
  packet->AddItem(new CTextPairItem("viewer", "pw", nullptr, 0));
  packet->AddItem(new CBufferItem(1, nullptr, 0, nullptr, 0));
  packet->AddItem(new CStreamsProtocolItem("news", "ref"));
  return packet;
}

// A packet of one video format item: no frame item, so its time is 0.
std::string FormatPacket() {
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CVideoFormatItem(9, 160, 120, nullptr, 0, 0, 56000));
  std::string bytes(static_cast<size_t>(packet.GetSize()), '\0');
  int written = 0;
  packet.Write(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &written);
  return bytes;
}

uint32_t TimeOf(const CFramePacket& packet) { return static_cast<uint32_t>(packet.GetTime()); }

class BufferedHttpSessionTest : public testing::Test {
 protected:
  std::unique_ptr<CBufferedHttpSession> Open(uint32_t bufferMs) {
    auto session = std::make_unique<CBufferedHttpSession>(&site_, 0, server_.Url().c_str(), stop_,
                                                          ViewerConnectPacket(), bufferMs);
    EXPECT_TRUE(session->IsConnected()) << session->GetError().GetText();
    return session;
  }
  // The next packet that is not an empty stand-in, or null with the result.
  std::unique_ptr<CFramePacket> Next(CBufferedHttpSession& session, int* result = nullptr) {
    for (int i = 0; i < 2000; ++i) {
      std::unique_ptr<CFramePacket> packet;
      const int r = session.GetFrame(packet, stop_.get());
      if (result) *result = r;
      if (r != 0) return nullptr;
      if (packet->GetCount() > 0) return packet;
      platform::SleepMs(1);
    }
    return nullptr;
  }
  Fakes::FakeStreamServer server_;
  Fakes::RecordingPlayerSite site_;
  std::shared_ptr<platform::Event> stop_ = std::make_shared<platform::Event>();
};

TEST_F(BufferedHttpSessionTest, FillsToTheBufferTimeReportingRisingPercentages) {
  for (uint32_t t = 1000; t <= 6000; t += 200)
    server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, t, "frame"));
  auto session = Open(3000);
  auto first = Next(*session);
  ASSERT_TRUE(first);
  EXPECT_EQ(TimeOf(*first), 1000u);
  // One 0 as the filling starts, then one per frame up to the first at 4000 or later.
  EXPECT_EQ(site_.Buffering(),
            (std::vector<int>{0, 0, 6, 13, 20, 26, 33, 40, 46, 53, 60, 66, 73, 80, 86, 93, 100}));
  uint64_t furthest = 0, duration = 0, position = 0;
  EXPECT_EQ(session->GetTimes(furthest, duration, position), 0);
  EXPECT_EQ(position, 1200u);  // the frame next in line
  EXPECT_GE(furthest, 4000u);
  EXPECT_LE(furthest, 4200u);
}

TEST_F(BufferedHttpSessionTest, ShortBuffersCountAsTheMinimum) {
  server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, 1000, "frame"));
  for (uint32_t asked : {0u, 100u, 499u}) {
    CBufferedHttpSession session(&site_, 0, server_.Url().c_str(), stop_, ViewerConnectPacket(), asked);
    EXPECT_EQ(session.GetBufferTime(), kMinBufferTimeMs);
  }
}

TEST_F(BufferedHttpSessionTest, AStreamEndingWhileFillingPlaysOutPacedThenEnds) {
  server_.QueueForViewers(FormatPacket());
  for (uint32_t t = 1000; t <= 1300; t += 20)
    server_.QueueForViewers(Fakes::ServerFramePacket(kItemAudioFrame, t, "sound"));
  server_.CloseAfterQueued();
  auto session = Open(2000);
  // The format packet has time 0: out at once, without starting the pacing.
  auto format = Next(*session);
  ASSERT_TRUE(format);
  EXPECT_EQ(format->GetItem(0)->GetType(), kItemVideoFormat);
  std::vector<uint32_t> times;
  uint64_t firstAt = 0;
  int result = 0;
  while (auto packet = Next(*session, &result)) {
    if (times.empty()) firstAt = platform::NowMs();
    times.push_back(TimeOf(*packet));
  }
  const uint64_t spent = platform::NowMs() - firstAt;
  EXPECT_EQ(result, -3);
  EXPECT_EQ(session->GetError().GetCode(), 1);
  ASSERT_EQ(times.size(), 16u);
  EXPECT_EQ(times.front(), 1000u);
  EXPECT_EQ(times.back(), 1300u);
  // Handed out in step with their time stamps: 300 ms from the first to the last.
  EXPECT_GE(spent, 280u);
  EXPECT_LT(spent, 2000u);
  EXPECT_EQ(site_.Buffering().front(), 0);
}

TEST_F(BufferedHttpSessionTest, TimeStampsThatJumpFarAheadRestartThePacing) {
  // A minute ahead, then near the end of the 32-bit stamps (49 days): each jump is handed out at
  // once and paces the frames after it. A jump waited for outlasts the test's wait for the stream,
  // which then stops the session.
  constexpr uint32_t kStreamWaitMs = 20000;
  constexpr uint32_t kJumpMs = 3 * kStreamWaitMs;
  const std::vector<uint32_t> stamps = {1000u,           1200u,       1200u + kJumpMs,
                                        1400u + kJumpMs, 0xFFFFF000u, 0xFFFFF0C8u};
  for (uint32_t t : stamps) server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, t, "frame"));
  server_.CloseAfterQueued();
  auto session = Open(500);
  std::vector<uint32_t> times;
  uint64_t spent = 0;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kStreamWaitMs,
      [&] {
        const uint64_t start = platform::NowMs();
        while (auto packet = Next(*session)) times.push_back(TimeOf(*packet));
        spent = platform::NowMs() - start;
      },
      nullptr, [&] { stop_->Set(); }))
      << "a jump was waited for";
  EXPECT_EQ(times, stamps);
  // Three steps of 200 ms are waited for.
  EXPECT_GE(spent, 550u);
}

TEST_F(BufferedHttpSessionTest, ASeekEmptiesTheQueueAndFillingStartsAgain) {
  for (uint32_t t = 1000; t <= 3000; t += 100)
    server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, t, "frame"));
  auto session = Open(500);
  auto first = Next(*session);
  ASSERT_TRUE(first);
  EXPECT_EQ(TimeOf(*first), 1000u);
  const size_t fillings = site_.Buffering().size();
  int64_t actual = 0;
  // A stream server connection has no byte range to seek in.
  EXPECT_EQ(session->SeekToTime(2000, actual), -1);
  std::unique_ptr<CFramePacket> empty;
  ASSERT_EQ(session->GetFrame(empty, stop_.get()), 0);
  EXPECT_EQ(empty->GetCount(), 0);
  auto next = Next(*session);
  ASSERT_TRUE(next);
  // The frames queued before the seek are gone; reading goes on after them.
  EXPECT_GT(TimeOf(*next), 1100u);
  const std::vector<int> buffering = site_.Buffering();
  ASSERT_GT(buffering.size(), fillings);
  EXPECT_EQ(buffering[fillings], 0);
}

TEST_F(BufferedHttpSessionTest, AnOversizedFrameEndsTheStream) {
  server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, 1000, "frame"));
  server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, 1020, "frame"));
  server_.QueueForViewers(
      Fakes::ServerFramePacket(kItemVideoFrame, 1040, std::string(kMaxBufferedFrameBytes, 'x')));
  server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, 1060, "frame"));
  auto session = Open(500);
  std::vector<uint32_t> times;
  int result = 0;
  while (auto packet = Next(*session, &result)) times.push_back(TimeOf(*packet));
  EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1020}));
  EXPECT_EQ(result, -3);
}

TEST_F(BufferedHttpSessionTest, EndsPromptlyWhileTheServerKeepsSilent) {
  // The socket's limits are far longer than the test waits, and the filling thread's stop bound
  // (kPrefetchStopWaitMs) twice as long: a destruction that returned within the wait ended the
  // filling's read rather than waiting it out or leaving the thread.
  constexpr uint32_t kDestroyWaitMs = kPrefetchStopWaitMs / 2;
  RawHttpLimits limits;
  limits.sendMs = limits.receiveMs = limits.connectMs = 3 * kPrefetchStopWaitMs;
  server_.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, 1000, "frame"));
  auto session = std::make_unique<CBufferedHttpSession>(&site_, 0, server_.Url().c_str(), stop_,
                                                        ViewerConnectPacket(), 3000, limits);
  ASSERT_TRUE(session->IsConnected()) << session->GetError().GetText();
  std::unique_ptr<CFramePacket> packet;
  ASSERT_EQ(session->GetFrame(packet, stop_.get()), 0);  // starts the filling, which then waits
  platform::Testing::UntilOtherThreadsAsleep(platform::Testing::kAsleepWaitMs);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kDestroyWaitMs, [&] { session.reset(); }))
      << "the destruction waited for the silent server";
}

}  // namespace
