// The TCP layer against raw peers on loopback: whole transfers, the three limits, stop events,
// closes from other threads, refused connects, and no descriptor left behind.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "LoopbackPeer.h"
#include "kernel/net/Socket.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/DescriptorsUsedUp.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

constexpr uint32_t kShort = 100;  // a limit short enough for tests, long enough for loopback
// How long a test waits for a blocked call to come back before it fails.
constexpr uint32_t kSafetyMs = 20000;
// A limit, or a silent peer's patience, that cannot run out while the test waits: a call that
// returns within kSafetyMs was ended by what the test did.
constexpr uint32_t kNeverMs = 60000;

std::unique_ptr<TcpSocket> ConnectTo(uint16_t port, platform::Event& stop, uint32_t sendLimit = 60000,
                                     uint32_t receiveLimit = kNoLimit) {
  return CreateClientSocket("127.0.0.1", port, &stop, sendLimit, receiveLimit, 15000, true);
}

// Runs `fn` and returns how long it took.
template <class Fn>
uint64_t Timed(Fn fn) {
  const uint64_t start = platform::NowMs();
  fn();
  return platform::NowMs() - start;
}

class SocketTest : public testing::Test {
 protected:
  // The stop event's descriptor, which its first wait beside a socket makes, counts as there
  // from the start.
  void SetUp() override {
    stop.Fd();
    m_fds = CountOpenFds();
  }
  void TearDown() override { EXPECT_EQ(CountOpenFds(), m_fds) << "descriptors leaked"; }
  platform::Event stop{platform::EventKind::Manual};

 private:
  int m_fds = 0;
};

}  // namespace

TEST_F(SocketTest, WholeTransfersAndBigEndianIntegers) {
  auto peer = RawPeer::Listen([](int fd) {
    WriteAll(fd, std::string("\x00\x00\x01\x02\x12\x34", 6) + "hello");
    WriteAll(fd, ReadExactly(fd, 10));  // echo
  });
  auto socket = ConnectTo(peer->Port(), stop);
  ASSERT_NE(socket, nullptr);
  EXPECT_STREQ(socket->GetPeerName(), "127.0.0.1");
  uint32_t value = 0;
  uint16_t shortValue = 0;
  EXPECT_EQ(socket->ReadInt(value, &stop), 4);
  EXPECT_EQ(value, 258u);
  EXPECT_EQ(socket->ReadShort(shortValue, &stop), 2);
  EXPECT_EQ(shortValue, 0x1234);
  char text[5];
  EXPECT_EQ(socket->Receive(text, 5, &stop), 5);
  EXPECT_EQ(std::string(text, 5), "hello");
  EXPECT_EQ(socket->WriteInt(0x01020304, &stop), 4);
  EXPECT_EQ(socket->WriteShort(0x0506, &stop), 2);
  EXPECT_EQ(socket->Send("abcd", 4, &stop), 4);
  char echo[10];
  EXPECT_EQ(socket->Receive(echo, 10, &stop), 10);
  EXPECT_EQ(std::string(echo, 10), std::string("\x01\x02\x03\x04\x05\x06", 6) + "abcd");
  EXPECT_EQ(socket->Send("x", 0, &stop), -1);
  EXPECT_EQ(socket->Receive(echo, -1, &stop), -1);
  // The seek slots of a TCP socket.
  uint32_t a, b, c;
  EXPECT_EQ(socket->Seek(0), -1);
  EXPECT_EQ(socket->Tell(), -1);
  EXPECT_EQ(socket->CanSeek(1), 0);
  EXPECT_EQ(socket->GetRange(a, b, c), -1);
}

TEST_F(SocketTest, RefusedUnreachableOrStoppedConnectsFail) {
  uint16_t closedPort;
  {
    auto listener = CreateListener("127.0.0.1", 0, 1000, 1000, 1000, false);
    ASSERT_NE(listener, nullptr);
    closedPort = listener->GetLocalPort();
  }
  EXPECT_EQ(ConnectTo(closedPort, stop), nullptr);
  EXPECT_EQ(CreateClientSocket("", 80, &stop, 1, 1, 1, false), nullptr);
  EXPECT_EQ(CreateClientSocket(nullptr, 80, &stop, 1, 1, 1, false), nullptr);
  auto peer = RawPeer::Listen([](int) {});
  stop.Set();
  EXPECT_EQ(ConnectTo(peer->Port(), stop), nullptr);
  stop.Reset();
  auto connected = ConnectTo(peer->Port(), stop);
  EXPECT_NE(connected, nullptr);
}

TEST_F(SocketTest, PeerClosingMidReceiveClosesTheSocket) {
  auto peer = RawPeer::Listen([](int fd) { WriteAll(fd, "abc"); });
  auto socket = ConnectTo(peer->Port(), stop);
  ASSERT_NE(socket, nullptr);
  char bytes[8];
  EXPECT_EQ(socket->Receive(bytes, 8, &stop), 0);
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(socket->Send("x", 1, &stop), -2);
  EXPECT_EQ(socket->ReceiveSome(bytes, 8, &stop), -1);
  EXPECT_EQ(socket->Select(1), -1);
}

TEST_F(SocketTest, ReceiveEndsOnItsLimitAndOnTheStopEvent) {
  platform::Event done;
  // Silent until the end: a receive that the limit or the stop did not end would see the peer
  // close (0) only after the test's bound.
  auto peer = RawPeer::Listen([&](int) { done.Wait(kNeverMs); });
  auto socket = ConnectTo(peer->Port(), stop, 60000, kShort);
  ASSERT_NE(socket, nullptr);
  char byte;
  EXPECT_EQ(socket->Select(1), 0);
  const uint64_t took = Timed([&] { EXPECT_EQ(socket->ReceiveSome(&byte, 1, &stop), -7); });
  EXPECT_GE(took, kShort - 5);
  EXPECT_EQ(socket->Receive(&byte, 1, &stop), -2);

  socket->SetReceiveLimit(kNoLimit);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs,
      [&] {
        EXPECT_EQ(socket->Receive(&byte, 1, &stop), -2);
      },
      [&] { stop.Set(); }))
      << "the stop did not end the blocked receive";
  EXPECT_EQ(socket->ReceiveSome(&byte, 1, &stop), -8);
  EXPECT_EQ(socket->Send("x", 1, &stop), -2);  // a set stop event refuses at once
  EXPECT_EQ(socket->ReceiveSome(&byte, 1, nullptr), -8);
  done.Set();
}

TEST_F(SocketTest, SendToAPeerThatDoesNotReadEndsAtTheSendLimit) {
  platform::Event done;
  auto peer = RawPeer::Listen([&](int) { done.Wait(kNeverMs); });  // reads nothing until the end
  auto socket = ConnectTo(peer->Port(), stop, kShort);
  ASSERT_NE(socket, nullptr);
  std::string big(64 * 1024 * 1024, 'x');
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] {
    EXPECT_EQ(socket->Send(big.data(), static_cast<int32_t>(big.size()), &stop), -2);
  })) << "the send waited past its limit";
  done.Set();
}

// What the peer has taken of the sends grows as it reads, and stays still while its buffers are
// full and it reads nothing, whatever waits to be sent meanwhile: how a server tells a slow
// reader from one that reads nothing.
TEST_F(SocketTest, BytesTakenGrowOnlyAsThePeerReads) {
  constexpr size_t kRead = 256 * 1024;
  platform::Event read, done;
  auto peer = RawPeer::Listen([&](int fd) {
    read.Wait(5000);
    ReadExactly(fd, kRead);
    done.Wait(5000);
  });
  auto socket = ConnectTo(peer->Port(), stop);
  ASSERT_NE(socket, nullptr);
  const std::string block(64 * 1024, 'x');
  const auto fill = [&] {
    while (socket->SendNow(block.data(), static_cast<int32_t>(block.size()), nullptr, 0) > 0) {
    }
  };
  // Full once the peer's window has closed and the last sends wait in the queue: the system
  // packs what the peer holds, and opens its window a little once or twice, within a few
  // hundred milliseconds.
  constexpr uint32_t kStillMs = 300;
  uint64_t full = 0;
  uint64_t stillSince = platform::NowMs();
  for (const uint64_t end = stillSince + 3000; platform::NowMs() < end;) {
    fill();
    platform::SleepMs(20);
    const uint64_t taken = socket->GetBytesTaken();
    if (taken != full) {
      full = taken;
      stillSince = platform::NowMs();
    } else if (taken != 0 && platform::NowMs() - stillSince >= kStillMs) {
      break;
    }
  }
  ASSERT_NE(full, 0u);
  platform::SleepMs(kShort);
  fill();
  EXPECT_EQ(socket->GetBytesTaken(), full) << "taken while the peer read nothing";
  read.Set();
  EXPECT_TRUE(platform::Testing::Eventually([&] { return socket->GetBytesTaken() > full; }, 3000));
  done.Set();
}

TEST_F(SocketTest, ASendThatMovedEveryByteSucceedsEvenPastItsLimit) {
  int other = -1;
  auto socket = SocketOverPair(other);
  ASSERT_NE(socket, nullptr);
  TcpSocket limited(::dup(other), "pair", 1500, kNoLimit, kNoLimit, false);
  ::close(other);
  // Every reading of the clock moves it on by a second: the send limit runs out while the
  // bytes are being handed over.
  uint64_t fake = 0;
  platform::SetClockForTesting([&] { return fake += 1000; });
  const int sent = limited.Send("abc", 3, &stop);
  platform::SetClockForTesting(nullptr);
  EXPECT_EQ(sent, 3);
}

TEST_F(SocketTest, SendAfterThePeerLeftNeitherRaisesNorSucceeds) {
  auto peer = RawPeer::Listen([](int) {});
  auto socket = ConnectTo(peer->Port(), stop);
  ASSERT_NE(socket, nullptr);
  peer->Join();  // the peer has closed
  char byte;
  EXPECT_EQ(socket->ReceiveSome(&byte, 1, &stop), 0);
  std::string block(256 * 1024, 'y');
  // Either the close is seen at once (-2) or the data goes into the void; never SIGPIPE.
  int r = 0;
  for (int i = 0; i < 20 && r >= 0; ++i)
    r = socket->Send(block.data(), static_cast<int32_t>(block.size()), &stop);
  EXPECT_EQ(r, -2);
}

TEST_F(SocketTest, CloseFromAnotherThreadWakesABlockedReceive) {
  // The close shuts the socket down, which the blocked wait may see before the close event: the
  // receive must still fail rather than report a peer that closed (0).
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "Receive" : "ReceiveSome");
    platform::Event done;
    // Silent until the end: a receive the close did not wake would see the peer close (0) only
    // after the test's bound.
    auto peer = RawPeer::Listen([&](int) { done.Wait(kNeverMs); });
    auto socket = ConnectTo(peer->Port(), stop);
    ASSERT_NE(socket, nullptr);
    char byte;
    EXPECT_TRUE(platform::Testing::ReturnsWithin(
        kSafetyMs,
        [&] {
          EXPECT_LT(whole ? socket->Receive(&byte, 1, &stop) : socket->ReceiveSome(&byte, 1, &stop), 0);
        },
        [&] { socket->Close(); }))
        << "the close did not wake the blocked receive";
    EXPECT_EQ(socket->Close(), 0);  // a second close does nothing
    done.Set();
  }
}

// Close wakes every kind of blocked wait on the socket: the shutdown alone ends them.
TEST_F(SocketTest, CloseFromAnotherThreadWakesABlockedAcceptAndSend) {
  // The accept and send limits outlast the test's bound: only the close can end the waits in time.
  auto listener = CreateListener("127.0.0.1", 0, kNeverMs, kNoLimit, kNeverMs, true);
  ASSERT_NE(listener, nullptr);
  {
    EXPECT_TRUE(platform::Testing::ReturnsWithin(
        kSafetyMs,
        [&] {
          EXPECT_EQ(listener->AcceptTcp(&stop), nullptr);
        },
        [&] { listener->Close(); }))
        << "the close did not wake the blocked accept";
  }
  platform::Event done;
  auto peer = RawPeer::Listen([&](int) { done.Wait(kNeverMs); });  // never reads
  auto socket = ConnectTo(peer->Port(), stop, kNeverMs);
  ASSERT_NE(socket, nullptr);
  const std::string big(8 * 1024 * 1024, 'x');
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs,
      [&] {
        EXPECT_LT(socket->Send(big.data(), static_cast<int32_t>(big.size()), &stop), 0);
      },
      [&] { socket->Close(); }))
      << "the close did not wake the blocked send";
  done.Set();
}

// A listener in a process without free descriptors refuses the newcomer, whose connection
// closes at once, instead of leaving it queued while the accept loop spins on it; once
// descriptors are free again it accepts as before.
TEST_F(SocketTest, ListenerOutOfDescriptorsRefusesTheNewcomerAndGoesOn) {
#ifdef __SANITIZE_ADDRESS__
  // The address checker's build also checks dynamic types, and that check needs a free
  // descriptor of its own (it probes memory through a pipe): with none left it reports every
  // virtual call. The plain and thread-checked builds run this test.
  GTEST_SKIP() << "the sanitizer's type check needs free descriptors";
#endif
  // An accept limit that outlasts the test's bound: the accept that returns in time refused the
  // newcomer rather than waited on it.
  auto listener = CreateListener("127.0.0.1", 0, 60000, kNoLimit, kNeverMs, true);
  ASSERT_NE(listener, nullptr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(listener->GetLocalPort());
  // The clients' own descriptors come first: a connect needs none of its own.
  const int refused = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int welcome = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(refused, 0);
  ASSERT_GE(welcome, 0);
  {
    platform::Testing::DescriptorsUsedUp full;
    ASSERT_GT(full.Held(), 0u);
    ASSERT_EQ(::connect(refused, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_EQ(listener->AcceptTcp(&stop), nullptr); }))
        << "the accept waited on the newcomer it could not take";
    // Closed, not silent: the read ends at the close, long before its own bound.
    EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_EQ(ReadToEnd(refused, kNeverMs), ""); }))
        << "the newcomer was left open";
    full.Free(1);
    ASSERT_EQ(::connect(welcome, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto accepted = listener->AcceptTcp(&stop);
    ASSERT_NE(accepted, nullptr);
    WriteAll(welcome, "ok");
    char ok[2];
    EXPECT_EQ(accepted->Receive(ok, 2, &stop), 2);
  }
  ::close(refused);
  ::close(welcome);
}

// A wait for a newcomer that cannot be made (here: the stop event can get no descriptor to be
// polled beside the listener) fails again as soon as it is tried: the accept pauses before it
// returns, as after a failed accept, so that a loop that tries again at once never spins.
TEST_F(SocketTest, AnAcceptWhoseWaitFailsPausesBeforeItReturns) {
  auto listener = CreateListener("127.0.0.1", 0, 60000, kNoLimit, kShort, true);
  ASSERT_NE(listener, nullptr);
  platform::Event fresh{platform::EventKind::Manual};  // no descriptor yet
  platform::Testing::DescriptorsUsedUp full;
  ASSERT_GT(full.Held(), 0u);
  ASSERT_LT(fresh.Fd(), 0);
  EXPECT_GE(Timed([&] { EXPECT_EQ(listener->AcceptTcp(&fresh), nullptr); }), uint64_t{kAcceptRetryPauseMs});
}

TEST_F(SocketTest, OneThreadSendsWhileAnotherReceives) {
  const size_t total = 512 * 1024;
  auto peer = RawPeer::Listen([&](int fd) { WriteAll(fd, ReadExactly(fd, total, 10000)); });
  auto socket = ConnectTo(peer->Port(), stop);
  ASSERT_NE(socket, nullptr);
  std::string out(total, '\0');
  for (size_t i = 0; i < total; ++i) out[i] = static_cast<char>(i * 7);
  std::string in(total, '\0');
  int received = 0;
  std::thread reader([&] { received = socket->Receive(in.data(), static_cast<int32_t>(total), &stop); });
  EXPECT_EQ(socket->Send(out.data(), static_cast<int32_t>(total), &stop), static_cast<int>(total));
  reader.join();
  EXPECT_EQ(received, static_cast<int>(total));
  EXPECT_EQ(in, out);
}

TEST_F(SocketTest, ListenersAcceptAndStop) {
  EXPECT_EQ(CreateListener("127.0.0.1", 65536, 1, 1, 1, true), nullptr);
  EXPECT_EQ(CreateListener("localhost", 0, 1, 1, 1, true), nullptr);  // no name look-up
  auto listener = CreateListener("127.0.0.1", 0, 60000, kNoLimit, kNeverMs, true);
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->GetPeerName(), nullptr);
  const uint16_t port = listener->GetLocalPort();
  ASSERT_NE(port, 0);

  auto client = RawPeer::Connect(port, [](int fd) {
    WriteAll(fd, "hi");
    ReadToEnd(fd, 2000);
  });
  auto accepted = AcceptWithTimeout(*listener, &stop);
  ASSERT_NE(accepted, nullptr);
  EXPECT_STREQ(accepted->GetPeerName(), "127.0.0.1");
  EXPECT_EQ(accepted->GetLocalAddress(), 0x7F000001u);
  EXPECT_EQ(listener->GetLocalAddress(), 0x7F000001u);
  EXPECT_EQ(accepted->GetSendLimit(), 60000u);
  EXPECT_EQ(accepted->GetReceiveLimit(), kNoLimit);
  char hi[2];
  EXPECT_EQ(accepted->Receive(hi, 2, &stop), 2);
  accepted.reset();
  client->Join();

  stop.Set();
  EXPECT_EQ(AcceptWithTimeout(*listener, &stop), nullptr);
  stop.Reset();
  // The accept limit outlasts the test's bound: only the stop ends the wait in time.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs,
      [&] {
        EXPECT_EQ(AcceptWithTimeout(*listener, &stop), nullptr);
      },
      [&] { stop.Set(); }))
      << "the stop did not end the accept";
}

TEST(SocketHelpers, ClockHandlesAndAddressTable) {
  platform::Event event;
  EXPECT_EQ(WaitForHandle(nullptr, 10), 0);
  EXPECT_EQ(WaitForHandle(&event, 5), 0);
  event.Set();
  EXPECT_EQ(WaitForHandle(&event, 5), 1);
  const uint64_t a = GetMilliseconds();
  platform::SleepMs(2);
  EXPECT_GE(GetMilliseconds(), a + 1);

  std::vector<uint32_t> table;
  ASSERT_EQ(GetIpAddressTable(table), 0);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  EXPECT_NE(std::find(table.begin(), table.end(), 0x7F000001u), table.end());
}
