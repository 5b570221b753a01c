// Links over loopback: between two links through a listener, and against a raw peer that
// sees exactly the enciphered bytes. Covers what an owner relies on: the local messages in their
// order, graceful and abrupt ends, and that nothing of a link outlives its end for long.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ScopedTestSetting.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "pocketlite/Link/LinkKey.h"
#include "pocketlite/Link/Notice.h"
#include "pocketlite/Link/PeerConnection.h"
#include "pocketlite/Link/PeerListener.h"
#include "tests/fakes/linkinbox/LinkInbox.h"

using namespace PocketLite;
using namespace ZPRKernel::Testing;
using Fakes::LinkInbox;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kWait = 5000;  // generous bound for what loopback does at once
constexpr uint32_t kSlowQueueWaitMs = 60000;
// How long a test waits for a call that must not wait on a blocked thread.
constexpr uint32_t kSafetyMs = 20000;
// A stop time-out for the link's threads, and a silent peer's patience, that outlast the test.
constexpr uint32_t kNeverMs = 60000;

std::vector<uint8_t> FrameOf(const CSignalMessage& m) {
  std::vector<uint8_t> frame;
  WriteMessage(m, frame);
  return frame;
}

CSignalMessage Text(uint32_t from, const std::string& text) {
  CSignalMessage m(kMsgText);
  m.SetNumber(TextField::From, from).SetText(TextField::Text, text);
  return m;
}

std::string Enciphered(CBlowfishStream& stream, std::vector<uint8_t> bytes) {
  stream.Encipher(bytes.data(), bytes.size());
  return std::string(bytes.begin(), bytes.end());
}

// Ends a link the way an owner does and waits until nothing holds it any more.
bool ReleaseAndWaitGone(std::shared_ptr<CPeerConnection>& link) {
  std::weak_ptr<CPeerConnection> watch = link;
  link->Abort();
  link->SetInUse(false);
  link.reset();
  return platform::Testing::Eventually([&] { return watch.expired(); }, kWait);
}

std::shared_ptr<CPeerConnection> ConnectTo(uint16_t port, LinkInbox& inbox) {
  auto link = CPeerConnection::Create(DefaultLinkKey());
  link->SetOwner(inbox.Poster());
  link->SetRemoteAddress(kLoopback);
  link->SetRemotePort(port);
  EXPECT_TRUE(link->Connect());
  return link;
}

// A connection to the listener on 127.0.0.1 at `port` from the loopback address `from`, whose
// receive gives up after 100 ms; -1 when it could not be made.
int ConnectToListener(uint16_t port, const char* from = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(kLoopback);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  timeval wait{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// Whether the listener closed the connection (its end reads as the end of the stream).
bool ClosedByListener(int fd) {
  char byte = 0;
  const ssize_t n = recv(fd, &byte, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Whether the connection is still open now, without waiting: nothing to read and no end.
bool StillOpen(int fd) {
  char byte = 0;
  return recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

class Notices {
 public:
  Notices() {
    SetNoticeSink([this](const std::string& text, const std::string& title) {
      std::lock_guard<std::mutex> g(lock_);
      seen_.push_back(title + "|" + text);
    });
  }
  ~Notices() { SetNoticeSink(nullptr); }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> seen_;
};

}  // namespace

TEST(PeerConnection, LinksThroughAListenerTalkBothWaysAndEndCleanly) {
  LinkInbox server, client;
  auto listener = CPeerListener::Create(DefaultLinkKey());
  ASSERT_TRUE(listener->Listen(server.Poster(), 0, "127.0.0.1"));
  auto link = ConnectTo(listener->Port(), client);

  auto connected = client.Next(kWait);
  ASSERT_NE(connected, nullptr);
  EXPECT_EQ(connected->Type(), kMsgConnected);
  EXPECT_EQ(link->LocalAddress(), kLoopback);
  EXPECT_TRUE(link->IsConnectMode());
  LinkHandle acceptedHandle = 0;
  auto accepted = server.Next(kWait, &acceptedHandle);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->Type(), kMsgAccepted);
  auto peer = std::dynamic_pointer_cast<CPeerConnection>(CLinkEndpoint::Find(acceptedHandle));
  ASSERT_NE(peer, nullptr);
  EXPECT_FALSE(peer->IsConnectMode());
  EXPECT_EQ(peer->RemoteAddressText(), "127.0.0.1");

  CSignalMessage details(kMsgDetails);
  details.SetNumber(DetailsField::UserId, 9).SetNumber(DetailsField::Country, 'G' + 'B' * 256);
  details.SetText(DetailsField::Nick, "Zo\xC3\xAB");
  EXPECT_EQ(link->Send(Text(1, "first")), kSendQueued);
  EXPECT_EQ(link->Send(details), kSendQueued);
  auto first = server.Next(kWait);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Text(TextField::Text), "first");
  auto second = server.Next(kWait);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FrameOf(*second), FrameOf(details));
  EXPECT_EQ(peer->Send(Text(2, "back")), kSendQueued);
  auto back = client.Next(kWait);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Text(TextField::Text), "back");

  // The client closes gracefully: both ends see their link close.
  link->CloseGracefully();
  EXPECT_EQ(link->Send(Text(1, "too late")), kSendClosing);
  auto clientClosed = client.Next(kWait);
  ASSERT_NE(clientClosed, nullptr);
  EXPECT_EQ(clientClosed->Type(), kMsgClosed);
  auto serverClosed = server.Next(kWait);
  ASSERT_NE(serverClosed, nullptr);
  EXPECT_EQ(serverClosed->Type(), kMsgClosed);
  EXPECT_TRUE(ReleaseAndWaitGone(link));
  EXPECT_TRUE(ReleaseAndWaitGone(peer));
  EXPECT_EQ(CLinkEndpoint::Find(acceptedHandle), nullptr);
}

TEST(PeerConnection, EveryByteOnTheWireIsEncipheredWithAFreshStreamEachWay) {
  const LinkKey key = DefaultLinkKey();
  const auto hello = FrameOf(Text(5, "from the link"));
  const auto one = Text(6, "one");
  const auto two = Text(7, "two");
  std::string wire;
  auto peer = RawPeer::Listen([&](int fd) {
    wire = ReadExactly(fd, hello.size());
    CBlowfishStream stream(key);
    // Two frames in one write and a third in two pieces.
    WriteAll(fd, Enciphered(stream, [&] {
               auto both = FrameOf(one);
               auto b = FrameOf(two);
               both.insert(both.end(), b.begin(), b.end());
               return both;
             }()));
    const auto third = FrameOf(Text(8, "three"));
    WriteAll(fd, Enciphered(stream, std::vector<uint8_t>(third.begin(), third.begin() + 5)));
    platform::SleepMs(20);
    WriteAll(fd, Enciphered(stream, std::vector<uint8_t>(third.begin() + 5, third.end())));
    ReadToEnd(fd, 3000);
  });
  LinkInbox inbox;
  auto link = ConnectTo(peer->Port(), inbox);
  ASSERT_EQ(inbox.Next(kWait)->Type(), kMsgConnected);
  EXPECT_EQ(link->Send(Text(5, "from the link")), kSendQueued);
  for (const char* expected : {"one", "two", "three"}) {
    auto m = inbox.Next(kWait);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Text(TextField::Text), expected);
  }
  ASSERT_TRUE(ReleaseAndWaitGone(link));
  peer->Join();
  ASSERT_EQ(wire.size(), hello.size());
  EXPECT_NE(wire[0], 'W');
  std::vector<uint8_t> plain(wire.begin(), wire.end());
  CBlowfishStream(key).Decipher(plain.data(), plain.size());
  EXPECT_EQ(plain, hello);
}

TEST(PeerConnection, APeerThatSendsNoFrameEndsTheLinkAsAProtocolError) {
  auto peer = RawPeer::Listen([](int fd) {
    CBlowfishStream stream(DefaultLinkKey());
    WriteAll(fd, Enciphered(stream, FrameOf(Text(1, "ok"))));
    WriteAll(fd, Enciphered(stream, {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'}));
    ReadToEnd(fd, 3000);
  });
  LinkInbox inbox;
  auto link = ConnectTo(peer->Port(), inbox);
  std::vector<uint32_t> types;
  while (auto m = inbox.Next(kWait)) {
    types.push_back(m->Type());
    if (m->Type() == kMsgError) {
      EXPECT_EQ(m->Number(ErrorField::Code), kErrorProtocol);
      EXPECT_EQ(m->Number(ErrorField::Local), 1u);
    }
    if (m->Type() == kMsgClosed) break;
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{kMsgConnected, kMsgText, kMsgError, kMsgClosed}));
  EXPECT_TRUE(ReleaseAndWaitGone(link));
}

TEST(PeerConnection, AnUnreachablePeerIsShownThenReportedAsErrorOneAndClosed) {
  uint16_t closedPort;
  {
    auto probe = ZPRKernel::CreateListener("127.0.0.1", 0, 1000, 1000, 1000, false);
    ASSERT_NE(probe, nullptr);
    closedPort = probe->GetLocalPort();
  }
  Notices notices;
  LinkInbox inbox;
  auto link = ConnectTo(closedPort, inbox);
  auto error = inbox.Next(kWait);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->Type(), kMsgError);
  EXPECT_EQ(error->Number(ErrorField::Code), kErrorConnectFailed);
  EXPECT_EQ(error->Number(ErrorField::Local), 1u);
  EXPECT_EQ(error->Text(ErrorField::Text), "Failed to connect to another peer");
  auto closed = inbox.Next(kWait);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->Type(), kMsgClosed);
  EXPECT_EQ(notices.Seen(), std::vector<std::string>{"!|Can't connect to 127.0.0.1 ."});
  EXPECT_FALSE(link->IsConnected());
  EXPECT_TRUE(ReleaseAndWaitGone(link));
}

TEST(PeerConnection, AListenerOnABusyPortReportsErrorTwo) {
  LinkInbox inbox;
  auto first = CPeerListener::Create(DefaultLinkKey());
  ASSERT_TRUE(first->Listen(inbox.Poster(), 0, "127.0.0.1"));
  auto second = CPeerListener::Create(DefaultLinkKey());
  LinkHandle from = 0;
  EXPECT_FALSE(second->Listen(inbox.Poster(), first->Port(), "127.0.0.1"));
  EXPECT_EQ(second->Port(), 0);
  auto error = inbox.Next(kWait, &from);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(from, second->Handle());
  EXPECT_EQ(error->Number(ErrorField::Code), kErrorListenFailed);
  EXPECT_EQ(error->Text(ErrorField::Text), "Failed to wait for connection");
}

// The close waits for the queue itself, not for the clock: programs and test drivers that hold
// the clock still (a scripted user owns it) must still see the end of a link whose queue was not
// yet sent when it was closed. The peer reads only after the close, so the frames are still
// queued then (more than the socket buffers hold).
TEST(PeerConnection, GracefulCloseSendsEverythingQueuedBeforeTheSocketIsShutDown) {
  const struct {
    const char* name;
    bool clockHeld;
    int count;
    size_t padding;
  } cases[] = {
      {"many small frames, clock running", false, 300, 200},
      {"frames beyond the socket buffers, clock held still", true, 400, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Event closing{platform::EventKind::Manual};
    std::string wire;
    // The peer's bounds cover queueing and ciphering four megabytes on a slow, busy machine: a
    // peer that gave up first would close the link while frames are still being queued.
    auto peer = RawPeer::Listen([&](int fd) {
      closing.Wait(kSlowQueueWaitMs);
      wire = ReadToEnd(fd, kSlowQueueWaitMs);
    });
    LinkInbox inbox;
    auto link = ConnectTo(peer->Port(), inbox);
    ASSERT_EQ(inbox.Next(kWait)->Type(), kMsgConnected);
    std::vector<uint8_t> expected;
    for (int i = 0; i < c.count; ++i) {
      const CSignalMessage m = Text(1, "message " + std::to_string(i) + std::string(c.padding, '.'));
      ASSERT_EQ(link->Send(m), kSendQueued);
      const auto frame = FrameOf(m);
      expected.insert(expected.end(), frame.begin(), frame.end());
    }
    std::unique_ptr<CSignalMessage> closed;
    {
      const uint64_t held = platform::NowMs();
      std::optional<platform::ScopedClockForTesting> clock;
      if (c.clockHeld) clock.emplace([held] { return held; });
      link->CloseGracefully();
      closing.Set();
      // LinkInbox waits in real time whatever the clock says; the link may take its whole close
      // bound to send what is queued.
      closed = inbox.Next(kCloseTimeoutMs + kWait);
    }
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->Type(), kMsgClosed);
    peer->Join();  // the peer read up to the end of the stream
    std::vector<uint8_t> plain(wire.begin(), wire.end());
    CBlowfishStream(DefaultLinkKey()).Decipher(plain.data(), plain.size());
    EXPECT_EQ(plain.size(), expected.size());
    EXPECT_TRUE(plain == expected);
    EXPECT_TRUE(ReleaseAndWaitGone(link));
  }
}

// The threads' stop time-out and the peer's silence outlast the test's bound: a call that waited
// for a blocked thread would not return in time.
TEST(PeerConnection, AbortAndDestructionDoNotWaitForBlockedThreads) {
  const platform::Testing::ScopedTestSetting stopTimeout(&CWorkerThread::SetStopTimeoutForTesting, kNeverMs);
  platform::Event release;
  auto peer = RawPeer::Listen([&](int fd) {
    release.Wait(kNeverMs);  // silent: the link's receiver blocks
    (void)fd;
  });
  LinkInbox inbox;
  auto link = ConnectTo(peer->Port(), inbox);
  ASSERT_EQ(inbox.Next(kWait)->Type(), kMsgConnected);
  std::unique_ptr<CSignalMessage> closed;
  bool gone = false;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] {
    link->Abort();
    closed = inbox.Next(kSafetyMs);
    gone = ReleaseAndWaitGone(link);
  })) << "the abort waited for the blocked receiver";
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->Type(), kMsgClosed);
  EXPECT_TRUE(gone);
  release.Set();
  peer->Join();

  // A listener blocked in its accept stops at once when it is destroyed.
  auto listener = CPeerListener::Create(DefaultLinkKey());
  ASSERT_TRUE(listener->Listen(inbox.Poster(), 0, "127.0.0.1"));
  platform::Testing::UntilOtherThreadsAsleep(platform::Testing::kAsleepWaitMs);  // in its accept
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { listener.reset(); }))
      << "the destruction waited for the blocked accept";
  EXPECT_EQ(inbox.Next(50), nullptr);  // and reports no error for it
}

// Peers that connect and say nothing: a listener keeps at most its limit of accepted links; past
// it, a newcomer from the one address holding them all takes the oldest silent one's place (a
// crowd churns its own silent places), and once a link has ended and been let go a newcomer
// takes its place without anyone put out.
TEST(PeerConnection, AListenerKeepsOnlyAFewPendingPeers) {
  CPeerConnection::SetReleaseWaitForTesting(50);
  constexpr size_t kMaxPendingPeers = 3;
  LinkInbox inbox;
  auto listener = CPeerListener::Create(DefaultLinkKey());
  ASSERT_TRUE(listener->Listen(inbox.Poster(), 0, "127.0.0.1", kMaxPendingPeers));
  const auto connect = [&] {
    const int fd = ConnectToListener(listener->Port());
    EXPECT_GE(fd, 0);
    return fd;
  };
  // From one address, which holds every place: each newcomer takes the place of the oldest
  // silent peer.
  std::vector<int> peers;
  for (size_t i = 0; i < kMaxPendingPeers + 2; ++i) peers.push_back(connect());
  size_t accepted = 0, putOut = 0;
  while (std::unique_ptr<CSignalMessage> m = inbox.Next(300)) {
    accepted += m->Type() == kMsgAccepted;
    putOut += m->Type() == kMsgClosed;
  }
  EXPECT_EQ(accepted, kMaxPendingPeers + 2);
  EXPECT_EQ(putOut, 2u);
  for (size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ClosedByListener(peers[i]), i < 2);
  }
  // One silent peer goes; once its link has ended and been let go, a newcomer is taken.
  close(peers[2]);
  LinkHandle closedHandle = 0;
  std::unique_ptr<CSignalMessage> closed = inbox.Next(kWait, &closedHandle);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->Type(), kMsgClosed);
  const uint64_t end = platform::NowMs() + kWait;
  while (CLinkEndpoint::Find(closedHandle) != nullptr && platform::NowMs() < end) platform::SleepMs(5);
  const int newcomer = connect();
  std::unique_ptr<CSignalMessage> taken = inbox.Next(kWait);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Type(), kMsgAccepted);
  EXPECT_FALSE(ClosedByListener(newcomer));
  close(newcomer);
  for (size_t i = 0; i < peers.size(); ++i) {
    if (i != 2) close(peers[i]);
  }
  listener.reset();
  CPeerConnection::SetReleaseWaitForTesting(0);
}

// One address's silent peers take at most its share of the places. With every place taken, a
// newcomer from an address under its fair share takes the place of the oldest silent peer of the
// address holding most; one from an address at its share takes only its own address's oldest
// silent place; a peer that has sent a message is never put out. So strangers at any number of
// addresses cannot keep out a peer from an address of its own.
TEST(PeerConnection, AListenerKeepsOnlyAFewPendingPeersOfOneAddress) {
  CPeerConnection::SetReleaseWaitForTesting(50);
  constexpr size_t kMaxPendingPeers = 4;
  constexpr size_t kMaxPerAddress = 2;
  constexpr int kNone = -1;
  struct Arrival {
    std::string from;
    bool taken;
    int closes = kNone;     // the earlier arrival whose place it takes
    bool speaks = false;    // sends a whole message once taken
  };
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
  };
  std::vector<Case> cases = {
      {"one address holds at most its share",
       {{"127.0.0.1", true}, {"127.0.0.1", true}, {"127.0.0.1", false}, {"127.0.0.2", true},
        {"127.0.0.1", false}, {"127.0.0.2", true}, {"127.0.0.3", true, 0}}},
      {"strangers at two addresses fill it; a third still gets in",
       {{"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.3", true}, {"127.0.0.3", true},
        {"127.0.0.1", true, 0}}},
      {"strangers at three addresses fill it",
       {{"127.0.0.2", true}, {"127.0.0.3", true}, {"127.0.0.4", true}, {"127.0.0.2", true},
        {"127.0.0.1", true, 0}}},
      // Another address would hold no fewer than the newcomer's after a move: an address holding
      // one churns its own silent place.
      {"an address holding one does not displace one holding two",
       {{"127.0.0.2", true}, {"127.0.0.2", true}, {"127.0.0.3", true}, {"127.0.0.3", true},
        {"127.0.0.4", true, 0}, {"127.0.0.2", true, 1}, {"127.0.0.4", true, 4}}},
      {"peers that have spoken keep their places",
       {{"127.0.0.2", true, kNone, true}, {"127.0.0.3", true, kNone, true}, {"127.0.0.4", true, kNone, true},
        {"127.0.0.5", true}, {"127.0.0.1", true, 3}, {"127.0.0.6", true, 4}, {"127.0.0.4", false},
        {"127.0.0.5", true, 5}, {"127.0.0.7", true, 7, true}, {"127.0.0.8", false}}},
  };
  // Strangers at many addresses, one each: every newcomer takes the oldest place, and the last
  // comer (the callee, from 127.0.0.1) gets in as well.
  constexpr int kStrangers = 16;
  constexpr int kPlaces = static_cast<int>(kMaxPendingPeers);
  Case many{"strangers at many addresses", {}};
  for (int i = 0; i < kStrangers; ++i)
    many.arrivals.push_back({"127.0.0." + std::to_string(i + 2), true, i >= kPlaces ? i - kPlaces : kNone});
  many.arrivals.push_back({"127.0.0.1", true, kStrangers - kPlaces});
  cases.push_back(many);

  // Each case on its own listener; a failed step ends its case alone.
  const auto run = [&](const Case& scenario, std::vector<int>& peers) {
    LinkInbox inbox;
    auto listener = CPeerListener::Create(DefaultLinkKey());
    ASSERT_TRUE(listener->Listen(inbox.Poster(), 0, nullptr, kMaxPendingPeers, kMaxPerAddress));
    std::vector<bool> open;
    for (const Arrival& arrival : scenario.arrivals) {
      SCOPED_TRACE(std::to_string(peers.size()) + " from " + arrival.from);
      const int fd = ConnectToListener(listener->Port(), arrival.from.c_str());
      ASSERT_GE(fd, 0);
      peers.push_back(fd);
      open.push_back(arrival.taken);
      // One at a time, so that the listener has counted the last before the next comes. The
      // newcomer's link and the one it put out report in either order.
      size_t accepted = 0, closed = 0;
      LinkHandle putOut = 0;
      const size_t expected = (arrival.taken ? 1 : 0) + (arrival.closes != kNone ? 1 : 0);
      for (size_t i = 0; i < expected; ++i) {
        LinkHandle handle = 0;
        std::unique_ptr<CSignalMessage> notice = inbox.Next(kWait, &handle);
        ASSERT_NE(notice, nullptr);
        accepted += notice->Type() == kMsgAccepted;
        closed += notice->Type() == kMsgClosed;
        if (notice->Type() == kMsgClosed) putOut = handle;
      }
      // A put-out link holds a place among those winding down until it has gone: the next
      // arrival comes once it has.
      const uint64_t end = platform::NowMs() + kWait;
      while (putOut != 0 && CLinkEndpoint::Find(putOut) != nullptr && platform::NowMs() < end) platform::SleepMs(5);
      EXPECT_EQ(accepted, arrival.taken ? 1u : 0u);
      EXPECT_EQ(closed, arrival.closes != kNone ? 1u : 0u);
      if (arrival.closes != kNone) {
        EXPECT_TRUE(ClosedByListener(peers[static_cast<size_t>(arrival.closes)])) << "put out " << arrival.closes;
        open[static_cast<size_t>(arrival.closes)] = false;
      }
      if (arrival.speaks) {
        CBlowfishStream stream(DefaultLinkKey());
        WriteAll(fd, Enciphered(stream, FrameOf(Text(7, "hello"))));
        std::unique_ptr<CSignalMessage> heard = inbox.Next(kWait);
        ASSERT_NE(heard, nullptr);
        EXPECT_EQ(heard->Type(), kMsgText);
      }
      if (arrival.taken)
        EXPECT_TRUE(StillOpen(fd));
      else
        EXPECT_TRUE(ClosedByListener(fd));
    }
    EXPECT_EQ(inbox.Next(100), nullptr);
    for (size_t i = 0; i < peers.size(); ++i) {
      if (open[i]) {
        EXPECT_TRUE(StillOpen(peers[i])) << i << " was put out";
      }
    }
  };
  for (const Case& scenario : cases) {
    SCOPED_TRACE(scenario.name);
    std::vector<int> peers;
    run(scenario, peers);
    for (int fd : peers) close(fd);
  }
  CPeerConnection::SetReleaseWaitForTesting(0);
}

// Peers taking each other's places cannot pile up links faster than the put-out ones end:
// while as many put-out links as there are places wait for their owner to let them go, a
// newcomer is closed at once; once the owner lets them go, newcomers get in again.
TEST(PeerConnection, AListenerBoundsTheLinksItPutsOutUntilTheyEnd) {
  constexpr size_t kPlaces = 2;
  LinkInbox inbox;
  auto listener = CPeerListener::Create(DefaultLinkKey());
  ASSERT_TRUE(listener->Listen(inbox.Poster(), 0, nullptr, kPlaces, 1));
  std::vector<int> peers;
  std::vector<LinkHandle> putOut;
  // Connects from `from` and reads the notices that arrival brings (taken, and a link put out).
  const auto arrive = [&](const char* from, size_t notices) {
    const int fd = ConnectToListener(listener->Port(), from);
    ASSERT_GE(fd, 0) << from;
    peers.push_back(fd);
    for (size_t i = 0; i < notices; ++i) {
      LinkHandle handle = 0;
      std::unique_ptr<CSignalMessage> notice = inbox.Next(kWait, &handle);
      ASSERT_NE(notice, nullptr) << from;
      if (notice->Type() == kMsgClosed) putOut.push_back(handle);
    }
  };
  arrive("127.0.0.2", 1);
  arrive("127.0.0.3", 1);
  arrive("127.0.0.4", 2);
  arrive("127.0.0.5", 2);
  ASSERT_EQ(putOut.size(), kPlaces);
  arrive("127.0.0.6", 0);
  EXPECT_TRUE(ClosedByListener(peers.back()));
  EXPECT_EQ(inbox.Next(100), nullptr);
  for (LinkHandle handle : putOut) {
    if (std::shared_ptr<CLinkEndpoint> link = CLinkEndpoint::Find(handle)) link->SetInUse(false);
  }
  const uint64_t end = platform::NowMs() + kWait;
  while (CLinkEndpoint::Find(putOut.front()) != nullptr && platform::NowMs() < end) platform::SleepMs(5);
  arrive("127.0.0.7", 2);
  EXPECT_TRUE(StillOpen(peers.back()));
  for (int fd : peers) close(fd);
  listener.reset();
}

TEST(PeerConnection, AnOwnerThatNeverReleasesDoesNotKeepTheLinkForever) {
  CPeerConnection::SetReleaseWaitForTesting(50);
  LinkInbox inbox;
  std::weak_ptr<CPeerConnection> watch;
  {
    auto link = ConnectTo(1, inbox);  // nothing listens on port 1
    watch = link;
  }
  ASSERT_NE(inbox.Next(kWait), nullptr);  // error 1
  ASSERT_NE(inbox.Next(kWait), nullptr);  // closed
  const uint64_t end = platform::NowMs() + 1000;
  while (!watch.expired() && platform::NowMs() < end) platform::SleepMs(5);
  EXPECT_TRUE(watch.expired());
  CPeerConnection::SetReleaseWaitForTesting(0);
}

TEST(PeerConnection, ATextTooLongToFrameIsRefusedBeforeSending) {
  auto peer = RawPeer::Listen([](int fd) { ReadToEnd(fd, 3000); });
  LinkInbox inbox;
  auto link = ConnectTo(peer->Port(), inbox);
  EXPECT_EQ(link->Send(Text(1, std::string(20000, 'x'))), kSendTooLong);
  EXPECT_TRUE(ReleaseAndWaitGone(link));
}
