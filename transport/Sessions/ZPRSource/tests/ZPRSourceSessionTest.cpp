// The relay session: what a capture session puts on the wire for a packet, what a viewer makes
// of relay frames, and the whole path from a capture session through a relay to a viewer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "tests/fakes/FakeRelay.h"
#include "tests/fakes/SessionTestSupport.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"
#include "transport/Sessions/ZPRSource/tests/RelayStreamFormats.h"

using namespace Transport;

namespace {

constexpr uint32_t kWaitMs = 3000;

using Fakes::CountingUploaderLink;

CMediaFrameItem* Video(const std::string& data, int key, int64_t time) {
  auto* item = new CVideoFrameItem(reinterpret_cast<const uint8_t*>(data.data()),
                                   static_cast<int>(data.size()), key, 0);
  item->SetTime(time);
  return item;
}

CMediaFrameItem* Audio(const std::string& data, int64_t time) {
  auto* item =
      new CAudioFrameItem(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()), 1, 1);
  item->SetTime(time);
  return item;
}

const CMediaFrameItem* FrameAt(const CFramePacket& packet, int index) {
  return static_cast<const CMediaFrameItem*>(packet.GetItem(index));
}

}  // namespace

// End to end on loopback: capture session, relay, viewer session, payloads intact.
TEST(ZPRSourceSession, CaptureThroughRelayToViewer) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  CountingUploaderLink uploader;
  CZPRSourceSession viewer(nullptr, nullptr, relay.Address().c_str(), "alice", "pw", "news", &stop, nullptr,
                           1);
  ASSERT_TRUE(viewer.IsConnected()) << viewer.GetError().GetText();
  ASSERT_TRUE(relay.WaitForViewers(1, kWaitMs));
  CZPRSourceSession capture(&uploader, nullptr, relay.Address().c_str(), "bob", "pw2", "news", &stop, nullptr,
                            0);
  ASSERT_TRUE(capture.IsConnected()) << capture.GetError().GetText();
  EXPECT_EQ(uploader.calls, 1);
  EXPECT_STREQ(capture.GetError().GetText(), "");

  const std::string picture = std::string("\x80") + std::string(3000, 'p');
  CFramePacket first(kNetworkVersion);
  first.AddItem(new CEmptyItem(kItemKeepAlive));
  first.AddItem(Video(picture, 1, 0x100000040LL));
  ASSERT_EQ(capture.SendFrame(&first, &stop), 1);
  CFramePacket second(kNetworkVersion);
  second.AddItem(Audio("speech", 80));
  ASSERT_EQ(capture.SendFrame(&second, &stop), 1);

  // On the relay's wire: the time stamp's low 32 bits, then the payload; sound behind 0x20 0 0 0.
  ASSERT_TRUE(relay.WaitForFrames(2, kWaitMs));
  EXPECT_EQ(relay.Frames()[0], Fakes::BigEndian32(0x40) + picture);
  EXPECT_EQ(relay.Frames()[1], Fakes::BigEndian32(80) + std::string("\x20\0\0\0speech", 10));

  std::unique_ptr<CFramePacket> got;
  ASSERT_EQ(viewer.GetFrame(got, &stop), 0);
  Transport::Testing::ExpectRelayFormatsThenFrame(*got);
  ASSERT_FALSE(HasFailure());
  const CMediaFrameItem* frame = FrameAt(*got, 2);
  ASSERT_EQ(frame->GetType(), kItemVideoFrame);
  EXPECT_EQ(Fakes::FrameBytes(frame), picture);
  EXPECT_TRUE(frame->IsKeyFrame());
  EXPECT_EQ(frame->GetTime(), 0);  // relay time stamps are not passed on

  ASSERT_EQ(viewer.GetFrame(got, &stop), 0);
  ASSERT_EQ(got->GetCount(), 1);
  frame = FrameAt(*got, 0);
  ASSERT_EQ(frame->GetType(), kItemAudioFrame);
  EXPECT_EQ(Fakes::FrameBytes(frame), "speech");
  EXPECT_FALSE(frame->IsKeyFrame());
}

TEST(ZPRSourceSession, EveryFrameItemOfAPacketTravelsInOrder) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  CZPRSourceSession capture(nullptr, nullptr, relay.Address().c_str(), "u", "p", "c", &stop, nullptr, 0);
  ASSERT_TRUE(capture.IsConnected());
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(Audio("aa", 1));
  packet.AddItem(new CEmptyItem(kItemKeepAlive));
  packet.AddItem(Video("\x80vv", 1, 2));
  ASSERT_EQ(capture.SendFrame(&packet, &stop), 1);
  CFramePacket none(kNetworkVersion);
  none.AddItem(new CEmptyItem(kItemKeepAlive));
  EXPECT_EQ(capture.SendFrame(&none, &stop), 1);
  // A packet sent after them arrives next: the keep-alive alone was no frame.
  CFramePacket after(kNetworkVersion);
  after.AddItem(Video("\x80ww", 1, 3));
  ASSERT_EQ(capture.SendFrame(&after, &stop), 1);
  ASSERT_TRUE(relay.WaitForFrames(3, kWaitMs));
  const std::vector<std::string> frames = relay.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], Fakes::BigEndian32(1) + std::string("\x20\0\0\0aa", 6));
  EXPECT_EQ(frames[1], Fakes::BigEndian32(2) + std::string("\x80vv"));
  EXPECT_EQ(frames[2], Fakes::BigEndian32(3) + std::string("\x80ww"));
}

TEST(ZPRSourceSession, ViewerEndsOnBadFramesAndFailedAcknowledgements) {
  struct Case {
    const char* what;
    std::string wire;
    int result;
    const char* text;
  } cases[] = {
      {"length 2", Fakes::BigEndian32(2) + "abcd", -3, "GetFrame. Can't get ZPR frame."},
      {"length above 65535", Fakes::BigEndian32(70000), -3, "GetFrame. Can't get ZPR frame."},
  };
  for (const Case& c : cases) {
    Fakes::FakeRelay relay;
    platform::Event stop;
    CZPRSourceSession viewer(nullptr, nullptr, relay.Address().c_str(), "u", "p", "c", &stop, nullptr, 1);
    ASSERT_TRUE(viewer.IsConnected());
    ASSERT_TRUE(relay.WaitForViewers(1, kWaitMs));
    relay.SendToViewers(c.wire);
    std::unique_ptr<CFramePacket> got;
    EXPECT_EQ(viewer.GetFrame(got, &stop), c.result) << c.what;
    EXPECT_FALSE(got) << c.what;
    EXPECT_STREQ(viewer.GetError().GetText(), c.text) << c.what;
  }

  Fakes::FakeRelay relay;
  relay.SetAcknowledgement(532);
  platform::Event stop;
  CZPRSourceSession capture(nullptr, nullptr, relay.Address().c_str(), "u", "p", "c", &stop, nullptr, 0);
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(Video("\x80x", 1, 1));
  EXPECT_EQ(capture.SendFrame(&packet, &stop), 0);
}

TEST(ZPRSourceSession, ViewerSkipsFramesWithNothingToShow) {
  // The relay forwards frame bodies unchanged, so a viewer meets bodies that hold a time stamp
  // alone or a sound header without sound; the desktop viewer skips them, and so does the
  // session, which hands out the next frame that shows something.
  Fakes::FakeRelay relay;
  platform::Event stop;
  CZPRSourceSession viewer(nullptr, nullptr, relay.Address().c_str(), "u", "p", "c", &stop, nullptr, 1);
  ASSERT_TRUE(viewer.IsConnected());
  ASSERT_TRUE(relay.WaitForViewers(1, kWaitMs));
  const std::string nothing[] = {
      Fakes::BigEndian32(4) + Fakes::BigEndian32(1),                                 // time alone
      Fakes::BigEndian32(8) + Fakes::BigEndian32(2) + std::string("\x20\0\0\0", 4),  // sound header alone
      Fakes::BigEndian32(7) + Fakes::BigEndian32(3) + std::string("\x20\0\0", 3),    // shorter than it
  };
  for (const std::string& frame : nothing) relay.SendToViewers(frame);
  relay.SendToViewers(Fakes::BigEndian32(7) + Fakes::BigEndian32(9) + std::string("\x80pq", 3));
  std::unique_ptr<CFramePacket> got;
  ASSERT_EQ(viewer.GetFrame(got, &stop), 0) << viewer.GetError().GetText();
  ASSERT_TRUE(got);
  const CMediaFrameItem* frame = FrameAt(*got, got->GetCount() - 1);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame->GetData()), frame->GetLength()), "\x80pq");
}

TEST(ZPRSourceSession, ConnectFailuresLeaveATextAndNoConnection) {
  platform::Event stop;
  Fakes::FakeRelay relay;
  struct Case {
    const char* what;
    std::string address;
    const char* user;
    const char* text;
  } cases[] = {
      {"no address", "", "u", "Internal error 2."},
      {"nobody listening", "127.0.0.1:1", "u", "Can't call."},
      {"quote in the user name", relay.Address(), "a\"b",
       "Can't call. User name, password and channel may not hold quotes or control characters."},
  };
  for (const Case& c : cases) {
    CountingUploaderLink uploader;
    CZPRSourceSession session(&uploader, nullptr, c.address.c_str(), c.user, "p", "c", &stop, nullptr, 0);
    EXPECT_FALSE(session.IsConnected()) << c.what;
    EXPECT_STREQ(session.GetError().GetText(), c.text) << c.what;
    EXPECT_EQ(uploader.calls, 0) << c.what;
    CFramePacket packet(kNetworkVersion);
    EXPECT_EQ(session.SendFrame(&packet, &stop), 0) << c.what;
    EXPECT_EQ(session.SendInput("x=1"), -1) << c.what;
  }
  // A session made after them is the first connection the relay took and the first request it
  // read: none of the failed ones had connected before it.
  CZPRSourceSession after(nullptr, nullptr, relay.Address().c_str(), "u", "p", "after", &stop, nullptr, 0);
  ASSERT_TRUE(after.IsConnected());
  ASSERT_TRUE(relay.WaitForRequests(1, kWaitMs));
  EXPECT_EQ(relay.Accepted(), 1u);
  ASSERT_EQ(relay.Requests().size(), 1u);
  EXPECT_NE(relay.Requests()[0].parameters.find("ch=\"after\""), std::string::npos);
}

TEST(ZPRSourceSession, StopEventEndsAWaitingViewer) {
  Fakes::FakeRelay relay;
  relay.SetKeepAliveMs(50);
  platform::Event stop;
  CZPRSourceSession viewer(nullptr, nullptr, relay.Address().c_str(), "u", "p", "c", &stop, nullptr, 1);
  ASSERT_TRUE(viewer.IsConnected());
  // Set once the relay has the viewer and the viewer waits for a frame (keep-alives wake it
  // and it waits again).
  const uint32_t viewerThread = platform::GetCurrentThreadId();
  std::thread stopper([&] {
    relay.WaitForViewers(1, kWaitMs);
    platform::Testing::UntilThreadAsleep(viewerThread, kWaitMs);
    stop.Set();
  });
  std::unique_ptr<CFramePacket> got;
  EXPECT_EQ(viewer.GetFrame(got, &stop), -3);
  stopper.join();
}
