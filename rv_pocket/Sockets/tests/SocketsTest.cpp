// The handheld TCP layer on loopback: counted strings and integers as a peer reads them, the
// zero-length and over-long cases, a peer that closes mid-read, a refused connect reported at
// once, and waits that end on their time-out or promptly on the stop event.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "rv_pocket/Sockets/Sockets.h"

namespace RvPocket {
namespace {

// The longest a test waits for a call to return; kLong, a limit no test waits out, is far
// longer, so a call that returned within it was not ended by its time-out.
constexpr uint32_t kSafetyMs = 20000;
constexpr uint32_t kLong = 3 * kSafetyMs;
constexpr uint32_t kShort = 100;

// A listener, a client connected to it and the accepted server side.
struct Pair {
  explicit Pair(uint32_t receiveTimeout = kLong) {
    listener = Listen("127.0.0.1", 0, kLong, receiveTimeout, kLong, 0);
    if (!listener) return;
    client = Connect("127.0.0.1", listener->LocalPort(), nullptr, kLong, receiveTimeout, kLong, 0);
    server = AcceptLoop(listener.get(), nullptr);
  }
  bool Ready() const { return listener && client && server; }

  std::unique_ptr<CTcpSocket> listener;
  std::unique_ptr<CTcpSocket> client;
  std::unique_ptr<CSocket> server;
};

// Runs call with a stop event on a thread of its own and waits up to kSafetyMs for it to return;
// the stop is given once the call sleeps when stopOnceAsleep, and in any case after the wait, so
// that a call waiting out its time-out ends too. Whether it returned in time.
bool ReturnsWithinSafety(const std::function<void(StopEvent)>& call, bool stopOnceAsleep) {
  platform::Event stop;
  const auto setStop = [&stop] { stop.Set(); };
  return platform::Testing::ReturnsWithin(
      kSafetyMs, [&] { call(&stop); }, stopOnceAsleep ? std::function<void()>(setStop) : nullptr, setStop);
}

TEST(HandheldSockets, CountedStringsAndIntegersAsThePeerReadsThem) {
  Pair pair;
  ASSERT_TRUE(pair.Ready());
  EXPECT_STREQ(pair.server->Peer(), "127.0.0.1");
  EXPECT_STREQ(pair.client->Peer(), "127.0.0.1");
  EXPECT_EQ(pair.listener->Peer(), nullptr);
  EXPECT_EQ(pair.server->ReceiveTimeout(), kLong);

  EXPECT_EQ(WriteInt(pair.client.get(), 0x01020304, nullptr), 4);
  EXPECT_EQ(WriteShort(pair.client.get(), 0xA0B0, nullptr), 2);
  EXPECT_EQ(WriteBuffer(pair.client.get(), "hello", 5, nullptr), 5);
  EXPECT_EQ(WriteBuffer(pair.client.get(), "", 0, nullptr), 0);  // the two length bytes alone
  const std::string large(kMaxBufferLength, 'z');
  EXPECT_EQ(WriteBuffer(pair.client.get(), large.data(), kMaxBufferLength, nullptr), kMaxBufferLength);
  // One byte more than 16 bits can count is refused before anything is sent.
  const std::string tooLarge(kMaxBufferLength + 1, 'y');
  EXPECT_EQ(WriteBuffer(pair.client.get(), tooLarge.data(), kMaxBufferLength + 1, nullptr), kBufferTooLong);
  EXPECT_EQ(WriteBuffer(pair.client.get(), nullptr, 3, nullptr), kBufferTooLong);
  EXPECT_EQ(WriteInt(pair.client.get(), 7, nullptr), 4);

  uint8_t raw[6];
  ASSERT_EQ(pair.server->RecvAll(raw, 6, nullptr), 6);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0xA0, 0xB0}));
  std::string text = "old";
  EXPECT_EQ(ReadString(pair.server.get(), &text, nullptr), 5);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(ReadString(pair.server.get(), &text, nullptr), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(ReadString(pair.server.get(), &text, nullptr), kMaxBufferLength);
  EXPECT_EQ(text, large);
  uint32_t value = 0;
  EXPECT_EQ(ReadInt(pair.server.get(), &value, nullptr), 4);
  EXPECT_EQ(value, 7u);  // nothing of the refused buffers came between
}

TEST(HandheldSockets, ZeroLengthsMoveNothing) {
  Pair pair;
  ASSERT_TRUE(pair.Ready());
  uint8_t byte = 0;
  EXPECT_EQ(pair.client->SendAll(&byte, 0, nullptr), -1);
  EXPECT_EQ(pair.server->RecvAll(&byte, 0, nullptr), -1);
  // A zero-size receive would read as "peer closed": it is refused instead.
  EXPECT_EQ(pair.server->Recv(&byte, 0, nullptr), kRecvNoRoom);
  EXPECT_EQ(pair.client->Send(&byte, 0, nullptr), kSendNothing);
  EXPECT_EQ(pair.client->Wait(0), 1);  // writable
  EXPECT_EQ(pair.server->Wait(1), 0);  // nothing to read
}

TEST(HandheldSockets, APeerThatClosesMidReadEndsTheReadAndTheSocket) {
  Pair pair;
  ASSERT_TRUE(pair.Ready());
  ASSERT_EQ(pair.client->SendAll("abcd", 4, nullptr), 4);
  pair.client->Close();
  std::vector<uint8_t> buffer(10);
  EXPECT_EQ(pair.server->RecvAll(buffer.data(), 10, nullptr), 0);
  EXPECT_EQ(pair.server->Recv(buffer.data(), 10, nullptr), kRecvClosed);
  EXPECT_EQ(pair.server->Wait(1), -1);
  std::string text;
  EXPECT_EQ(ReadString(pair.server.get(), &text, nullptr), kStringLengthFailed);
  EXPECT_EQ(pair.client->SendAll("x", 1, nullptr), -2);  // closed here
}

TEST(HandheldSockets, ConnectFailuresAreReportedAtOnce) {
  // A port nobody listens on: the refusal comes back at once, not after the time-out.
  int port = 0;
  {
    auto probe = Listen("127.0.0.1", 0, kLong, kLong, kLong, 0);
    ASSERT_TRUE(probe);
    port = probe->LocalPort();
  }
  int fd = -1;
  int connected = 0;
  EXPECT_TRUE(ReturnsWithinSafety(
      [&](StopEvent stop) { connected = ConnectTcp("127.0.0.1", port, &fd, stop, kLong, 0); }, false))
      << "the refusal waited for the time-out";
  EXPECT_EQ(connected, kConnectFailed);
  EXPECT_EQ(fd, -1);

  platform::Event stop;
  stop.Set();
  struct Case {
    const char* name;
    uint32_t port;
    int* out;
    StopEvent stop;
    int expected;
  } cases[] = {
      {"", 80, &fd, nullptr, kConnectNoAddress},
      {"127.0.0.1", 80, nullptr, nullptr, kConnectNoOutput},
      {"127.0.0.1", 70000, &fd, nullptr, kConnectNoAddress},
      {"127.0.0.1", static_cast<uint32_t>(port), &fd, &stop, kConnectStoppedBefore},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConnectTcp(c.name, c.port, c.out, c.stop, kLong, 0), c.expected) << c.name;
  EXPECT_EQ(Connect("127.0.0.1", port, nullptr, kLong, kLong, kLong, 0), nullptr);

  uint32_t address = 0;
  EXPECT_EQ(Resolve("127.0.0.1", &address), 0);
  EXPECT_EQ(address, 0x7F000001u);
  EXPECT_EQ(Resolve("localhost", &address), 0);
  EXPECT_EQ(address >> 24, 127u);
  EXPECT_EQ(Resolve("", &address), kResolveFailed);
  EXPECT_EQ(Resolve("127.0.0.1", nullptr), kResolveNoOutput);
  EXPECT_EQ(Listen("127.0.0.1", 70000, kLong, kLong, kLong, 0), nullptr);
  EXPECT_EQ(Listen("not an address", 0, kLong, kLong, kLong, 0), nullptr);
}

TEST(HandheldSockets, WaitsEndOnTheirTimeOut) {
  Pair pair(kShort);
  ASSERT_TRUE(pair.Ready());
  uint8_t byte;
  const uint64_t start = platform::NowMs();
  EXPECT_EQ(pair.server->Recv(&byte, 1, nullptr), kRecvTimedOut);
  EXPECT_GE(platform::NowMs() - start, kShort - 5);
  EXPECT_EQ(pair.server->RecvAll(&byte, 1, nullptr), -2);

  // The accept limit is the short one: an accept that waited by either of the others (kLong)
  // would not return before the test stops waiting.
  auto listener = Listen("127.0.0.1", 0, kLong, kLong, kShort, 0);
  ASSERT_TRUE(listener);
  bool accepted = true;
  uint64_t acceptWaited = 0;
  EXPECT_TRUE(ReturnsWithinSafety(
      [&](StopEvent) {
        const uint64_t acceptStart = platform::NowMs();
        accepted = AcceptLoop(listener.get(), nullptr) != nullptr;
        acceptWaited = platform::NowMs() - acceptStart;
      },
      false))
      << "the accept waited for a longer limit than its own";
  EXPECT_FALSE(accepted);
  EXPECT_GE(acceptWaited, kShort - 5);
}

TEST(HandheldSockets, AStopFromAnotherThreadEndsWaitsPromptly) {
  Pair pair;
  ASSERT_TRUE(pair.Ready());
  auto listener = Listen("127.0.0.1", 0, kLong, kLong, kLong, 0);
  ASSERT_TRUE(listener);
  struct Case {
    const char* name;
    std::function<void(StopEvent)> wait;
  } cases[] = {
      {"receive",
       [&](StopEvent stop) {
         uint8_t byte;
         EXPECT_EQ(pair.server->Recv(&byte, 1, stop), kRecvStopped);
       }},
      {"whole receive",
       [&](StopEvent stop) {
         uint8_t bytes[4];
         EXPECT_EQ(pair.server->RecvAll(bytes, 4, stop), -2);
       }},
      {"accept", [&](StopEvent stop) { EXPECT_EQ(AcceptLoop(listener.get(), stop), nullptr); }},
  };
  // Every time-out is kLong: a wait that returns within kSafetyMs was ended by the stop.
  for (const Case& c : cases) EXPECT_TRUE(ReturnsWithinSafety(c.wait, true)) << c.name;
  EXPECT_EQ(IsStopped(nullptr, 10), 0);
}

}  // namespace
}  // namespace RvPocket
