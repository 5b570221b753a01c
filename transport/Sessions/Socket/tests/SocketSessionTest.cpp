// Length-prefixed packets over a socket: what goes on the wire, how reads fail, the times a
// session follows and how it paces delivery. The far end is a local socket pair driven by the
// test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "tests/fakes/FakeStreamServer.h"
#include "tests/fakes/LoopbackServer.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/Socket/SocketSession.h"

using namespace Transport;
namespace peer = ZPRKernel::Testing;

namespace {

// Made before the session, which keeps a pointer to it.
struct StopHolder {
  platform::Event m_stopEvent;
};

// A socket session over one end of a socket pair; the test writes and reads the other end.
class PairedSession : public StopHolder, public CSocketSession {
 public:
  PairedSession(int sender, int pacing, uint32_t receiveLimit = 3000)
      : CSocketSession(nullptr, nullptr, sender, &m_stopEvent, pacing, nullptr, kNetworkVersion) {
    m_pTransport = peer::SocketOverPair(m_far, receiveLimit);
    m_bConnected = m_pTransport != nullptr;
  }
  ~PairedSession() override {
    if (m_far >= 0) ::close(m_far);
  }
  void CloseFarEnd() {
    ::close(m_far);
    m_far = -1;
  }
  int far() const { return m_far; }

 private:
  int m_far = -1;
};

std::string Prefixed(const std::string& packet) {
  return Fakes::BigEndian32(static_cast<uint32_t>(packet.size())) + packet;
}

// The bytes of a packet holding only a stream-time item.
std::string StreamTimePacket(uint32_t time) {
  return std::string("\x01\x00\x11\x00\x00\x00\x04", 7) + Fakes::BigEndian32(time);
}

}  // namespace

TEST(SocketSession, SendsEachPacketBehindItsLength) {
  PairedSession session(1, 0);
  ASSERT_TRUE(session.IsConnected());
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CFlagItem(true));
  packet.AddItem(new CEmptyItem(kItemKeepAlive));
  ASSERT_EQ(session.SendFrame(&packet, &session.m_stopEvent), 1);
  const std::string expected =
      Prefixed(std::string("\x02\x00\x09\x00\x00\x00\x01\x01\x00\x07\x00\x00\x00\x00", 14));
  EXPECT_EQ(peer::ReadExactly(session.far(), expected.size()), expected);

  EXPECT_EQ(session.SendFrame(nullptr, &session.m_stopEvent), 0);
  EXPECT_STREQ(session.GetError().GetText(), "SendFrame. Internal error 1.");
  // Sent in full, but the owner stopped meanwhile.
  session.m_stopEvent.Set();
  EXPECT_EQ(session.SendFrame(&packet, &session.m_stopEvent), 0);
}

TEST(SocketSession, FollowsPacketTimeTotalTimeAndHighestTime) {
  PairedSession session(0, 0);
  std::string video1 = Fakes::ServerFramePacket(kItemVideoFrame, 900, "v");
  // One packet with a video frame at 900 and an audio frame at 700: its time is the earlier one.
  std::string both = std::string("\x02", 1) + video1.substr(1);
  both += Fakes::ServerFramePacket(kItemAudioFrame, 700, "a").substr(1);
  struct Step {
    std::string packet;
    uint64_t furthest, duration, position;
  } steps[] = {
      {video1, 900, 900, 900},
      {both, 900, 900, 700},
      {StreamTimePacket(5000), 900, 5000, 700},  // total changes, packet time stays
      {Fakes::ServerFramePacket(kItemVideoFrame, 6000, "v"), 6000, 6000, 6000},
  };
  for (const Step& s : steps) {
    peer::WriteAll(session.far(), Prefixed(s.packet));
    std::unique_ptr<CFramePacket> got;
    ASSERT_EQ(session.GetFrame(got, &session.m_stopEvent), 0);
    ASSERT_TRUE(got);
    uint64_t furthest = 0, duration = 0, position = 0;
    EXPECT_EQ(session.GetTimes(furthest, duration, position), 0);
    EXPECT_EQ(furthest, s.furthest);
    EXPECT_EQ(duration, s.duration);
    EXPECT_EQ(position, s.position);
  }
}

TEST(SocketSession, ReadFailuresEndTheStreamWithTheirTexts) {
  struct Case {
    const char* what;
    std::string wire;
    bool closeAfter;
    int result;
    const char* text;
  } cases[] = {
      {"peer closed", "", true, -3, "Disconnected from server."},
      {"length 0 is no keep-alive", Fakes::BigEndian32(0), false, -4, "GetFrame. Can't read frame."},
      {"length above the buffer", Fakes::BigEndian32(1000001), false, -4, "GetFrame. Can't read frame."},
      {"packet shorter than its length", Fakes::BigEndian32(10) + "abc", true, -4,
       "GetFrame. Can't read frame."},
      {"sealed item from the network", Prefixed(std::string("\x01\x00\x03\x00\x00\x00\x02xy", 9)), false, -6,
       "GetFrame. Can't parse frame header."},
  };
  for (const Case& c : cases) {
    PairedSession session(0, 0, 500);
    peer::WriteAll(session.far(), c.wire);
    if (c.closeAfter) session.CloseFarEnd();
    std::unique_ptr<CFramePacket> got;
    EXPECT_EQ(session.GetFrame(got, &session.m_stopEvent), c.result) << c.what;
    EXPECT_FALSE(got) << c.what;
    EXPECT_STREQ(session.GetError().GetText(), c.text) << c.what;
  }
}

// Two bytes of a length and then silence: the bytes that follow would be read as the rest of
// that length, so the stream ends rather than going on out of step.
TEST(SocketSession, TimeOutInsideALengthEndsTheStream) {
  PairedSession session(0, 0, 150);
  peer::WriteAll(session.far(), std::string("\x00\x00", 2));
  std::unique_ptr<CFramePacket> got;
  EXPECT_EQ(session.GetFrame(got, &session.m_stopEvent), -3);
  EXPECT_FALSE(got);
}

TEST(SocketSession, PacingHoldsPacketsToTheirTimesAtTheSetRate) {
  PairedSession session(0, 1);
  session.SetRate(0.0);  // ignored: not a rate
  session.SetRate(2.0);
  for (uint32_t time : {400u, 600u, 800u, 1000u})
    peer::WriteAll(session.far(), Prefixed(Fakes::ServerFramePacket(kItemVideoFrame, time, "v")));
  std::unique_ptr<CFramePacket> got;
  // Read before the first packet, whose return starts the pacing: a reading after it could come
  // late, on a busy machine, and shorten the span measured.
  const uint64_t start = platform::NowMs();
  ASSERT_EQ(session.GetFrame(got, &session.m_stopEvent), 0);  // starts pacing at 200
  for (int i = 0; i < 3; ++i) ASSERT_EQ(session.GetFrame(got, &session.m_stopEvent), 0);
  // 300 ms of media at rate 2, less the 10 ms slack the pacing allows and the millisecond the
  // clock's whole-millisecond readings may lose.
  EXPECT_GE(platform::NowMs() - start, 289u);
}

// How long a test waits for packets; a pacing wait the test ends by its stop is far longer.
constexpr uint32_t kPacketWaitMs = 20000;

TEST(SocketSession, TimeStampJumpsRestartPacing) {
  PairedSession session(0, 1);
  for (uint32_t time : {100u, 3600000u, 3600050u, 50u})
    peer::WriteAll(session.far(), Prefixed(Fakes::ServerFramePacket(kItemVideoFrame, time, "v")));
  // A pacing bug would wait an hour here: the owner's stop, given once the test stops waiting,
  // turns that into a failure.
  std::unique_ptr<CFramePacket> got;
  int results[4] = {-100, -100, -100, -100};
  const uint64_t start = platform::NowMs();
  uint64_t spent = 0;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kPacketWaitMs,
      [&] {
        for (int i = 0; i < 4 && (i == 0 || results[i - 1] == 0); ++i)
          results[i] = session.GetFrame(got, &session.m_stopEvent);
        spent = platform::NowMs() - start;
      },
      nullptr, [&] { session.m_stopEvent.Set(); }))
      << "a jump was waited for";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], 0) << i;
  EXPECT_GE(spent, 35u);  // the step from 3600000 to 3600050 is still paced
}

TEST(SocketSession, PacingWaitEndsWhenTheOwnerStops) {
  PairedSession session(0, 1);
  // The second packet is due far later than the test waits: only the stop can end its wait.
  for (uint32_t time : {100u, 100u + 3 * kPacketWaitMs})
    peer::WriteAll(session.far(), Prefixed(Fakes::ServerFramePacket(kItemVideoFrame, time, "v")));
  std::unique_ptr<CFramePacket> got;
  ASSERT_EQ(session.GetFrame(got, &session.m_stopEvent), 0);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kPacketWaitMs, [&] { session.GetFrame(got, &session.m_stopEvent); },
      [&] { session.m_stopEvent.Set(); }))
      << "the stop did not end the pacing wait";
}
