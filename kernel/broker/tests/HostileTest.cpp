// Peers that do not play by the rules, written byte for byte on raw sockets: an idle
// connection, oversized and unknown frames, stray ids and double binds, a subscriber that
// stops reading, and a flood of connections. The server must go on serving the others and
// leave no descriptor or thread behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BrokerTestSupport.h"
#include "kernel/base/Thread.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/WaitingRoom.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/MovableClock.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

// A broker peer on a plain socket.
class RawBrokerPeer {
 public:
  // Connects to 127.0.0.1:port, from the loopback address `from` when one is given; a receive
  // buffer size above 0 is set before connecting.
  explicit RawBrokerPeer(uint16_t port, int receiveBuffer = 0, const char* from = nullptr)
      : m_nFd(ConnectFrom(port, from, receiveBuffer)), m_bConnected(m_nFd >= 0) {}
  ~RawBrokerPeer() {
    if (m_nFd >= 0) ::close(m_nFd);
  }
  RawBrokerPeer(const RawBrokerPeer&) = delete;
  RawBrokerPeer& operator=(const RawBrokerPeer&) = delete;

  bool Handshake() {
    if (!m_bConnected) return false;
    WriteAll(m_nFd, Handshaker::RequestText(kDefaultBrokerVersion).GetBuffer());
    return ReadUntil(m_nFd, "\r\n\r\n").rfind("HTTP/1.0 200 OK", 0) == 0;
  }
  void Send(uint8_t id, int type, const Message& message) { WriteAll(m_nFd, FrameBytes(id, type, message)); }
  bool Read(uint8_t& id, int& type, std::unique_ptr<Message>& message, uint32_t ms = 3000) {
    return ReadFrame(m_nFd, id, type, message, ms);
  }
  // Binds `objectId` on `id` and reads the answer: its type, or -1 without one.
  int Bind(uint8_t id, const char* objectId) {
    Send(id, pmBind, PropertyMessage("objectid", objectId));
    uint8_t replyId = 0;
    int type = 0;
    std::unique_ptr<Message> reply;
    if (!Read(replyId, type, reply) || replyId != id) return -1;
    return type;
  }
  // True when the server closes the connection within `ms` (whatever it sent before).
  bool ClosedByServer(uint32_t ms = 3000) {
    const uint64_t end = platform::NowMs() + ms;
    char sink[65536];
    while (platform::NowMs() < end) {
      timeval tv{0, 50000};
      setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t got = ::recv(m_nFd, sink, sizeof sink, 0);
      if (got == 0) return true;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    }
    return false;
  }
  // True while the server holds the connection open: nothing waits to be read, or what waits is
  // not its end.
  bool StillOpen() const {
    char byte;
    const ssize_t got = ::recv(m_nFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
  int Fd() const { return m_nFd; }

 private:
  int m_nFd = -1;
  bool m_bConnected = false;
};

class HostileTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pServer = std::make_unique<BrokerServer>();
    m_pObject = m_pServer->Publish();
  }
  void TearDown() override {
    Handshaker::SetHeaderTimeout(0);
    EXPECT_EQ(m_pObject->FreeAndWait(5000), 0);
    m_pServer.reset();
    EXPECT_TRUE(m_Leaks.Clean());
  }
  // A well-behaved client still gets served.
  void ExpectServing() {
    BrokerClient client;
    auto stub = client.Bind(m_pServer->AddressOf(m_pObject->GetObjectId()));
    ASSERT_TRUE(stub);
    AttributeList none, out;
    EXPECT_EQ(stub->Call("Return7", none, out), 7);
  }

  // First: the server and its connections go before the real clock comes back, so that none of
  // them sees time run backwards.
  platform::Testing::MovableClock m_Clock;
  LeakCheck m_Leaks;
  std::unique_ptr<BrokerServer> m_pServer;
  TestObject* m_pObject = nullptr;
};

TEST_F(HostileTest, IdleConnectionHoldsUpNobody) {
  constexpr uint32_t kHeaderLimitMs = 1500;
  Handshaker::SetHeaderTimeout(kHeaderLimitMs);
  RawBrokerPeer idle(m_pServer->Port());
  ExpectServing();
  EXPECT_TRUE(idle.StillOpen()) << "the others were served only once the idle peer's time was up";
  // The idle peer is dropped once the header limit has passed.
  EXPECT_TRUE(idle.ClosedByServer(kHeaderLimitMs + 3000));
}

TEST_F(HostileTest, StrayIdsAndDoubleBindsTouchOnlyTheirOwnId) {
  RawBrokerPeer peer(m_pServer->Port());
  ASSERT_TRUE(peer.Handshake());
  // Frames for ids nobody bound are dropped, a close notice included.
  peer.Send(9, pmGetProperty, PropertyMessage("Counter"));
  peer.Send(7, pmClosePipe, AttributesMessage());
  ASSERT_EQ(peer.Bind(3, m_pObject->GetObjectId()), pmGetActionSuccess);
  EXPECT_EQ(peer.Bind(3, m_pObject->GetObjectId()), pmActionFailure);  // id in use
  EXPECT_EQ(peer.Bind(4, "no-such-object"), pmActionFailure);
  peer.Send(4, pmGetProperty, PropertyMessage("Counter"));  // refused id: dropped
  EXPECT_EQ(peer.Bind(255, m_pObject->GetObjectId()), pmGetActionSuccess);
  EXPECT_EQ(m_pObject->GetProxyCount(), 2u);

  // The first answer to come is the one for id 3's request.
  peer.Send(3, pmGetProperty, PropertyMessage("Counter"));
  uint8_t id = 0;
  int type = 0;
  std::unique_ptr<Message> reply;
  ASSERT_TRUE(peer.Read(id, type, reply));
  EXPECT_EQ(id, 3);
  EXPECT_EQ(type, pmGetActionSuccess);
  ExpectServing();
}

TEST_F(HostileTest, MalformedFramesEndOnlyTheirConnection) {
  const std::string frames[] = {
      FrameHeader(0, pmCall, 0xFFFFFFF0u),  // a huge length
      FrameHeader(0, pmPipeBroken, 0),      // the local-only type
      FrameHeader(0, 99, 0),                // no such type
      FrameHeader(0, pmCall, 3) + "abc",    // a body that is no call
  };
  BrokerClient bystander;
  auto stub = bystander.Bind(m_pServer->AddressOf(m_pObject->GetObjectId()));
  ASSERT_TRUE(stub);
  for (const std::string& frame : frames) {
    RawBrokerPeer peer(m_pServer->Port());
    ASSERT_TRUE(peer.Handshake());
    ASSERT_EQ(peer.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
    WriteAll(peer.Fd(), frame);
    EXPECT_TRUE(peer.ClosedByServer());
    EXPECT_TRUE(Eventually([&] { return m_pObject->GetProxyCount() == 1; }));
    AttributeList none, out;
    EXPECT_EQ(stub->Call("Return7", none, out), 7);
  }
}

TEST_F(HostileTest, SubscriberThatStopsReadingHoldsUpNobody) {
  RawBrokerPeer stuck(m_pServer->Port(), 4096);
  ASSERT_TRUE(stuck.Handshake());
  ASSERT_EQ(stuck.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  stuck.Send(0, pmAdvise, AttributesMessage());

  BrokerClient client;
  RecordingSink sink;
  auto stub = client.Bind(m_pServer->AddressOf(m_pObject->GetObjectId()), &sink);
  ASSERT_TRUE(stub);
  // A round trip on each pipe makes sure its subscription has been taken.
  String value;
  EXPECT_EQ(stub->GetProperty("Counter", value), 0);
  stuck.Send(0, pmGetProperty, PropertyMessage("Counter"));
  uint8_t id = 0;
  int type = 0;
  std::unique_ptr<Message> reply;
  ASSERT_TRUE(stuck.Read(id, type, reply));

  // Events at the pace of the reading subscriber: far more than the stuck one's socket and
  // queue can hold.
  constexpr size_t kEvents = 300;
  Buffer frame;
  std::string bytes(64000, 'f');
  frame.Append(static_cast<uint32_t>(bytes.size()), bytes.data());
  AsyncMessage event(0, frame);
  for (size_t i = 1; i <= kEvents; ++i) {
    EXPECT_EQ(m_pObject->FireEvent(event), 0);
    ASSERT_TRUE(sink.WaitForEvents(i, 3000)) << i;
  }
  // The stuck subscriber's proxy has given up on it; the other one still serves.
  EXPECT_TRUE(Eventually([&] { return m_pObject->GetProxyCount() == 1; }));
  EXPECT_EQ(stub->GetProperty("Counter", value), 0);
}

// Connections that have not shaken hands hold no thread slot: a flood of them past the slots
// takes none, and past the room's places each newcomer of the flooding address takes the place
// of its oldest, closed at once, long before the header limit.
TEST_F(HostileTest, ConnectionFloodIsRefusedWithoutFreezingTheAcceptLoop) {
  constexpr uint32_t kSlots = 8;
  constexpr uint32_t kCap = 6;
  constexpr int kFlood = 24;
  constexpr uint32_t kHeaderLimitMs = 2500;
  InitThreads(kSlots);
  struct Uncapped {
    ~Uncapped() { Thread::FreeThreads(); }
  } uncapped;
  Handshaker::SetHeaderTimeout(kHeaderLimitMs);
  FirstMessageRules caps;
  caps.total = kCap;
  m_pServer->manager.SetFirstMessage(caps);
  std::vector<std::unique_ptr<RawBrokerPeer>> flood;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<RawBrokerPeer>(m_pServer->Port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));  // within the listen backlog
  }
  int refused = 0;
  for (auto& peer : flood) refused += peer->ClosedByServer(30) ? 1 : 0;
  EXPECT_EQ(refused, kFlood - static_cast<int>(kCap));
  // The flood holds no slot meanwhile: a client from another address is served while the flood's
  // last connections still wait (before their header limit has let them go).
  RawBrokerPeer other(m_pServer->Port(), 0, "127.0.0.2");
  ASSERT_TRUE(other.Handshake());
  EXPECT_EQ(other.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  int waiting = 0;
  for (auto& peer : flood) waiting += peer->StillOpen() ? 1 : 0;
  EXPECT_GT(waiting, 0) << "served only once the flood's time was up";
  // The idle ones are closed once they have run out of time.
  for (auto& peer : flood) EXPECT_TRUE(peer->ClosedByServer(kHeaderLimitMs + 3000));
  ExpectServing();
}

// An accepted connection's stages after its handshake: one with nothing bound that says nothing
// is closed at its idle deadline, one with an object bound is kept (a capture program keeps its
// channel bound for its whole broadcast), and one connection binds at most its cap.
TEST_F(HostileTest, AcceptedConnectionsHaveAnIdleDeadlineAndABindCap) {
  BrokerShareRules rules;
  rules.bindsPerConnection = 2;
  rules.idleMs = 300;
  m_pServer->manager.SetBrokerShare(rules);
  RawBrokerPeer unbound(m_pServer->Port(), 0, "127.0.0.2");
  RawBrokerPeer bound(m_pServer->Port(), 0, "127.0.0.3");
  ASSERT_TRUE(unbound.Handshake());
  ASSERT_TRUE(bound.Handshake());
  EXPECT_EQ(bound.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  EXPECT_EQ(bound.Bind(1, m_pObject->GetObjectId()), pmGetActionSuccess);
  EXPECT_EQ(bound.Bind(2, m_pObject->GetObjectId()), pmActionFailure) << "a bind past the connection's cap";
  EXPECT_TRUE(unbound.ClosedByServer(rules.idleMs + kBrokerSweepMs));
  EXPECT_FALSE(bound.ClosedByServer(300));
  ExpectServing();
}

// When the accepted connections' share of thread slots is full and every address holds one
// connection, a newcomer from another address takes the place of one that made no use of it:
// holding objects is no use, a call on them is. One with nothing bound goes first, once past its
// grace.
TEST_F(HostileTest, AFullShareGivesWayToANewcomerOnlyFromAConnectionDoingLeast) {
  BrokerShareRules rules;
  rules.threads = 3;
  // Longer than any test runs: only the clock moved on makes a connection silent past it.
  rules.workingMs = 600000;
  rules.unboundGraceMs = 50;
  m_pServer->manager.SetBrokerShare(rules);
  // Three threads: the connection's and two proxies.
  RawBrokerPeer binder(m_pServer->Port(), 0, "127.0.0.2");
  ASSERT_TRUE(binder.Handshake());
  ASSERT_EQ(binder.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  ASSERT_EQ(binder.Bind(1, m_pObject->GetObjectId()), pmGetActionSuccess);
  ASSERT_EQ(m_pServer->manager.GetAcceptedThreads(), rules.threads) << "the share is full";
  RawBrokerPeer early(m_pServer->Port(), 0, "127.0.0.3");
  EXPECT_TRUE(early.Handshake()) << "a connection that only holds objects kept its place";
  EXPECT_TRUE(binder.ClosedByServer(1000));

  RawBrokerPeer worker(m_pServer->Port(), 0, "127.0.0.5");
  ASSERT_TRUE(worker.Handshake());
  ASSERT_EQ(worker.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  m_Clock.MoveOn(rules.unboundGraceMs + 50);
  RawBrokerPeer last(m_pServer->Port(), 0, "127.0.0.6");
  EXPECT_TRUE(last.Handshake()) << "the connection with nothing bound gave way";
  EXPECT_TRUE(early.ClosedByServer(1000));
  EXPECT_FALSE(worker.ClosedByServer(100));
}

// Among bound connections alike in what they hold and use, the one accepted last gives way: a
// client that has held its channel since before the others came keeps it.
TEST_F(HostileTest, TheLatestBoundConnectionGivesWayBeforeALongHeldOne) {
  BrokerShareRules rules;
  rules.threads = 4;
  rules.workingMs = 200;
  m_pServer->manager.SetBrokerShare(rules);
  RawBrokerPeer longHeld(m_pServer->Port(), 0, "127.0.0.2");
  ASSERT_TRUE(longHeld.Handshake());
  ASSERT_EQ(longHeld.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  RawBrokerPeer recent(m_pServer->Port(), 0, "127.0.0.3");
  ASSERT_TRUE(recent.Handshake());
  ASSERT_EQ(recent.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess);
  m_Clock.MoveOn(rules.workingMs + 50);
  RawBrokerPeer newcomer(m_pServer->Port(), 0, "127.0.0.4");
  EXPECT_TRUE(newcomer.Handshake());
  EXPECT_TRUE(recent.ClosedByServer(1000));
  EXPECT_FALSE(longHeld.ClosedByServer(100));
}

// A connection that has ended gives its thread slots back as its threads end, not at the next
// look for idle connections: other work (a media session's grant, here) gets them at once. A
// connection whose handshake is refused ends within microseconds of its start, often before the
// accept loop has counted it: it must not be counted after it has gone.
TEST_F(HostileTest, EndedConnectionsGiveTheirSlotsBackAtOnce) {
  constexpr uint32_t kPromptlyMs = 300;  // well within the idle sweep's second
  // The server's connection thread and its proxy.
  InitThreads(2);
  struct Uncapped {
    ~Uncapped() { Thread::FreeThreads(); }
  } uncapped;
  const struct {
    const char* name;
    bool bind;  // shakes hands and binds, then closes; else asks for another resource
    int times;  // the quick end races the accept loop: often enough to meet it
  } cases[] = {
      {"bound, then closed by its client", true, 3},
      {"its handshake refused", false, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.times; ++i) {
      {
        RawBrokerPeer client(m_pServer->Port());
        if (c.bind) {
          ASSERT_TRUE(client.Handshake()) << "client " << i;
          ASSERT_EQ(client.Bind(0, m_pObject->GetObjectId()), pmGetActionSuccess) << "client " << i;
        } else {
          WriteAll(client.Fd(), "GET /elsewhere HTTP/1.0\r\n\r\n");
          ASSERT_EQ(ReadUntil(client.Fd(), "\r\n\r\n").rfind("HTTP/1.0 404", 0), 0u) << "client " << i;
        }
      }
      const uint64_t end = platform::NowMs() + kPromptlyMs;
      std::shared_ptr<SlotGrant> grant;
      while (!grant && platform::NowMs() < end) {
        grant = SlotGrant::Take(2, 0);
        if (!grant) platform::SleepMs(5);
      }
      EXPECT_TRUE(grant) << "the ended connection's slots did not come back, client " << i;
    }
  }
}

}  // namespace
