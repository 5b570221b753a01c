// Hostile peers at every stage of a relay connection, from one host and from many (the loopback
// addresses 127.0.0.2 on stand for hosts of their own), against each of the relay's listeners:
// connections that say nothing, send half a head or a head that never ends, shake hands and then
// say nothing, or bind objects past their caps and then say nothing. Whatever they hold, a broker
// call from another address (127.0.0.1) is answered before any of their deadlines passes and 20
// viewers from there are served while the channel has room; and what has a deadline is closed
// when it passes. The deadlines are shortened here through their named settings, or set beyond
// every wait of the test where the other address's answers must come before them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/Thread.h"
#include "kernel/broker/tests/BrokerTestSupport.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/WaitingRoom.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/ProcessLimits.h"
#include "relay/Server/ServerThread.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace ZPRRelay {
namespace {

using Testing::MediaClient;
using Testing::Parameters;
using Testing::RelayClient;
using ZPRKernel::Testing::ConnectFrom;
using ZPRKernel::Testing::WriteAll;

// The first-message deadlines of both ports, and a broker connection's idle deadline.
constexpr uint32_t kHeadDeadlineMs = 1500;
constexpr uint32_t kBrokerIdleMs = 400;
// Deadlines the test never comes to: while the hostile connections have them, the other address
// is answered within kAnswerMs or not at all, so a relay that keeps it waiting until the hostile
// connections are let go by a deadline fails however slow the machine is. Under ThreadSanitizer
// every lock and thread start of hundreds of connections costs tens of times more: there the rows
// look for races, and keep the shortened deadlines, which may pass while the relay answers.
constexpr uint32_t kUnreachedDeadlineMs = 600000;
#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kRowHeadDeadlineMs = kHeadDeadlineMs;
constexpr uint32_t kRowBrokerIdleMs = kBrokerIdleMs;
#else
constexpr uint32_t kRowHeadDeadlineMs = kUnreachedDeadlineMs;
constexpr uint32_t kRowBrokerIdleMs = kUnreachedDeadlineMs;
#endif
// A bound connection silent this long no longer counts as working.
constexpr uint32_t kWorkingMs = 100;
constexpr uint32_t kUnboundGraceMs = 50;
// What a viewer read is looked at over this window.
constexpr uint32_t kUseWindowMs = 300;
// How long the relay may take to answer the other address, and all the hostile binds before it:
// a loaded machine or a sanitizer build works through hundreds of connections slowly. The reads
// end as the answers come, so the room costs nothing.
constexpr uint32_t kAnswerMs = 30000;
constexpr uint32_t kHostileAnswersMs = kAnswerMs;
constexpr int kViewers = 20;
// Binds each hostile broker connection asks for: past the cap of one connection.
constexpr uint8_t kBindsAsked = ZPRKernel::kBindsPerConnection + 2;
// A head longer than either port waits for.
constexpr size_t kEndlessHeadBytes = 70000;

// A relay on ephemeral ports of 127.0.0.1 with the given first-message and broker idle deadlines,
// and the given wait of a capture session nobody watches for its next frame.
class Relay {
 public:
  explicit Relay(uint32_t headDeadlineMs = kHeadDeadlineMs, uint32_t brokerIdleMs = kBrokerIdleMs,
                 uint32_t idleCaptureWaitMs = Testing::FastTimings().idleCaptureWaitMs) {
    ServerOptions options;
    options.web = Testing::WebAt(0);
    options.timings = Testing::FastTimings();
    options.timings.idleCaptureWaitMs = idleCaptureWaitMs;
    options.timings.headerDeadlineMs = headDeadlineMs;
    options.availabilityLimitMs = 2000;
    options.brokerShare.idleMs = brokerIdleMs;
    options.brokerShare.workingMs = kWorkingMs;
    options.brokerShare.unboundGraceMs = kUnboundGraceMs;
    options.timings.useWindowMs = kUseWindowMs;
    ZPRKernel::Handshaker::SetHeaderTimeout(headDeadlineMs);
    m_pThread = new ServerThread(MakeListenText("127.0.0.1", 0).GetBuffer(),
                                 MakeListenText("127.0.0.1", 0).GetBuffer(), Testing::kRelayHost, options);
    m_pThread->AddRef();
    if (m_pThread->Start() >= 0) m_pThread->WaitListening(5000, m_nMediaPort, m_nBrokerPort);
  }
  ~Relay() {
    m_pThread->Close();
    m_pThread->Release();
    ZPRKernel::Handshaker::SetHeaderTimeout(0);
  }
  uint16_t Media() const { return m_nMediaPort; }
  uint16_t Broker() const { return m_nBrokerPort; }
  std::string BrokerAddress() const { return "127.0.0.1:" + std::to_string(m_nBrokerPort); }
  GivenWayCounts GivenWay() { return m_pThread->GetGivenWay(); }

 private:
  ServerThread* m_pThread = nullptr;
  uint16_t m_nMediaPort = 0;
  uint16_t m_nBrokerPort = 0;
};

// The last three fill a pool with holders that look busy and are not: broker connections that
// bind to their cap and then send frames to an id nobody holds; capture sessions of a channel of
// their own that nobody watches; viewer sessions of the real channel that never read.
enum class Stage { kSilent, kHalfHead, kEndlessHead, kHandshake, kBinds, kBusyBinds, kCaptures, kNonReaders };
enum class Port { kMedia, kBroker };

struct Row {
  const char* name;
  Stage stage;
  Port port;
  int addresses;   // hosts 127.0.0.2, 127.0.0.3, ...
  int perAddress;  // connections each
};

// Every stage from one address (past the waiting room's places, or past what one address may
// hold of the broker), from 8 and from 64.
const Row kRows[] = {
    {"MediaSilentFromOne", Stage::kSilent, Port::kMedia, 1, 300},
    {"MediaSilentFrom8", Stage::kSilent, Port::kMedia, 8, 40},
    {"MediaSilentFrom64", Stage::kSilent, Port::kMedia, 64, 6},
    {"MediaHalfHeadFromOne", Stage::kHalfHead, Port::kMedia, 1, 300},
    {"MediaHalfHeadFrom8", Stage::kHalfHead, Port::kMedia, 8, 40},
    {"MediaHalfHeadFrom64", Stage::kHalfHead, Port::kMedia, 64, 6},
    {"MediaEndlessHeadFromOne", Stage::kEndlessHead, Port::kMedia, 1, 64},
    {"MediaEndlessHeadFrom8", Stage::kEndlessHead, Port::kMedia, 8, 32},
    {"MediaEndlessHeadFrom64", Stage::kEndlessHead, Port::kMedia, 64, 4},
    {"BrokerSilentFromOne", Stage::kSilent, Port::kBroker, 1, 300},
    {"BrokerSilentFrom8", Stage::kSilent, Port::kBroker, 8, 40},
    {"BrokerSilentFrom64", Stage::kSilent, Port::kBroker, 64, 6},
    {"BrokerHalfHeadFromOne", Stage::kHalfHead, Port::kBroker, 1, 300},
    {"BrokerHalfHeadFrom8", Stage::kHalfHead, Port::kBroker, 8, 40},
    {"BrokerHalfHeadFrom64", Stage::kHalfHead, Port::kBroker, 64, 6},
    {"BrokerEndlessHeadFromOne", Stage::kEndlessHead, Port::kBroker, 1, 64},
    {"BrokerEndlessHeadFrom8", Stage::kEndlessHead, Port::kBroker, 8, 32},
    {"BrokerEndlessHeadFrom64", Stage::kEndlessHead, Port::kBroker, 64, 4},
    {"HandshakeThenSilenceFromOne", Stage::kHandshake, Port::kBroker, 1, 200},
    {"HandshakeThenSilenceFrom8", Stage::kHandshake, Port::kBroker, 8, 40},
    {"HandshakeThenSilenceFrom64", Stage::kHandshake, Port::kBroker, 64, 4},
    {"BindsThenSilenceFromOne", Stage::kBinds, Port::kBroker, 1, 6},
    {"BindsThenSilenceFrom8", Stage::kBinds, Port::kBroker, 8, 3},
    {"BindsThenSilenceFrom64", Stage::kBinds, Port::kBroker, 64, 1},
    {"BusyBindsFromOne", Stage::kBusyBinds, Port::kBroker, 1, 6},
    {"BusyBindsFromTwo", Stage::kBusyBinds, Port::kBroker, 2, 3},
    {"BusyBindsFrom64", Stage::kBusyBinds, Port::kBroker, 64, 1},
    {"UnwatchedCapturesFromOne", Stage::kCaptures, Port::kMedia, 1, 110},
    {"UnwatchedCapturesFromTwo", Stage::kCaptures, Port::kMedia, 2, 55},
    {"UnwatchedCapturesFrom64", Stage::kCaptures, Port::kMedia, 64, 2},
    {"NonReadingViewersFromOne", Stage::kNonReaders, Port::kMedia, 1, 110},
    {"NonReadingViewersFromTwo", Stage::kNonReaders, Port::kMedia, 2, 55},
    {"NonReadingViewersFrom64", Stage::kNonReaders, Port::kMedia, 64, 2},
};

// What a hostile peer sends at its stage.
std::string Opening(Stage stage, Port port) {
  const std::string handshake = ZPRKernel::Handshaker::RequestText(ZPRKernel::kDefaultBrokerVersion).GetBuffer();
  switch (stage) {
    case Stage::kSilent: return "";
    case Stage::kHalfHead: return port == Port::kMedia ? "GET /startv HTTP/1.0\r\n" : "GET /pipe HTTP/1.0\r\n";
    case Stage::kEndlessHead: return std::string(kEndlessHeadBytes, 'x');
    case Stage::kHandshake: return handshake;
    case Stage::kCaptures:
    case Stage::kNonReaders: return "";
    case Stage::kBusyBinds:
    case Stage::kBinds: {
      std::string bytes = handshake;
      for (uint8_t id = 0; id < kBindsAsked; ++id)
        bytes += ZPRKernel::Testing::FrameBytes(id, ZPRKernel::pmBind,
                                                ZPRKernel::PropertyMessage("objectid", kRetranslatorId));
      return bytes;
    }
  }
  return "";
}

// Thread slots counted as in the relay program, from here on.
struct ProgramSlots {
  ProgramSlots() { ZPRKernel::InitThreads(ZPRKernel::kThreadSlots); }
  ~ProgramSlots() { ZPRKernel::Thread::FreeThreads(); }
};

// True when the relay closed `fd` within `ms` (whatever it sent first).
bool ClosedByRelay(int fd, uint32_t ms) {
  const uint64_t end = platform::NowMs() + ms;
  char sink[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    if (got > 0) continue;
    if (platform::NowMs() >= end) return false;
    platform::SleepMs(5);
  }
}

class HostilePeers : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { platform::RaiseDescriptorLimit(); }
  void TearDown() override {
    for (int fd : m_Held) ::close(fd);
  }
  // Opens the row's connections and sends each its stage's bytes.
  void Hold(const Row& row, uint16_t port) {
    const std::string opening = Opening(row.stage, row.port);
    for (int a = 0; a < row.addresses; ++a) {
      const std::string from = "127.0.0." + std::to_string(2 + a);
      for (int i = 0; i < row.perAddress; ++i) {
        const int fd = ConnectFrom(port, from.c_str());
        if (fd < 0) continue;
        // The relay may close a connection as it reads: what it does not take is not sent.
        if (!opening.empty()) ::send(fd, opening.data(), opening.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        m_Held.push_back(fd);
      }
    }
  }
  // Reads the answers to the binds: those accepted on each connection. Every bind is answered
  // (or its connection closed) before the hostile connections fall silent, so that none of them
  // is still working when the other address comes.
  std::vector<int> AcceptedBinds() {
    const uint64_t end = platform::NowMs() + kHostileAnswersMs;
    const auto left = [end] {
      const uint64_t now = platform::NowMs();
      return now < end ? static_cast<uint32_t>(end - now) : 0u;
    };
    std::vector<int> accepted;
    for (int fd : m_Held) {
      int count = 0;
      if (ZPRKernel::Testing::ReadUntil(fd, "\r\n\r\n", left()).rfind("HTTP/1.0 200 OK", 0) == 0)
        for (uint8_t i = 0; i < kBindsAsked; ++i) {
          uint8_t id = 0;
          int type = 0;
          std::unique_ptr<ZPRKernel::Message> reply;
          if (!ZPRKernel::Testing::ReadFrame(fd, id, type, reply, left())) break;
          if (type == ZPRKernel::pmGetActionSuccess) ++count;
        }
      accepted.push_back(count);
    }
    return accepted;
  }

  // Fills the row's pool with holders that look busy and are not, against a broadcast: the
  // capture program's broker connection and capture session on 127.0.0.1, two viewers that read
  // every frame, on 127.0.1.2 and 127.0.1.4 (each within its share however many addresses come;
  // an address holding more than its share may lose a reader to one holding less).
  void CheckFullPool(const Row& row);

  std::vector<int> m_Held;
};

// Reads whatever arrives on a few connections, as a viewer program does, on a thread of its own.
class Reading {
 public:
  explicit Reading(std::vector<int> fds) : m_Fds(std::move(fds)), m_Bytes(m_Fds.size()), m_Thread([this] { Run(); }) {}
  ~Reading() {
    m_bStop = true;
    m_Thread.join();
  }
  uint64_t Bytes(size_t i) const { return m_Bytes[i].load(); }
  bool Ended() const { return m_bEnded.load(); }

 private:
  void Run() {
    char block[16384];
    while (!m_bStop) {
      for (size_t i = 0; i < m_Fds.size(); ++i) {
        const ssize_t got = ::recv(m_Fds[i], block, sizeof block, MSG_DONTWAIT);
        if (got > 0) m_Bytes[i] += static_cast<uint64_t>(got);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) m_bEnded = true;
      }
      platform::SleepMs(2);
    }
  }
  std::vector<int> m_Fds;
  std::vector<std::atomic<uint64_t>> m_Bytes;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnded{false};
  std::thread m_Thread;
};

// Waits until `done` holds, at most `ms`.
template <class Done>
bool Within(uint32_t ms, Done done) {
  const uint64_t end = platform::NowMs() + ms;
  while (!done()) {
    if (platform::NowMs() >= end) return false;
    platform::SleepMs(5);
  }
  return true;
}

// A full pool gives way by fair share: the hostile addresses' holders (busy-looking broker
// connections, capture sessions of a channel nobody watches, viewers that never read) take what
// the pool has room for, each address churning its own; the capture program's broker
// connection and channel stay, the reading viewers of another address keep their places and
// frames, and a newcomer from another address (127.0.1.3) is served at once, in the place of
// exactly one hostile holder when the pool is full (the counts are the relay's own).
void HostilePeers::CheckFullPool(const Row& row) {
  constexpr size_t kFrameBytes = 8000;
  constexpr uint32_t kFrameEveryMs = 20;
  constexpr int kSmallReceiveBuffer = 2048;
  // A capture session nobody watches is let go when its wait for a frame passes: here it holds its
  // place until the newcomer has been judged, however slowly the machine comes to it.
  Relay relay(kHeadDeadlineMs, kBrokerIdleMs, kUnreachedDeadlineMs);
  ASSERT_NE(relay.Media(), 0);
  RelayClient owner(relay.BrokerAddress());
  ASSERT_TRUE(owner.Retranslator());
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  MediaClient capturer(relay.Media());
  capturer.Request("/startc", Parameters("owner", "adm", "news"));
  auto first = Testing::ServedViewer(relay.Media(), "news", 3000, "127.0.1.2");
  auto second = Testing::ServedViewer(relay.Media(), "news", 3000, "127.0.1.4");
  ASSERT_TRUE(first && second);
  Reading readers({first->Fd(), second->Fd()});
  // The channel flows all along, so that a viewer that reads nothing shows as one.
  std::atomic<bool> sending{true};
  std::atomic<bool> sendFailed{false};
  std::thread frames([&] {
    const std::string body(kFrameBytes, 'f');
    while (sending) {
      if (!capturer.SendFrame(body)) sendFailed = true;
      platform::SleepMs(kFrameEveryMs);
    }
  });
  struct StopSending {
    std::atomic<bool>& sending;
    std::thread& frames;
    ~StopSending() {
      sending = false;
      frames.join();
    }
  } stopSending{sending, frames};

  std::vector<std::unique_ptr<MediaClient>> hostile;
  std::unique_ptr<RelayClient> stranger;
  const uint32_t heldBefore = relay.GivenWay().sessionsHeld;
  if (row.stage == Stage::kBusyBinds) {
    Hold(row, relay.Broker());
    for (int count : AcceptedBinds()) EXPECT_LE(count, static_cast<int>(ZPRKernel::kBindsPerConnection));
  } else {
    if (row.stage == Stage::kCaptures) {
      stranger = std::make_unique<RelayClient>(relay.BrokerAddress());
      ASSERT_FALSE(stranger->CreateChannel("stranger", "x").empty());
    }
    for (int a = 0; a < row.addresses; ++a) {
      const std::string from = "127.0.0." + std::to_string(2 + a);
      for (int i = 0; i < row.perAddress; ++i) {
        if (row.stage == Stage::kCaptures) {
          hostile.push_back(std::make_unique<MediaClient>(relay.Media(), from.c_str()));
          hostile.back()->Request("/startc", Parameters("s", "x", "stranger"));
        } else {
          hostile.push_back(std::make_unique<MediaClient>(relay.Media(), from.c_str(), kSmallReceiveBuffer));
          hostile.back()->Request("/startv", Parameters("h" + std::to_string(i), "", "news"));
        }
      }
    }
    // Every hostile session is held, was refused (closed without a byte) or gave its place to a
    // later one of its own address (its end may wait behind the bytes it never read) before the
    // newcomer comes.
    const uint64_t givenBefore = relay.GivenWay().sessions;
    ASSERT_TRUE(Within(kHostileAnswersMs, [&] {
      size_t refused = 0;
      for (auto& client : hostile) {
        char byte;
        refused += ::recv(client->Fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0 ? 1 : 0;
      }
      const GivenWayCounts now = relay.GivenWay();
      return refused + (now.sessionsHeld - heldBefore) + (now.sessions - givenBefore) >= hostile.size();
    }));
  }
  // The hostile holders' first moments are behind them: binds answered no longer count as
  // working, and what a non-reader's system took in at first is out of the use window.
  std::atomic<bool> noise{row.stage == Stage::kBusyBinds};
  std::thread unusedIds([&] {
    const std::string frame = ZPRKernel::Testing::FrameBytes(200, ZPRKernel::pmGetActionSuccess,
                                                             ZPRKernel::PropertyMessage("x", "y"));
    while (noise) {
      for (int fd : m_Held) ::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      platform::SleepMs(kWorkingMs / 4);
    }
  });
  platform::SleepMs(std::max(2 * kWorkingMs, 2 * kUseWindowMs) + 50);
  // The sessions the hostile ones ended among themselves have given their places back: until
  // then a newcomer to the full pool is refused rather than lent more of the broker's reserve, and
  // a loaded machine ends those threads late.
  ASSERT_TRUE(Within(kHostileAnswersMs, [&] { return relay.GivenWay().sessionsComingBack == 0; }));
  const GivenWayCounts before = relay.GivenWay();
  // The broker's connections may have left room as they took each other's places; the media
  // sessions fill theirs.
  const bool full = row.stage != Stage::kBusyBinds || before.brokerThreads + 1 > ZPRKernel::kBrokerThreadShare;
  if (row.stage == Stage::kBusyBinds) {
    const int fd = ConnectFrom(relay.Broker(), "127.0.1.3");
    ASSERT_GE(fd, 0);
    WriteAll(fd, Opening(Stage::kHandshake, Port::kBroker) +
                     ZPRKernel::Testing::FrameBytes(0, ZPRKernel::pmBind,
                                                    ZPRKernel::PropertyMessage("objectid", kRetranslatorId)));
    EXPECT_EQ(ZPRKernel::Testing::ReadUntil(fd, "\r\n\r\n", kAnswerMs).rfind("HTTP/1.0 200 OK", 0), 0u);
    uint8_t id = 0;
    int type = 0;
    std::unique_ptr<ZPRKernel::Message> reply;
    EXPECT_TRUE(ZPRKernel::Testing::ReadFrame(fd, id, type, reply, kAnswerMs));
    EXPECT_EQ(type, ZPRKernel::pmGetActionSuccess) << "the newcomer's bind";
    EXPECT_EQ(relay.GivenWay().brokerConnections - before.brokerConnections, full ? 1u : 0u);
    ::close(fd);
  } else {
    MediaClient newcomer(relay.Media(), "127.0.1.3");
    newcomer.Request("/startv", Parameters("newcomer", "", "news"));
    uint32_t keepAlive = 1;
    EXPECT_TRUE(newcomer.ReadInt(keepAlive, kAnswerMs)) << "the newcomer was not served";
    EXPECT_EQ(relay.GivenWay().sessions - before.sessions, full ? 1u : 0u);
  }
  noise = false;
  unusedIds.join();
  // The capture program still holds its broker connection (a call on it is answered) and its
  // channel, and the readers still get its frames.
  EXPECT_FALSE(owner.OpenChannel("news").empty()) << "the capture program's broker connection was let go";
  const uint64_t read[] = {readers.Bytes(0), readers.Bytes(1)};
  EXPECT_TRUE(Within(kAnswerMs, [&] {
    return readers.Bytes(0) >= read[0] + kFrameBytes && readers.Bytes(1) >= read[1] + kFrameBytes;
  })) << "the reading viewers' frames stopped";
  EXPECT_FALSE(readers.Ended()) << "a reading viewer was let go";
  EXPECT_FALSE(sendFailed.load()) << "the capture session was let go";
}

TEST_P(HostilePeers, HoldUpNeitherBrokerCallsNorViewersFromAnotherAddress) {
  const Row& row = GetParam();
  ProgramSlots slots;
  if (row.stage == Stage::kBusyBinds || row.stage == Stage::kCaptures || row.stage == Stage::kNonReaders) {
    CheckFullPool(row);
    return;
  }
  Relay relay(kRowHeadDeadlineMs, kRowBrokerIdleMs);
  ASSERT_NE(relay.Media(), 0);
  RelayClient owner(relay.BrokerAddress());
  ASSERT_TRUE(owner.Retranslator());
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  MediaClient capturer(relay.Media());
  capturer.Request("/startc", Parameters("owner", "adm", "news"));
  auto first = Testing::ServedViewer(relay.Media(), "news");
  ASSERT_TRUE(first);

  Hold(row, row.port == Port::kMedia ? relay.Media() : relay.Broker());
  if (row.stage == Stage::kBinds) {
    const std::vector<int> accepted = AcceptedBinds();
    for (int count : accepted) EXPECT_LE(count, static_cast<int>(ZPRKernel::kBindsPerConnection));
    int total = 0;
    for (int count : accepted) total += count;
    EXPECT_GT(total, 0) << "no bind was served at all";
  }
  // The hostile connections have been silent a while: long enough that a bound one no longer
  // counts as working.
  platform::SleepMs(2 * kWorkingMs + 50);

  // Clients of other addresses connect first and speak a moment later, as ordinary clients may:
  // they wait among the hostile connections. The first comes from an address of its own: a
  // connection it closed still counts for its address until the relay has let it go, which a
  // loaded machine does late, and the broker caller after it must not be weighed with it.
  {
    const int fd = ConnectFrom(relay.Broker(), "127.0.1.1");
    ASSERT_GE(fd, 0);
    platform::SleepMs(20);
    WriteAll(fd, Opening(Stage::kHandshake, Port::kBroker) +
                     ZPRKernel::Testing::FrameBytes(0, ZPRKernel::pmBind,
                                                    ZPRKernel::PropertyMessage("objectid", kRetranslatorId)));
    EXPECT_EQ(ZPRKernel::Testing::ReadUntil(fd, "\r\n\r\n", kAnswerMs).rfind("HTTP/1.0 200 OK", 0), 0u);
    uint8_t id = 0;
    int type = 0;
    std::unique_ptr<ZPRKernel::Message> reply;
    EXPECT_TRUE(ZPRKernel::Testing::ReadFrame(fd, id, type, reply, kAnswerMs));
    EXPECT_EQ(type, ZPRKernel::pmGetActionSuccess) << "the bind of a caller that spoke a moment after connecting";
    ::close(fd);
  }
  // Then the capture program's address asks for an object again, over the connection it holds:
  // a strangers' silent connection holding more threads gives way to the bind. (A second
  // connection from there would be refused when the strangers' addresses hold one connection each
  // and no thread is left, as fair share by connection has it: that address holds its share.)
  {
    auto retranslator = owner.Bind<RetranslatorStub>(kRetranslatorId);
    ASSERT_TRUE(retranslator) << "the broker call was refused";
    ZPRKernel::AttributeList arguments, reply;
    arguments.Set("user", "u");
    arguments.Set("password", "");
    arguments.Set("channel_name", "news");
    EXPECT_EQ(retranslator->OpenChannel(arguments, reply), 0);
    EXPECT_FALSE(std::string(reply.Get("ID", "").GetBuffer()).empty());
  }
  // Answered while the silent or half-said connections still wait: with deadlines the test never
  // reaches this holds by itself, and where the deadlines are the shortened ones it tells that the
  // callers were not kept waiting until the hostile connections' time was up.
  if (row.stage == Stage::kSilent || row.stage == Stage::kHalfHead) {
    int open = 0;
    for (int fd : m_Held) open += ClosedByRelay(fd, 0) ? 0 : 1;
    EXPECT_GT(open, 0) << "the broker calls were answered only once the hostile connections' time was up";
  }

  // The viewers ask as they connect: a room full of the hostile ones' silent connections holds an
  // address to its share of the connections that have said nothing for a moment, and on a loaded
  // machine the test's own pauses would make twenty of them look silent.
  std::vector<std::unique_ptr<MediaClient>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<MediaClient>(relay.Media()));
    viewers.back()->Request("/startv", Parameters("v" + std::to_string(i), "", "news"));
  }
  int served = 0;
  for (auto& viewer : viewers) {
    uint32_t keepAlive = 1;
    served += viewer->ReadInt(keepAlive, kAnswerMs) && keepAlive == 0 ? 1 : 0;
  }
  EXPECT_EQ(served, kViewers);
  ASSERT_TRUE(capturer.SendFrame("served"));
  for (auto& viewer : viewers) EXPECT_EQ(viewer->ReadFrame(), "served");
}

// Every stage but a bound one has a deadline for a peer that does nothing (an endless head is let
// go as it passes the size limit, a connection past its handshake when it has been idle long
// enough): every hostile connection is closed, by a relay with the shortened deadlines.
class HostilePeersWithDeadlines : public HostilePeers {};

TEST_P(HostilePeersWithDeadlines, AreLetGoAtTheirDeadlines) {
  const Row& row = GetParam();
  ProgramSlots slots;
  Relay relay;
  ASSERT_NE(relay.Media(), 0);
  Hold(row, row.port == Port::kMedia ? relay.Media() : relay.Broker());
  ASSERT_FALSE(m_Held.empty());
  const uint64_t end = platform::NowMs() + kAnswerMs;
  size_t open = 0;
  for (int fd : m_Held) {
    const uint64_t now = platform::NowMs();
    open += ClosedByRelay(fd, now < end ? static_cast<uint32_t>(end - now) : 0u) ? 0 : 1;
  }
  EXPECT_EQ(open, 0u) << "connections left open past their deadline";
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

// The stages with a deadline: all but the bound ones and the pools' busy-looking holders.
std::vector<Row> RowsWithDeadlines() {
  std::vector<Row> rows;
  for (const Row& row : kRows)
    if (row.stage == Stage::kSilent || row.stage == Stage::kHalfHead || row.stage == Stage::kEndlessHead ||
        row.stage == Stage::kHandshake)
      rows.push_back(row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(EveryStage, HostilePeers, ::testing::ValuesIn(kRows), RowName);
INSTANTIATE_TEST_SUITE_P(EveryStage, HostilePeersWithDeadlines, ::testing::ValuesIn(RowsWithDeadlines()), RowName);

// A crowd behind one address that connects first and asks a moment later, as ordinary clients
// may: it waits as any crowd does and is served up to the relay's room, the rest refused at once.
TEST(HostileCrowd, ACrowdFromOneAddressThatAsksAfterConnectingIsServedUpToTheRoom) {
  constexpr int kCrowd = 200;
  // Fewer than this would mean the crowd was refused for its number, not for the relay's room.
  constexpr int kAtLeastServed = 80;
  platform::RaiseDescriptorLimit();
  ProgramSlots slots;
  Relay relay;
  ASSERT_NE(relay.Media(), 0);
  RelayClient owner(relay.BrokerAddress());
  ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
  MediaClient capturer(relay.Media());
  capturer.Request("/startc", Parameters("owner", "adm", "news"));
  auto first = Testing::ServedViewer(relay.Media(), "news");
  ASSERT_TRUE(first);

  std::vector<std::unique_ptr<MediaClient>> crowd;
  for (int i = 0; i < kCrowd; ++i) crowd.push_back(std::make_unique<MediaClient>(relay.Media(), "127.0.0.2"));
  platform::SleepMs(50);
  for (int i = 0; i < kCrowd; ++i) crowd[size_t(i)]->Request("/startv", Parameters("c" + std::to_string(i), "", "news"));
  // Each viewer's answer or close is waited for within one bound for the whole crowd: the reads
  // end as the answers come, and a loaded machine may take long to come to the last of them.
  const uint64_t end = platform::NowMs() + kHostileAnswersMs;
  int served = 0, refused = 0;
  for (auto& viewer : crowd) {
    const uint64_t now = platform::NowMs();
    uint32_t keepAlive = 1;
    if (viewer->ReadInt(keepAlive, now < end ? static_cast<uint32_t>(end - now) : 0u))
      ++served;
    else if (viewer->ClosedWithoutBytes(10))
      ++refused;
  }
  EXPECT_GE(served, kAtLeastServed);
  EXPECT_EQ(served + refused, kCrowd) << "every viewer is served or refused";
}

}  // namespace
}  // namespace ZPRRelay
