// The datagram media transport against raw UDP peers on loopback: the receiving rules that keep
// a picture whole (numbering, markers, the peer's address), the sender's numbering, and waits
// that stay bounded and stop on the chain's event, also for a port that another program holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "pocketlite/Media/UdpEndpoint.h"

namespace PocketLite {
namespace {

// Host byte order, as CUdpParams expects it; RawPeer converts with htonl before it hands an
// address to the socket.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kOtherLoopback = 0x7F000002;  // another address of this machine
// Kept short because the back-off test waits it out four times, and so does every receive that
// finds nothing.
constexpr uint32_t kTestWaitMs = 100;
// How long a test waits for a receive the chain's event should end.
constexpr uint32_t kSafetyMs = 20000;
// An endpoint wait that outlasts the test: a receive that returns in time was ended by the event.
constexpr uint32_t kNeverMs = 60000;

// A raw UDP socket on an address of this machine, as a peer or a stranger.
class RawPeer {
 public:
  // With port 0 the kernel picks a free port, which getsockname reads back into m_port.
  explicit RawPeer(uint32_t address = kLoopback, uint16_t port = 0) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    // A failed bind is only remembered; the tests that depend on a particular address check
    // Bound() themselves.
    m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    socklen_t size = sizeof local;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
    // 300000 microseconds, the 300 ms after which Next gives up instead of blocking the test.
    timeval limit{0, 300000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawPeer() { ::close(m_fd); }
  bool Bound() const { return m_bound; }
  uint16_t Port() const { return m_port; }

  void SendTo(uint16_t port, const std::vector<uint8_t>& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    ASSERT_EQ(
        ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(datagram.size()));
  }
  // The next datagram, empty after 300 ms; `fromPort` gets its source port.
  std::vector<uint8_t> Next(uint16_t* fromPort = nullptr) {
    // More than any IPv4 UDP datagram can hold, so a datagram is never cut and its size can be
    // compared exactly.
    std::vector<uint8_t> bytes(70000);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n =
        ::recvfrom(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
    // recvfrom returns -1 after the time limit and 0 for an empty datagram; both become an empty
    // vector, so callers cannot tell them apart.
    bytes.resize(n > 0 ? n : 0);
    // Without a datagram `from` is still zeroed, and the caller gets port 0.
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return bytes;
  }

 private:
  int m_fd;
  bool m_bound;
  uint16_t m_port = 0;
};

struct RecordingSink : MediaEventSink {
  void OnNothingReceived() override { ++nothing; }
  void OnPortInUse(uint16_t port) override {
    ++portInUse;
    lastPort = port;
  }
  // Atomic, so a notice may come from another thread than the one that reads the counts.
  std::atomic<int> nothing{0};
  std::atomic<int> portInUse{0};
  std::atomic<int> lastPort{0};
};

// CPU time of the calling thread only, in milliseconds. A sleeping thread adds next to nothing,
// which is how a real wait is told from a spinning one.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

class UdpEndpointTest : public testing::Test {
 protected:
  // The wait is a static setting shared by all endpoints, so TearDown has to restore it, also for
  // tests that raised it to kNeverMs.
  void SetUp() override { CUdpEndpoint::SetWaitForTesting(kTestWaitMs); }
  void TearDown() override { CUdpEndpoint::SetWaitForTesting(0); }

  // gtest makes a new fixture object for each test, so an event set in one test cannot end the
  // waits of the next.
  platform::Event m_Stop{platform::EventKind::Manual};
  RecordingSink m_Sink;
};

// Builds the header byte and a payload of one repeated value: sequence 5 with marker 1 gives 5 <<
// 1 | 1 = 11. The result is payload + 1 bytes long.
std::vector<uint8_t> Datagram(int sequence, int marker, size_t payload, uint8_t fill) {
  std::vector<uint8_t> bytes(payload + 1, fill);
  bytes[0] = static_cast<uint8_t>(sequence << 1 | marker);
  return bytes;
}

// Each case runs its steps in order on one endpoint, because the result of a step depends on the
// last number taken. In the loss case 5 is taken, 7 and 8 are dropped since 6 never came, the
// marked 3 starts afresh and 4 follows it.
TEST_F(UdpEndpointTest, ReceivingRules) {
  // kNobody sends nothing, so the receive has to time out; kEmpty sends a datagram without even a
  // header byte.
  enum Source { kPeer, kStranger, kNobody, kEmpty };
  // The defaults describe the plain good case: {kPeer, 127, 0} is an unmarked block of 10 bytes
  // that must be taken with key 0.
  struct Step {
    Source source;
    int sequence = 0, marker = 0;
    size_t payload = 10;
    int result = kUdpReceived;
    int key = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"the first datagram is taken only when marked",
       {{kPeer, 0, 0, 10, kUdpNothingYet},
        {kPeer, 1, 0, 10, kUdpNothingYet},
        {kPeer, 77, 1, 10, kUdpReceived, 1}}},
      {"an unmarked successor is taken, 0 follows 127",
       {{kPeer, 126, 1, 10, kUdpReceived, 1},
        {kPeer, 127, 0},
        {kPeer, 0, 0},
        {kPeer, 1, 1, 10, kUdpReceived, 1}}},
      {"a repeated number is dropped",
       {{kPeer, 5, 1, 10, kUdpReceived, 1}, {kPeer, 5, 1, 10, kUdpRejected}, {kPeer, 6, 0}}},
      {"after a loss unmarked datagrams wait for a marked one",
       {{kPeer, 5, 1, 10, kUdpReceived, 1},
        {kPeer, 7, 0, 10, kUdpNothingYet},
        {kPeer, 8, 0, 10, kUdpNothingYet},
        {kPeer, 3, 1, 10, kUdpReceived, 1},
        {kPeer, 4, 0}}},
      {"another address is ignored, whatever its port",
       {{kStranger, 5, 1, 10, kUdpRejected}, {kPeer, 5, 1, 10, kUdpReceived, 1}}},
      {"a datagram larger than the buffer is dropped whole, the largest block is taken",
       {{kPeer, 5, 1, 32000, kUdpRejected}, {kPeer, 5, 1, 31999, kUdpReceived, 1}}},
      {"an empty datagram is refused", {{kEmpty, 0, 0, 0, kUdpRejected}, {kPeer, 9, 1, 1, kUdpReceived, 1}}},
      {"nothing within the wait", {{kNobody, 0, 0, 0, kUdpNothingYet}}},
  };
  RawPeer peer, stranger(kOtherLoopback);
  ASSERT_TRUE(stranger.Bound());
  for (const Case& c : cases) {
    // Port 0 makes the endpoint bind any free port, so the senders have to ask LocalPort() for it.
    const CUdpParams params(kLoopback, 0);
    // A new endpoint for every case, so that no case inherits the last number taken by the one
    // before.
    CUdpEndpoint endpoint(&params, &m_Stop, &m_Sink, false);
    ASSERT_TRUE(endpoint.HasSocket());
    // The sink is shared by all cases and must start each one at zero.
    m_Sink.nothing = 0;
    int expectedNotices = 0;
    std::vector<uint8_t> buffer(kUdpBufferBytes);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // Starts at 1 and differs from step to step, so neither the zeroed buffer nor a block left
      // by an earlier step can pass for the new one.
      const uint8_t fill = static_cast<uint8_t>(i + 1);
      if (s.source == kPeer)
        peer.SendTo(endpoint.LocalPort(), Datagram(s.sequence, s.marker, s.payload, fill));
      if (s.source == kStranger)
        stranger.SendTo(endpoint.LocalPort(), Datagram(s.sequence, s.marker, s.payload, fill));
      if (s.source == kEmpty) peer.SendTo(endpoint.LocalPort(), {});
      // The length goes in as the buffer's capacity and comes back as the block's size, so it is
      // set anew for every receive.
      int length = kUdpBufferBytes, key = -1;
      EXPECT_EQ(endpoint.Receive(buffer.data(), &length, &key), s.result) << c.name << ", step " << i;
      // Both a wait that ran out and a datagram dropped by the numbering give one notice; a
      // rejected datagram gives none.
      if (s.result == kUdpNothingYet) ++expectedNotices;
      if (s.result != kUdpReceived) {
        EXPECT_EQ(length, 0) << c.name << ", step " << i;
        continue;
      }
      EXPECT_EQ(key, s.key) << c.name << ", step " << i;
      // ASSERT rather than EXPECT, since the next check reads `length` bytes from the buffer.
      ASSERT_EQ(length, static_cast<int>(s.payload)) << c.name << ", step " << i;
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + length, [&](uint8_t b) { return b == fill; }))
          << c.name << ", step " << i;
    }
    EXPECT_EQ(m_Sink.nothing.load(), expectedNotices) << c.name;
  }
}

TEST_F(UdpEndpointTest, ABlockLargerThanTheCallersBufferIsNeverCut) {
  RawPeer peer;
  const CUdpParams params(kLoopback, 0);
  CUdpEndpoint endpoint(&params, &m_Stop, nullptr, false);
  peer.SendTo(endpoint.LocalPort(), Datagram(1, 1, 200, 7));
  std::vector<uint8_t> buffer(100, 0);
  int length = 100, key = 0;
  EXPECT_EQ(endpoint.Receive(buffer.data(), &length, &key), kUdpRejected);
  EXPECT_EQ(length, 0);
  // The caller's bytes must stay untouched as well, so not even the first 100 of the 200 bytes may
  // be copied.
  EXPECT_EQ(buffer, std::vector<uint8_t>(100, 0));
}

TEST_F(UdpEndpointTest, SenderNumbersItsDatagramsAndRefusesOversizedBlocks) {
  RawPeer peer;
  const CUdpParams params(kLoopback, peer.Port());
  CUdpEndpoint sender(&params, &m_Stop, nullptr, true);
  const std::vector<uint8_t> block(31999, 0x5A);
  // 130 rounds go past the wrap: round 128 has number 0 and no marker, header 0; round 129 has
  // number 1 and, being divisible by 3, the marker, header 3.
  for (int i = 0; i < 130; ++i) {
    ASSERT_EQ(sender.Send(block.data(), i == 3 ? 31999 : 4, i % 3 == 0), kUdpReceived);
    if (i == 1) {
      // A refused block uses no number.
      const std::vector<uint8_t> tooLong(32000);
      // Sent between rounds 1 and 2: round 2 must still carry number 2, header 4. Had the long
      // block left, its datagram would turn up there instead.
      EXPECT_EQ(sender.Send(tooLong.data(), 32000, 1), kUdpSendFailed);
    }
    // Read after every send, so the peer's queue never has to hold many datagrams.
    const std::vector<uint8_t> datagram = peer.Next();
    ASSERT_EQ(datagram.size(), i == 3 ? 32000u : 5u) << i;
    EXPECT_EQ(datagram[0], ((i % 128) << 1) | (i % 3 == 0 ? 1 : 0)) << i;
    EXPECT_EQ(datagram[1], 0x5A);
  }
  EXPECT_EQ(sender.Send(nullptr, 4, 1), kUdpNoBuffer);
}

TEST_F(UdpEndpointTest, SenderAndReceiverEndpointsCarryBlocksAndKeys) {
  const CUdpParams receiveParams(kLoopback, 0);
  CUdpEndpoint receiver(&receiveParams, &m_Stop, nullptr, false);
  // The receiver has to exist first, as its bound port is the sender's destination.
  const CUdpParams sendParams(kLoopback, receiver.LocalPort());
  CUdpEndpoint sender(&sendParams, &m_Stop, nullptr, true);
  std::vector<uint8_t> buffer(kUdpBufferBytes);
  for (int i = 0; i < 5; ++i) {
    // Size and content change every round (100 to 104 bytes), so a stale block in the reused
    // buffer is noticed.
    const std::vector<uint8_t> block(100 + i, static_cast<uint8_t>(i));
    ASSERT_EQ(sender.Send(block.data(), static_cast<int>(block.size()), i == 0 || i == 3), kUdpReceived);
    int length = kUdpBufferBytes, key = -1;
    ASSERT_EQ(receiver.Receive(buffer.data(), &length, &key), kUdpReceived) << i;
    EXPECT_EQ(key, i == 0 || i == 3 ? 1 : 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), block);
  }
}

TEST_F(UdpEndpointTest, AProbingReceiverAnnouncesItselfUntilThePeerSpeaks) {
  // The probe goes to the local port + 2 at the peer's address.
  std::unique_ptr<RawPeer> probeTarget;
  std::unique_ptr<CUdpEndpoint> endpoint;
  // The endpoint needs the exact port two below one that is already held. Another program may have
  // it, so a failed bind starts over with a new pair.
  for (int attempt = 0; attempt < 20 && !endpoint; ++attempt) {
    probeTarget = std::make_unique<RawPeer>();
    // Below 1026 the endpoint's port would fall under 1024, where binding usually needs
    // privileges.
    if (probeTarget->Port() < 1026) continue;
    const CUdpParams params(kLoopback, static_cast<uint16_t>(probeTarget->Port() - 2), true);
    endpoint = std::make_unique<CUdpEndpoint>(&params, &m_Stop, nullptr, false);
    if (!endpoint->HasSocket()) endpoint.reset();
  }
  ASSERT_TRUE(endpoint);
  std::vector<uint8_t> buffer(kUdpBufferBytes);
  int length = kUdpBufferBytes, key = 0;
  // Nobody has sent anything yet, so this receive runs out of time; its probe is read below.
  EXPECT_EQ(endpoint->Receive(buffer.data(), &length, &key), kUdpNothingYet);
  uint16_t from = 0;
  EXPECT_EQ(probeTarget->Next(&from), std::vector<uint8_t>{kUdpProbe});
  EXPECT_EQ(from, endpoint->LocalPort());

  // The peer answers from any port; after that no probe leaves.
  RawPeer peer;
  peer.SendTo(endpoint->LocalPort(), Datagram(0, 1, 4, 1));
  // The failed receive set the length to 0, so the capacity has to be given again.
  length = kUdpBufferBytes;
  EXPECT_EQ(endpoint->Receive(buffer.data(), &length, &key), kUdpReceived);
  EXPECT_EQ(probeTarget->Next(), std::vector<uint8_t>{kUdpProbe});  // sent before that datagram was read
  length = kUdpBufferBytes;
  EXPECT_EQ(endpoint->Receive(buffer.data(), &length, &key), kUdpNothingYet);
  // An empty result after Next's 300 ms means that the last receive sent no probe.
  EXPECT_TRUE(probeTarget->Next().empty());
}

TEST_F(UdpEndpointTest, APortHeldElsewhereBacksOffInsteadOfSpinning) {
  RawPeer holder(0);  // every local address, as a receiving endpoint binds
  // The port is already bound, so the endpoint's own bind must fail and leave it without a socket.
  const CUdpParams params(kLoopback, holder.Port());
  CUdpEndpoint endpoint(&params, &m_Stop, &m_Sink, false);
  ASSERT_FALSE(endpoint.HasSocket());
  std::vector<uint8_t> buffer(kUdpBufferBytes);
  const uint64_t start = platform::NowMs();
  // Wall time shows that the calls waited, CPU time that they slept while doing so.
  const double cpuStart = ThreadCpuMs();
  constexpr int kCalls = 4;
  for (int i = 0; i < kCalls; ++i) {
    int length = kUdpBufferBytes, key = 0;
    EXPECT_EQ(endpoint.Receive(buffer.data(), &length, &key), kUdpNoSocket);
  }
  const double wallMs = static_cast<double>(platform::NowMs() - start);
  // Four calls of 100 ms each must take at least 395 ms; the 5 ms allow for clock rounding.
  EXPECT_GE(wallMs, kCalls * kTestWaitMs - 5.0);
  EXPECT_LT(ThreadCpuMs() - cpuStart, wallMs / 4);
  // Four failed receives, but a single notice.
  EXPECT_EQ(m_Sink.portInUse.load(), 1);
  EXPECT_EQ(m_Sink.lastPort.load(), holder.Port());

  // Stopping the chain ends the back-off at once: a back-off that kept its wait would outlast the
  // test's bound.
  CUdpEndpoint::SetWaitForTesting(kNeverMs);
  // Set before the call, so this covers a wait that finds the event already set;
  // TheChainsEventEndsAWaitingReceive covers the other order.
  m_Stop.Set();
  int length = kUdpBufferBytes, key = 0;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs, [&] { EXPECT_EQ(endpoint.Receive(buffer.data(), &length, &key), kUdpNoSocket); }))
      << "the back-off went on past the stop";
  int noData = 0;
  EXPECT_EQ(endpoint.Send(buffer.data(), 4, 1), kUdpNoSocket);
  // Null parameters, event and observer are accepted and give the same result.
  EXPECT_EQ(CUdpEndpoint(nullptr, nullptr, nullptr, false).Receive(buffer.data(), &noData, &noData),
            kUdpNoSocket);
}

TEST_F(UdpEndpointTest, TheChainsEventEndsAWaitingReceive) {
  // With a wait of 60 s and no sender, only the event can end the receive within the 20 s limit.
  CUdpEndpoint::SetWaitForTesting(kNeverMs);
  const CUdpParams params(kLoopback, 0);
  CUdpEndpoint endpoint(&params, &m_Stop, nullptr, false);
  std::vector<uint8_t> buffer(kUdpBufferBytes);
  int length = kUdpBufferBytes, key = 0;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs,
      [&] {
        // A stopped wait gives the same result as one that ran out; a caller has to look at the
        // event to tell them apart.
        EXPECT_EQ(endpoint.Receive(buffer.data(), &length, &key), kUdpNothingYet);
      },
      [this] { m_Stop.Set(); }))
      << "the chain's event did not end the receive";
}

}  // namespace
}  // namespace PocketLite
