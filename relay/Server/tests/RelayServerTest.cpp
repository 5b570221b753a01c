// A whole relay on loopback: raw capturers and viewers on the media port reach their channel
// through the relay's own broker, as in the running program; two relays in one process test
// each other's availability.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "kernel/broker/tests/BrokerTestSupport.h"
#include "kernel/net/WaitingRoom.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ProcessCounts.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "relay/Server/BrokerConnector.h"
#include "relay/Server/MediaServer.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "relay/Server/tests/TcpForwarder.h"
#include "relay/Web/AvailabilityProbe.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/support/LoopbackListener.h"

namespace ZPRRelay {
namespace {

using platform::Testing::SettledCount;
using Testing::MediaClient;
using Testing::Parameters;
using Testing::RelayClient;
using Testing::ServedViewer;
using Testing::TestRelay;
using ZPRKernel::Testing::CountTasks;

std::string Pattern(size_t size, int seed) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 13 + seed) & 0xFF);
  return body;
}

// How long a test waits for what it checks at most; what it checks comes far sooner.
constexpr uint32_t kSafetyMs = 20000;
// Longer than a test lasts: within it nothing judged by this time-out fires.
constexpr uint32_t kSilentKeptMs = 600000;

class RelayServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay_.Running());
    ASSERT_TRUE(owner_.Retranslator());
    ASSERT_FALSE(owner_.CreateChannel("news", "adm").empty());
  }
  std::unique_ptr<MediaClient> Capturer(const std::string& password = "adm") {
    auto client = std::make_unique<MediaClient>(relay_.MediaPort());
    client->Request("/startc", Parameters("owner", password, "news"));
    return client;
  }
  std::unique_ptr<MediaClient> Viewer(const std::string& password = "") {
    auto client = std::make_unique<MediaClient>(relay_.MediaPort());
    client->Request("/startv", Parameters("v", password, "news"));
    return client;
  }

  // Headers may take a while here: a burst of connections beyond the listener's short backlog
  // waits a SYN retry (about a second) before it is accepted. The deadline is longer than any
  // test here lasts, so a connection kept waiting for its request is never dropped meanwhile.
  static MediaTimings Timings() {
    MediaTimings timings = Testing::FastTimings();
    timings.headerDeadlineMs = kSilentKeptMs;
    return timings;
  }

  TestRelay relay_{0, Testing::kRelayHost, Timings()};
  RelayClient owner_{relay_.BrokerAddress()};
};

TEST_F(RelayServerTest, FramesTravelThroughTheBrokerToEveryViewerByteForByte) {
  auto capturer = Capturer();
  auto first = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(first);
  auto second = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(second);
  const std::string bodies[] = {Pattern(4, 1), Pattern(1500, 2), Pattern(64000, 3)};
  for (const std::string& body : bodies) ASSERT_TRUE(capturer->SendFrame(body));
  for (MediaClient* viewer : {first.get(), second.get()})
    for (const std::string& body : bodies) EXPECT_EQ(viewer->ReadFrame(), body);
}

// A viewer's session whose broker connection breaks ends at once, and its viewer's connection
// closes. The broker tells nobody of a broken connection by an event; the session watches its
// viewer stub's client pipe for the break.
TEST_F(RelayServerTest, ViewerSessionEndsWhenItsBrokerConnectionBreaks) {
  // Media sessions of our own whose broker connections pass through a forwarder we can cut.
  Testing::TcpForwarder forwarder(relay_.BrokerPort());
  const std::string brokerAddress = "127.0.0.1:" + std::to_string(forwarder.Port());
  auto* media = new MediaServer("protocol=\"tcp\" address=\"127.0.0.1:0\" ", brokerAddress.c_str(),
                                &BrokerConnector::Make, Testing::FastTimings());
  media->AddRef();
  ASSERT_GE(media->Start(), 0);
  auto capturer = Capturer();
  auto viewer = ServedViewer(media->GetListenPort(), "news");
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(capturer->SendFrame("before"));
  EXPECT_EQ(viewer->ReadFrame(), "before");

  forwarder.BreakAll();
  // At most a keep-alive already on its way, then the end; without the fix keep-alives go on
  // every 100 ms for ever, and ten of them end the wait.
  int keepAlives = 0;
  uint32_t length = 0;
  while (keepAlives < 10 && viewer->ReadInt(length, kSafetyMs) && length == 0) ++keepAlives;
  EXPECT_LE(keepAlives, 1);
  EXPECT_TRUE(viewer->ClosedWithoutBytes(100));
  for (const uint64_t end = platform::NowMs() + 3000;
       media->GetSessionCount() != 0 && platform::NowMs() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(media->GetSessionCount(), 0u);
  EXPECT_EQ(media->Close(), 0);
  media->Release();
}

// A viewer costs the relay its session's thread and its viewer object's proxy thread; its
// broker connection is in process and needs none. So one relay serves some 90 viewers within
// the 200 thread slots.
TEST_F(RelayServerTest, EachViewerCostsTwoThreads) {
  auto capturer = Capturer();
  auto first = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(first);
  // The proxies that served the first viewer's channel lookups end by themselves: the count
  // holds still for 200 ms once they have.
  int before = CountTasks();
  const uint64_t settled = platform::NowMs() + 3000;
  for (int still = 0; still < 10 && platform::NowMs() < settled; ++still) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int now = CountTasks();
    if (now != before) {
      before = now;
      still = -1;
    }
  }
  std::vector<std::unique_ptr<MediaClient>> viewers;
  for (int i = 0; i < 5; ++i) {
    viewers.push_back(ServedViewer(relay_.MediaPort(), "news"));
    ASSERT_TRUE(viewers.back());
  }
  int after = CountTasks();
  for (const uint64_t end = platform::NowMs() + 3000; after != before + 10 && platform::NowMs() < end;
       after = CountTasks())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(after - before, 10);
  ASSERT_TRUE(capturer->SendFrame("to all"));
  for (auto& viewer : viewers) EXPECT_EQ(viewer->ReadFrame(), "to all");
}

// Thread slots counted from here on (threads made before hold none); the cap is lifted again at
// the end.
struct CountedSlots {
  explicit CountedSlots(uint32_t slots) { ZPRKernel::InitThreads(slots); }
  ~CountedSlots() { ZPRKernel::Thread::FreeThreads(); }
};

// Connections past the relay's capacity are refused at once instead of taking the broker's
// reserve: the broker goes on answering logins and channel calls, and the viewers already served
// go on getting frames.
TEST_F(RelayServerTest, ACrowdPastCapacityLeavesTheBrokerItsSlots) {
  // The capturer's session and two viewers', and the reserve.
  CountedSlots slots(3 * kSessionSlots + kBrokerSlotReserve);
  auto capturer = Capturer();
  auto first = ServedViewer(relay_.MediaPort(), "news");
  auto second = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(first && second);

  std::vector<std::unique_ptr<MediaClient>> crowd;
  for (uint32_t i = 0; i < 2 * kBrokerSlotReserve; ++i) {
    crowd.push_back(std::make_unique<MediaClient>(relay_.MediaPort()));
    crowd.back()->Request("/startv", Parameters("late", "", "news"));
  }
  for (auto& late : crowd) EXPECT_TRUE(late->ClosedWithoutBytes()) << "a connection past capacity was kept";
  EXPECT_TRUE(Viewer()->ClosedWithoutBytes());

  // A new client program logs in and opens the channel.
  RelayClient latecomer(relay_.BrokerAddress());
  ASSERT_TRUE(latecomer.Retranslator());
  EXPECT_FALSE(latecomer.OpenChannel("news").empty());
  ASSERT_TRUE(capturer->SendFrame("still here"));
  EXPECT_EQ(first->ReadFrame(), "still here");
  EXPECT_EQ(second->ReadFrame(), "still here");
}

// Connections that have not sent their first message cost the relay no thread: one address that
// holds silent and half-sent connections on both ports (all of them waiting, as a crowd behind one
// address may) keeps neither a broker call nor viewers from another address from being answered
// while every silent connection still waits. The slots are few here, so that silent connections
// holding one each would take them all, and newcomers could be served only once those had gone.
TEST_F(RelayServerTest, SilentConnectionsFromOneAddressHoldUpNobodyElse) {
  constexpr int kViewers = 3;
  // The capturer, a viewer, the caller's connection and proxies, the viewers to come.
  CountedSlots slots((kViewers + 4) * kSessionSlots + kBrokerSlotReserve);
  auto capturer = Capturer();
  auto first = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(first);

  constexpr uint32_t kSilent = 40;
  std::vector<std::unique_ptr<MediaClient>> silent;
  for (uint32_t i = 0; i < kSilent; ++i) {
    silent.push_back(std::make_unique<MediaClient>(relay_.BrokerPort(), "127.0.0.1"));
    silent.push_back(std::make_unique<MediaClient>(relay_.MediaPort(), "127.0.0.1"));
    if (i % 2 == 1) silent.back()->Send("GET /startv HTTP/1.0\r\n");
  }
  // There is room: none is closed for the number its address holds.
  int closed = 0;
  for (auto& connection : silent) closed += connection->ClosedWithoutBytes(10) ? 1 : 0;
  EXPECT_EQ(closed, 0);

  Testing::TcpForwarder fromElsewhere(relay_.BrokerPort(), 0, {}, "127.0.0.2");
  RelayClient caller("127.0.0.1:" + std::to_string(fromElsewhere.Port()));
  ASSERT_TRUE(caller.Retranslator());
  EXPECT_FALSE(caller.OpenChannel("news").empty());

  std::vector<std::unique_ptr<MediaClient>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<MediaClient>(relay_.MediaPort(), "127.0.0.2"));
    viewers.back()->Request("/startv", Parameters("v" + std::to_string(i), "", "news"));
  }
  for (auto& viewer : viewers) {
    uint32_t keepAlive = 1;
    EXPECT_TRUE(viewer->ReadInt(keepAlive, kSafetyMs));
    EXPECT_EQ(keepAlive, 0u);
  }
  // Served while the silent ones still hold their places: none was dropped to make room (the
  // relay's deadlines for a first message, 15 s on the broker port, are far longer than serving
  // takes).
  closed = 0;
  for (auto& connection : silent) closed += connection->ClosedWithoutBytes(10) ? 1 : 0;
  EXPECT_EQ(closed, 0) << "silent connections gone before the newcomers were served";
  ASSERT_TRUE(capturer->SendFrame("served"));
  for (auto& viewer : viewers) EXPECT_EQ(viewer->ReadFrame(), "served");
}

// A viewer costs the relay a few descriptors: its connection and the wake-ups of the waits
// that watch it, not one per event. The viewers send their requests in two parts, so that every
// session waits on its connection as a slow client makes it. (The viewers' own ends live in this
// process too and are not counted.)
TEST_F(RelayServerTest, EachViewerCostsAtMostFourDescriptors) {
  auto capturer = Capturer();
  auto first = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(first);
  ASSERT_TRUE(capturer->SendFrame("first"));
  ASSERT_EQ(first->ReadFrame(), "first");
  const int before = SettledCount(&ZPRKernel::Testing::CountOpenFds);
  constexpr int kViewers = 8;
  std::vector<std::unique_ptr<MediaClient>> viewers;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<MediaClient>(relay_.MediaPort()));
    viewers.back()->Send("GET /startv HTTP/1.0\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto& viewer : viewers)
    viewer->Send("User-Agent: test\r\nZPRParameters: " + Parameters("v", "", "news") + "\r\n\r\n");
  for (auto& viewer : viewers) {
    uint32_t keepAlive = 1;
    ASSERT_TRUE(viewer->ReadInt(keepAlive));  // served: nothing to show yet
    ASSERT_EQ(keepAlive, 0u);
  }
  ASSERT_TRUE(capturer->SendFrame("to all"));
  for (auto& viewer : viewers) EXPECT_EQ(viewer->ReadFrame(), "to all");
  const int relayFds = SettledCount(&ZPRKernel::Testing::CountOpenFds) - before - kViewers;
  EXPECT_LE(relayFds, 4 * kViewers);
}

// Descriptors run short before thread slots when the limit is low: viewers are admitted only
// while the broker's reserve of descriptors stays free, so that a client program can still log
// in and open channels, and the viewers served go on getting frames. (The viewers' own ends live
// in this process too and spend from the same limit.)
TEST_F(RelayServerTest, ViewersLeaveTheBrokerItsDescriptors) {
  auto capturer = Capturer();
  auto first = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(first);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  // Room for some twenty viewers.
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(SettledCount(&ZPRKernel::Testing::CountOpenFds)) + 80;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  std::vector<std::unique_ptr<MediaClient>> viewers;
  bool refused = false;
  for (int i = 0; i < 80 && !refused; ++i) {
    auto viewer = std::make_unique<MediaClient>(relay_.MediaPort());
    ASSERT_TRUE(viewer->Connected()) << "the viewers took every descriptor: " << i;
    viewer->Request("/startv", Parameters("v" + std::to_string(i), "", "news"));
    uint32_t keepAlive = 1;
    if (viewer->ReadInt(keepAlive, 1000))
      viewers.push_back(std::move(viewer));
    else
      refused = true;
  }
  ASSERT_TRUE(refused);
  EXPECT_GT(viewers.size(), 5u);

  RelayClient caller(relay_.BrokerAddress());
  ASSERT_TRUE(caller.Retranslator());
  EXPECT_FALSE(caller.OpenChannel("news").empty());
  ASSERT_TRUE(capturer->SendFrame("all the same"));
  for (auto& viewer : viewers) EXPECT_EQ(viewer->ReadFrame(), "all the same");
}

TEST_F(RelayServerTest, PasswordsOfTheRequestAreChecked) {
  // A capturer with a wrong admin password is closed without a byte, even after its length.
  auto intruder = Capturer("wrong");
  intruder->SendInt(8);
  EXPECT_TRUE(intruder->ClosedWithoutBytes());

  auto capturer = Capturer();
  ASSERT_TRUE(ServedViewer(relay_.MediaPort(), "news"));
  // With a viewer password set, viewers need it (or the admin password).
  const ZPRKernel::AttributeList admin("admin=\"o\" password=\"adm\" ");
  auto options =
      owner_.Bind<ChannelOptionsStub>(owner_.GetPart(owner_.OpenChannel("news"), "GetChannelOptions", admin));
  ASSERT_TRUE(options);
  ASSERT_EQ(options->PutSettings("viewer_password=\"vw\" admin_password=\"adm\" "), 0);
  EXPECT_TRUE(Viewer("bad")->ClosedWithoutBytes());
  for (const char* password : {"vw", "adm"}) {
    auto viewer = Viewer(password);
    uint32_t length = 1;
    EXPECT_TRUE(viewer->ReadInt(length)) << password;
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(RelayServerTest, CapturerIsThrottledWithoutViewersAndWokenByTheFirst) {
  auto capturer = Capturer();
  // Let the capturer bind, then announce a frame: nobody watches, so it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  capturer->SendInt(8);
  uint32_t ack = 0;
  EXPECT_FALSE(capturer->ReadInt(ack, 300));
  auto viewer = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(capturer->ReadInt(ack, 1000));  // before the 1500 ms idle wait ran out
  EXPECT_EQ(ack, 0x213u);
  capturer->Send(Pattern(8, 9));
  EXPECT_EQ(viewer->ReadFrame(), Pattern(8, 9));
}

TEST_F(RelayServerTest, HostileClientsLeaveTheRelayServingOthers) {
  auto capturer = Capturer();
  auto viewer = ServedViewer(relay_.MediaPort(), "news");
  ASSERT_TRUE(viewer);
  {
    std::vector<std::unique_ptr<MediaClient>> hostile;
    for (int i = 0; i < 10; ++i)
      hostile.push_back(std::make_unique<MediaClient>(relay_.MediaPort()));  // idle
    auto flood = std::make_unique<MediaClient>(relay_.MediaPort());
    flood->Send(std::string(100000, 'x'));
    auto huge = Capturer();
    huge->SendInt(0x7FFFFFFF);
    auto tiny = Capturer();
    tiny->SendInt(2);
    ASSERT_TRUE(capturer->SendFrame("still here"));
    EXPECT_EQ(viewer->ReadFrame(), "still here");
    EXPECT_TRUE(flood->ClosedWithoutBytes());
  }
  ASSERT_TRUE(capturer->SendFrame("and after"));
  EXPECT_EQ(viewer->ReadFrame(), "and after");
}

// A listener that accepts and then says nothing: a peer that never shakes hands.
class SilentPeer {
 public:
  SilentPeer() { m_fd = ::Testing::ListenOnLoopback(0, 4, &m_port); }
  ~SilentPeer() {
    if (m_fd >= 0) ::close(m_fd);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

TEST(Availability, OneRelayReachesAnotherAndBoundedFailuresOtherwise) {
  TestRelay publicRelay;
  TestRelay localRelay;
  ASSERT_TRUE(publicRelay.Running() && localRelay.Running());
  EXPECT_EQ(
      AvailabilityTest::DoTest(localRelay.BrokerAddress().c_str(), publicRelay.BrokerAddress().c_str(), 2000),
      0);

  const Testing::ClosedPort refusing;
  const std::string closed = refusing.Address();
  EXPECT_EQ(AvailabilityTest::DoTest(closed.c_str(), publicRelay.BrokerAddress().c_str(), 2000), -4);
  EXPECT_EQ(AvailabilityTest::DoTest(localRelay.BrokerAddress().c_str(), closed.c_str(), 2000), -3);

  // A peer that accepts and never answers costs no more than the limits.
  SilentPeer silent;
  const uint64_t start = platform::NowMs();
  EXPECT_EQ(AvailabilityTest::DoTest(silent.Address().c_str(), publicRelay.BrokerAddress().c_str(), 2000),
            -4);
  EXPECT_EQ(AvailabilityTest::DoTest(localRelay.BrokerAddress().c_str(), silent.Address().c_str(), 500), -3);
  EXPECT_LT(platform::NowMs() - start, 6000u);
}

TEST(ServerControl, StoppingRelayDoesNotWaitForAStalledWebPage) {
  // The page's time-out is far longer than the wait for the stop: a stop that ends at all within
  // that wait did not wait for the page.
  constexpr uint32_t kPageTimeoutMs = 3 * kSafetyMs;
  Fakes::FakeHttpServer web;
  web.Serve("/event.aspx?UN=ann&PWD=pw", Fakes::FakeHttpResponse::Stall());
  auto relay = std::make_unique<TestRelay>(web.Port(), Testing::kRelayHost, Testing::FastTimings(), 2000,
                                           kPageTimeoutMs);
  std::thread caller([&] {
    RelayClient client(relay->BrokerAddress());
    ZPRKernel::AttributeList arguments, result;
    Testing::SetPairs(arguments, {{"u", "ann"}, {"p", "pw"}});
    EXPECT_LT(client.Retranslator()->Login(arguments, result), 0);
  });
  const uint64_t start = platform::NowMs();
  while (web.Requests() == 0 && platform::NowMs() - start < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(web.Requests(), 1);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs, [&] { relay.reset(); }, nullptr, [&] { web.ReleaseStalls(); }))
      << "the stop waits for the page's time-out";
  caller.join();
}

TEST(ServerControl, StartsRestartsAndClosesTheServerThread) {
  ServerOptions options;
  options.web = Testing::WebAt(0);
  ServerControl control;
  uint16_t media = 0, broker = 0;
  // Started (or restarted) on a free pair; on another when a port was taken before the bind.
  const auto startOn = [&](uint16_t port) {
    return control.RestartServer(port, options) == 0 &&
           control.GetServerThread()->WaitListening(5000, media, broker);
  };
  const uint16_t port = Testing::StartOnFreePortPair(startOn);
  ASSERT_NE(port, 0);
  EXPECT_EQ(media, port);
  EXPECT_EQ(broker, port + 1);
  {
    RelayClient client("127.0.0.1:" + std::to_string(broker));
    EXPECT_FALSE(client.CreateChannel("news", "").empty());
  }
  const uint16_t next = Testing::StartOnFreePortPair(startOn);
  ASSERT_NE(next, 0);
  EXPECT_EQ(media, next);
  RelayClient client("127.0.0.1:" + std::to_string(broker));
  EXPECT_TRUE(client.OpenChannel("news").empty());  // a new relay starts without channels
  control.CloseServerThread();
  EXPECT_EQ(control.GetServerThread(), nullptr);
}

}  // namespace
}  // namespace ZPRRelay
