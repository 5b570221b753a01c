// Hostile peers at every stage of a relay connection, from one host and from many (the loopback
// addresses 127.0.0.2 on stand for hosts of their own), against each of the relay's listeners:
// connections that say nothing, send half a head or a head that never ends, shake hands and then
// say nothing, or bind objects past their caps and then say nothing. Whatever they hold, a broker
// call from another address (127.0.0.1) answers within a second and 20 viewers from there are
// served while the channel has room; and what has a deadline is closed when it passes. The
// deadlines are shortened here through their named settings.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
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
// A bound connection silent this long no longer counts as working.
constexpr uint32_t kWorkingMs = 100;
constexpr uint32_t kUnboundGraceMs = 50;
// What the other address must get: within a second, less than the head deadline, so that a
// relay that keeps others waiting until the hostile connections' deadline is caught. Under
// ThreadSanitizer every lock and thread start of hundreds of connections costs tens of times
// more, and on a busy machine the second goes to the sanitizer, not the relay: there the rows
// look for races with room to spare, and the plain and AddressSanitizer runs hold the second.
#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kAnswerMs = 5000;
#else
constexpr uint32_t kAnswerMs = 1000;
#endif
// How long the relay may take to answer all the hostile binds before the other address comes:
// a loaded machine or a sanitizer build works through hundreds of them slowly. The reads end as
// the answers come, so the room costs nothing.
constexpr uint32_t kHostileAnswersMs = 30000;
constexpr int kViewers = 20;
// Binds each hostile broker connection asks for: past the cap of one connection.
constexpr uint8_t kBindsAsked = ZPRKernel::kBindsPerConnection + 2;
// A head longer than either port waits for.
constexpr size_t kEndlessHeadBytes = 70000;

// A relay on ephemeral ports of 127.0.0.1 with the shortened deadlines.
class Relay {
 public:
  Relay() {
    ServerOptions options;
    options.web = Testing::WebAt(0);
    options.timings = Testing::FastTimings();
    options.timings.headerDeadlineMs = kHeadDeadlineMs;
    options.availabilityLimitMs = 2000;
    options.brokerShare.idleMs = kBrokerIdleMs;
    options.brokerShare.workingMs = kWorkingMs;
    options.brokerShare.unboundGraceMs = kUnboundGraceMs;
    ZPRKernel::Handshaker::SetHeaderTimeout(kHeadDeadlineMs);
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

 private:
  ServerThread* m_pThread = nullptr;
  uint16_t m_nMediaPort = 0;
  uint16_t m_nBrokerPort = 0;
};

enum class Stage { kSilent, kHalfHead, kEndlessHead, kHandshake, kBinds };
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
};

// What a hostile peer sends at its stage.
std::string Opening(Stage stage, Port port) {
  const std::string handshake = ZPRKernel::Handshaker::RequestText(ZPRKernel::kDefaultBrokerVersion).GetBuffer();
  switch (stage) {
    case Stage::kSilent: return "";
    case Stage::kHalfHead: return port == Port::kMedia ? "GET /startv HTTP/1.0\r\n" : "GET /pipe HTTP/1.0\r\n";
    case Stage::kEndlessHead: return std::string(kEndlessHeadBytes, 'x');
    case Stage::kHandshake: return handshake;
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

  std::vector<int> m_Held;
};

TEST_P(HostilePeers, HoldUpNeitherBrokerCallsNorViewersFromAnotherAddress) {
  const Row& row = GetParam();
  ProgramSlots slots;
  Relay relay;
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
  const uint64_t start = platform::NowMs();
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
  {
    RelayClient caller(relay.BrokerAddress());
    ASSERT_TRUE(caller.Retranslator()) << "the broker call was refused";
    EXPECT_FALSE(caller.OpenChannel("news").empty());
  }
  EXPECT_LT(platform::NowMs() - start, kAnswerMs) << "the broker calls";

  std::vector<std::unique_ptr<MediaClient>> viewers;
  for (int i = 0; i < kViewers; ++i) viewers.push_back(std::make_unique<MediaClient>(relay.Media()));
  platform::SleepMs(20);
  for (int i = 0; i < kViewers; ++i)
    viewers[size_t(i)]->Request("/startv", Parameters("v" + std::to_string(i), "", "news"));
  int served = 0;
  for (auto& viewer : viewers) {
    uint32_t keepAlive = 1;
    served += viewer->ReadInt(keepAlive, kAnswerMs) && keepAlive == 0 ? 1 : 0;
  }
  EXPECT_EQ(served, kViewers);
  ASSERT_TRUE(capturer.SendFrame("served"));
  for (auto& viewer : viewers) EXPECT_EQ(viewer->ReadFrame(), "served");

  // Every stage but a bound one has a deadline for a peer that does nothing.
  if (row.stage != Stage::kBinds) {
    int open = 0;
    const uint32_t deadline = row.stage == Stage::kHandshake ? kBrokerIdleMs : kHeadDeadlineMs;
    for (int fd : m_Held) open += ClosedByRelay(fd, deadline + ZPRKernel::kBrokerSweepMs + 500) ? 0 : 1;
    EXPECT_EQ(open, 0) << "connections left open past their deadline";
  }
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

INSTANTIATE_TEST_SUITE_P(EveryStage, HostilePeers, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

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
  int served = 0, refused = 0;
  for (auto& viewer : crowd) {
    uint32_t keepAlive = 1;
    if (viewer->ReadInt(keepAlive, 2000))
      ++served;
    else if (viewer->ClosedWithoutBytes(10))
      ++refused;
  }
  EXPECT_GE(served, kAtLeastServed);
  EXPECT_EQ(served + refused, kCrowd) << "every viewer is served or refused";
}

}  // namespace
}  // namespace ZPRRelay
