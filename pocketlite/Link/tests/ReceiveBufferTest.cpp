// The receive side of a link: how deciphered bytes become frames and notices to the owner.
// Owners take one message per notice, so a notice too many or too few loses or stalls messages.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "pocketlite/Link/LinkEndpoint.h"

using namespace PocketLite;

namespace {

std::vector<uint8_t> TextFrame(const std::string& text) {
  CSignalMessage m(kMsgText);
  m.SetNumber(TextField::From, 1).SetText(TextField::Text, text);
  std::vector<uint8_t> frame;
  WriteMessage(m, frame);
  return frame;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An endpoint state with a counting owner.
struct CountingState {
  CountingState() {
    state.SetHandle(77);
    state.SetOwner([this](LinkHandle h) {
      EXPECT_EQ(h, 77u);
      ++notices;
    });
  }
  EndpointState state;
  std::atomic<int> notices{0};
};

}  // namespace

TEST(ReceiveBuffer, TwoFramesInOneReceiveGiveOneNoticeAndTakingTheFirstGivesTheNext) {
  CountingState s;
  const auto bytes = Join(TextFrame("one"), TextFrame("two"));
  EXPECT_TRUE(s.state.AppendReceived(bytes.data(), bytes.size()));
  EXPECT_EQ(s.notices, 1);
  auto first = s.state.Take();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Text(TextField::Text), "one");
  EXPECT_EQ(s.notices, 2);
  auto second = s.state.Take();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Text(TextField::Text), "two");
  EXPECT_EQ(s.notices, 2);
  EXPECT_EQ(s.state.Take(), nullptr);
}

TEST(ReceiveBuffer, ASplitFrameIsAnnouncedOnlyWithItsLastByte) {
  CountingState s;
  const auto frame = TextFrame("split over many receives");
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    s.state.AppendReceived(&frame[i], 1);
    ASSERT_EQ(s.notices, 0) << i;
  }
  EXPECT_EQ(s.state.Take(), nullptr);
  s.state.AppendReceived(&frame.back(), 1);
  EXPECT_EQ(s.notices, 1);
  // A frame arriving while another waits adds no notice: taking the first announces it.
  const auto next = TextFrame("next");
  s.state.AppendReceived(next.data(), next.size());
  EXPECT_EQ(s.notices, 1);
  EXPECT_NE(s.state.Take(), nullptr);
  EXPECT_EQ(s.notices, 2);
}

TEST(ReceiveBuffer, BytesThatAreNoFrameEndTheStreamAsAProtocolError) {
  const struct {
    const char* what;
    std::vector<uint8_t> bad;
  } cases[] = {
      {"not W", {'X', 25, 4, 0, 0, 0, 0, 0}},
      {"length below 4", {'W', 25, 3, 0, 0, 0, 0}},
      {"negative length", {'W', 25, 0x00, 0x80, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CountingState s;
    // A good frame, the bad bytes and another good frame, all in one receive.
    const auto bytes = Join(Join(TextFrame("good"), c.bad), TextFrame("after"));
    EXPECT_FALSE(s.state.AppendReceived(bytes.data(), bytes.size()));
    auto good = s.state.Take();
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->Text(TextField::Text), "good");
    auto error = s.state.Take();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Type(), kMsgError);
    EXPECT_EQ(error->Number(ErrorField::Code), kErrorProtocol);
    EXPECT_EQ(error->Number(ErrorField::Local), 1u);
    EXPECT_EQ(s.state.Take(), nullptr);
    // Nothing the peer sends later is kept.
    const auto late = TextFrame("late");
    s.state.AppendReceived(late.data(), late.size());
    EXPECT_EQ(s.state.Take(), nullptr);
    EXPECT_EQ(s.notices, 2);
  }
}

TEST(ReceiveBuffer, TheLinksOwnMessagesFollowWholeFramesAndDropAnUnfinishedOne) {
  CountingState s;
  const auto frame = TextFrame("whole");
  const auto bytes = Join(frame, std::vector<uint8_t>(frame.begin(), frame.begin() + 9));
  s.state.AppendReceived(bytes.data(), bytes.size());
  s.state.WriteLocal(CSignalMessage(kMsgClosed));
  EXPECT_EQ(s.state.Take()->Type(), kMsgText);
  auto closed = s.state.Take();
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->Type(), kMsgClosed);
  EXPECT_EQ(s.state.Take(), nullptr);

  // Received bytes are dropped once the link is closing; its own messages still arrive.
  EXPECT_FALSE(s.state.SetClosing());
  s.state.AppendReceived(frame.data(), frame.size());
  EXPECT_EQ(s.state.Take(), nullptr);
  s.state.WriteLocalError(kErrorConnectFailed);
  auto error = s.state.Take();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Text(ErrorField::Text), "Failed to connect to another peer");
}

// A listener with every place taken may put out only an undecided link: one whose peer has sent
// no whole message (the link's own notices and a frame still arriving do not count, taken or
// not), or one already closing. Once it has spoken it stays decided until it closes.
TEST(ReceiveBuffer, ALinkIsUndecidedUntilItsPeerSendsAWholeFrame) {
  CountingState s;
  s.state.WriteLocal(CSignalMessage(kMsgAccepted));
  EXPECT_TRUE(s.state.IsUndecided());
  const auto frame = TextFrame("hello");
  s.state.AppendReceived(frame.data(), frame.size() - 1);
  EXPECT_TRUE(s.state.IsUndecided());
  s.state.AppendReceived(frame.data() + frame.size() - 1, 1);
  EXPECT_FALSE(s.state.IsUndecided());
  // Taking the message does not make the peer unsaid.
  EXPECT_EQ(s.state.Take()->Type(), kMsgAccepted);
  EXPECT_EQ(s.state.Take()->Type(), kMsgText);
  EXPECT_FALSE(s.state.IsUndecided());
  EXPECT_FALSE(s.state.SetClosingIfUndecided());
  EXPECT_FALSE(s.state.IsClosing());
  // Its owner closing it makes it a link that does nothing more.
  s.state.SetClosing();
  EXPECT_TRUE(s.state.IsUndecided());
  EXPECT_TRUE(s.state.SetClosingIfUndecided());

  CountingState silent;
  EXPECT_TRUE(silent.state.SetClosingIfUndecided());
  EXPECT_TRUE(silent.state.IsClosing());
  // Set in the same step: what the peer sends afterwards is dropped, not taken for a hello.
  silent.state.AppendReceived(frame.data(), frame.size());
  EXPECT_EQ(silent.state.Take(), nullptr);
}

TEST(ReceiveBuffer, AReceiverWaitsForTheOwnerOnceALargestFrameIsBuffered) {
  CountingState s;
  platform::Event stop;
  const auto frame = TextFrame(std::string(1000, 'x'));
  EXPECT_TRUE(s.state.WaitForRoom(stop));
  size_t buffered = 0;
  while (buffered + kReceiveChunkBytes <= kReceiveBufferLimit) {
    s.state.AppendReceived(frame.data(), frame.size());
    buffered += frame.size();
  }
  // Full: the wait lasts until the stop event, set once the receiver waits...
  std::thread stopper = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { stop.Set(); });
  EXPECT_FALSE(s.state.WaitForRoom(stop));
  stopper.join();
  // ...or until the owner has taken enough.
  stop.Reset();
  std::thread taker = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] {
    while (s.state.Take()) {
    }
  });
  EXPECT_TRUE(s.state.WaitForRoom(stop));
  taker.join();
}
