// Clients in the same program as their broker, routed to its local endpoint: the same binds,
// requests, events and ends as over a socket, without connection threads, and with one shared
// buffer for an event however many subscribers get it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "BrokerTestSupport.h"
#include "kernel/broker/ObjectId.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

// Keeps the shared run of every event it gets.
class SharingSink : public EventSink {
 public:
  int HandleEvent(AsyncMessage& message) override {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Events.push_back(message.ShareData());
    return 0;
  }
  std::vector<SharedBytes> Events() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Events;
  }

 private:
  std::mutex m_Lock;
  std::vector<SharedBytes> m_Events;
};

class LocalEndpointTest : public testing::Test {
 protected:
  void SetUp() override {
    m_pEndpoint = m_Server.manager.OpenLocalEndpoint();
    ASSERT_TRUE(m_pEndpoint);
    m_pObject = m_Server.Publish();
  }
  void TearDown() override {
    if (m_pObject) {
      EXPECT_EQ(m_pObject->FreeAndWait(5000), 0);
    }
  }
  // A client program of the broker's own, routed to the endpoint.
  std::unique_ptr<BrokerClient> LocalClient() {
    auto client = std::make_unique<BrokerClient>();
    client->manager.SetLocalRoute(m_Server.Address().c_str(), m_pEndpoint);
    return client;
  }
  ObjectAddress Address() const { return m_Server.AddressOf(m_pObject->GetObjectId()); }

  BrokerServer m_Server;
  RefPtr<LocalEndpoint> m_pEndpoint;
  TestObject* m_pObject = nullptr;
};

TEST_F(LocalEndpointTest, RequestsAndEventsAsOverASocketWithoutConnectionThreads) {
  auto client = LocalClient();
  const int tasks = CountTasks();
  RecordingSink sink;
  auto stub = client->Bind(Address(), &sink);
  ASSERT_TRUE(stub);
  EXPECT_TRUE(sink.IsConnected());
  EXPECT_EQ(m_pObject->GetProxyCount(), 1u);
  EXPECT_EQ(CountTasks(), tasks + 1);  // the object's proxy, and no thread for the connection
  EXPECT_EQ(client->manager.GetConnectionCount(), 0u);
  EXPECT_EQ(m_Server.manager.GetConnectionCount(), 0u);

  String value;
  EXPECT_EQ(stub->PutProperty("Counter", "41"), 0);
  EXPECT_EQ(stub->GetProperty("Counter", value), 0);
  EXPECT_STREQ(value.GetBuffer(), "41");
  EXPECT_EQ(stub->PutProperty("Counter", "x"), kStubRefused);
  AttributeList arguments("a=\"1\" "), result;
  EXPECT_EQ(stub->Call("Echo", arguments, result), 0);
  EXPECT_STREQ(result.Get("a", "").GetBuffer(), "1");
  EXPECT_EQ(stub->Call("Fail", arguments, result), kStubErrorReply);
  Buffer data;
  data.Append(4, "ping");
  AsyncMessage oneWay(0, data);
  EXPECT_EQ(stub->SendAsyncMessage(oneWay), 0);
  EXPECT_TRUE(Eventually([&] { return m_pObject->Messages() == std::vector<std::string>{"ping"}; }, 3000));
  AsyncMessage event(0, data);
  EXPECT_EQ(m_pObject->FireEvent(event), 0);
  ASSERT_TRUE(sink.WaitForEvents(1));
  EXPECT_EQ(sink.Events(), std::vector<std::string>{"ping"});

  // A bind the server refuses is answered on the binding thread itself, which never waits for
  // its own reading of the answer.
  ObjectAddress nowhere = Address();
  nowhere.m_ObjectId = "no such object";
  int bound = 0;
  EXPECT_FALSE(client->Bind(nowhere, nullptr, &bound));
  EXPECT_EQ(bound, -3);

  // Letting go of the stub ends its proxy, as the close notice does over a socket.
  stub.reset();
  EXPECT_TRUE(Eventually([&] { return m_pObject->GetProxyCount() == 0; }, 3000));
}

TEST_F(LocalEndpointTest, AnEventReachesEverySubscriberInOneSharedBuffer) {
  std::vector<std::unique_ptr<BrokerClient>> clients;
  std::vector<std::unique_ptr<SharingSink>> sinks;
  std::vector<std::unique_ptr<ObjectStub>> stubs;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(LocalClient());
    sinks.push_back(std::make_unique<SharingSink>());
    stubs.push_back(clients.back()->Bind(Address(), sinks.back().get()));
    ASSERT_TRUE(stubs.back());
    String value;
    EXPECT_EQ(stubs.back()->GetProperty("Counter", value), 0);  // the subscription has been taken
  }
  Buffer data;
  data.Append(9, "one frame");
  AsyncMessage event(0, data);
  EXPECT_EQ(m_pObject->FireEvent(event), 0);
  const uint8_t* shared = nullptr;
  for (auto& sink : sinks) {
    ASSERT_TRUE(Eventually([&] { return sink->Events().size() == 1; }, 3000));
    const SharedBytes got = sink->Events()[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.GetBytes()), got.GetLength()), "one frame");
    if (shared == nullptr) shared = got.GetBytes();
    EXPECT_EQ(got.GetBytes(), shared);  // no subscriber has a copy of its own
  }
}

TEST_F(LocalEndpointTest, ClosedEndpointBreaksItsConnectionsAndRefusesNewOnes) {
  auto client = LocalClient();
  RecordingSink sink;
  auto stub = client->Bind(Address(), &sink);
  ASSERT_TRUE(stub);
  RefPtr<ClientPipe> pipe = stub->GetClientPipe();
  m_pEndpoint->Close();  // as when the broker's manager goes
  EXPECT_TRUE(pipe->GetBrokenEvent().IsSet());
  {
    std::lock_guard<std::mutex> g(sink.m_Lock);
    EXPECT_EQ(sink.disconnectedNotices, 0);  // a break is no "disconnected" notice
  }
  String value;
  EXPECT_EQ(stub->GetProperty("Counter", value), kStubNotSent);
  EXPECT_TRUE(Eventually([&] { return m_pObject->GetProxyCount() == 0; }, 3000));
  int bound = 0;
  EXPECT_FALSE(client->Bind(Address(), nullptr, &bound));
  EXPECT_EQ(bound, -2);
}

}  // namespace
