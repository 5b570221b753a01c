// The pipe manager's accept loops, the client's deadlines, what a stub says to its object over
// its life, and binds racing the object's end.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "BrokerTestSupport.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

std::string ListenParameters(const char* protocol) {
  return std::string("protocol=\"") + protocol + "\" address=\"127.0.0.1:0\" ";
}

// Takes plain connections and reads what their peers send.
class PlainListener : public PipeListener {
 public:
  int OnNewConnection(SocketPipe* pipe, const EventHandle& stop) override {
    Buffer bytes;
    std::lock_guard<std::mutex> g(m_Lock);
    if (pipe->Read(bytes, 2, stop) == 0)
      m_Received.assign(reinterpret_cast<const char*>(bytes.GetBytes()), 2);
    m_Address = pipe->GetAddress().GetBuffer();
    return 0;
  }
  int OnNewClientPipe(ClientPipe*, int, std::unique_ptr<Message>, const EventHandle&) override { return -1; }
  std::string Received() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Received;
  }
  std::string Address() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Address;
  }

 private:
  std::mutex m_Lock;
  std::string m_Received, m_Address;
};

// How long a test waits for a call that should return at once or at a short bound: inside the
// broker's default connect limit, so a call that returns in time did not run to that.
constexpr uint32_t kSafetyMs = 10000;
static_assert(kSafetyMs < kBrokerConnectLimitMs);
// How long a silent server stays: past any wait of the test.
constexpr uint32_t kSilentMs = 60000;

bool Connects(uint16_t port) {
  std::atomic<bool> connected{false};
  RawPeer::Connect(port, [&](int) { connected = true; })->Join();
  return connected;
}

TEST(PipeManagerAcceptLoops, OnlyTcpListens) {
  // A loop that listened would run until stopped: its manager's stop, given after the wait, ends
  // it then. Each loop has a manager of its own, so that the stop given to one ends no other.
  const std::function<int(PipeManager&)> loops[] = {
      [](PipeManager& manager) { return manager.StartListen(ListenParameters("udp").c_str()); },
      [](PipeManager& manager) { return manager.StartListenComposite("address=\"127.0.0.1:0\" "); },
  };
  for (const auto& loop : loops) {
    PipeManager manager(16);
    int result = -1;
    EXPECT_TRUE(platform::Testing::ReturnsWithin(
        kSafetyMs, [&] { result = loop(manager); }, nullptr, [&] { manager.GetStopEvent().Set(); }))
        << "a loop listened";
    EXPECT_EQ(result, 0);
  }
}

TEST(PipeManagerAcceptLoops, PlainConnectionsGoToTheListenerUntilStopped) {
  LeakCheck leaks;
  {
    PipeManager manager(16);
    PlainListener listener;
    manager.SetListener(&listener);
    std::atomic<int> result{1};
    std::thread loop([&] { result = manager.StartListen(ListenParameters("tcp").c_str()); });
    const uint16_t port = manager.WaitListening(5000);
    ASSERT_NE(port, 0);
    RawPeer::Connect(port, [](int fd) { WriteAll(fd, "hi"); })->Join();
    EXPECT_TRUE(Eventually([&] { return listener.Received() == "hi"; }));
    EXPECT_EQ(listener.Address(), "127.0.0.1:0");
    manager.GetStopEvent().Set();
    loop.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(Connects(port));  // the listening socket is closed
    manager.SetListener(nullptr);
  }
  EXPECT_TRUE(leaks.Clean());
}

TEST(PipeManagerAcceptLoops, CompositeLoopWithoutListenerEnds) {
  LeakCheck leaks;
  {
    PipeManager manager(16);
    std::atomic<int> result{1};
    std::thread loop([&] { result = manager.StartListenComposite(ListenParameters("tcp").c_str()); });
    const uint16_t port = manager.WaitListening(5000);
    ASSERT_NE(port, 0);
    RawPeer::Connect(port, [](int) {})->Join();
    loop.join();
    EXPECT_EQ(result, -3);
    EXPECT_FALSE(Connects(port));
  }
  EXPECT_TRUE(leaks.Clean());
}

TEST(ClientDeadlines, HandshakeAndConnectAreBounded) {
  LeakCheck leaks;
  // A server that accepts and never answers the handshake.
  auto silent = RawPeer::Listen([](int fd) {
    ReadUntil(fd, "\r\n\r\n");
    ReadToEnd(fd, kSilentMs);
  });
  {
    BrokerClient client;
    client.manager.SetConnectLimits(ConnectLimits{1000, 100});
    ObjectAddress address;
    address.m_Protocol = "tcp";
    address.m_Address = ("127.0.0.1:" + std::to_string(silent->Port())).c_str();
    address.m_ObjectId = "any";
    int result = 0;
    EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_FALSE(client.Bind(address, nullptr, &result)); }))
        << "the bind outlived its handshake limit";
    EXPECT_EQ(result, -2);
  }
  silent.reset();
  EXPECT_TRUE(leaks.Clean());
}

TEST(StubLife, BindSubscribeUnsubscribeAndClose) {
  // A raw server that accepts the bind and records every frame until the client goes.
  std::vector<std::pair<int, int>> frames;  // id, type
  auto server = RawPeer::Listen([&](int fd) {
    ReadUntil(fd, "\r\n\r\n");
    WriteAll(fd, Handshaker::AcceptText(kDefaultBrokerVersion).GetBuffer());
    uint8_t id = 0;
    int type = 0;
    std::unique_ptr<Message> message;
    while (ReadFrame(fd, id, type, message, 5000)) {
      frames.emplace_back(id, type);
      if (type == pmBind) WriteAll(fd, FrameBytes(id, pmGetActionSuccess, PropertyMessage("objectid", "x")));
    }
  });
  {
    BrokerClient client;
    RecordingSink sink;
    ObjectAddress address;
    address.m_Protocol = "tcp";
    address.m_Address = ("127.0.0.1:" + std::to_string(server->Port())).c_str();
    address.m_ObjectId = "x";
    auto stub = client.Bind(address, &sink);
    ASSERT_TRUE(stub);
    EXPECT_TRUE(sink.IsConnected());
    stub.reset();
  }
  server->Join();
  const std::vector<std::pair<int, int>> expected = {
      {0, pmBind}, {0, pmAdvise}, {0, pmUnadvise}, {0, pmClosePipe}};
  EXPECT_EQ(frames, expected);
}

TEST(BindRaces, FreeingAnObjectWhileClientsBindAndCall) {
  LeakCheck leaks;
  {
    BrokerServer server;
    std::atomic<bool> destroyed{false};
    TestObject* object = server.Publish(&destroyed);
    const ObjectAddress address = server.AddressOf(object->GetObjectId());
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
      clients.emplace_back([&] {
        BrokerClient client;
        while (!stop) {
          auto stub = client.Bind(address);
          if (!stub) continue;
          AttributeList none, out;
          if (stub->Call("Return7", none, out) == 7) ++calls;
        }
      });
    }
    ASSERT_TRUE(Eventually([&] { return calls > 20; }));
    EXPECT_EQ(object->FreeAndWait(5000), 0);
    EXPECT_TRUE(destroyed);
    stop = true;
    for (auto& client : clients) client.join();
  }
  EXPECT_TRUE(leaks.Clean());
}

}  // namespace
