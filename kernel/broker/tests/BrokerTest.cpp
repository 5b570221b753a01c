// The broker end to end on loopback: binding, properties, calls, one-way messages, events,
// freeing objects with clients bound, and tearing down while calls are in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "BrokerTestSupport.h"
#include "kernel/base/Log.h"
#include "kernel/base/tests/LogRecorder.h"
#include "kernel/broker/HeldObjects.h"
#include "kernel/broker/ObjectId.h"
#include "kernel/broker/ObjectProxy.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

// How long a test waits for a call that should return once its peers have answered.
constexpr uint32_t kSafetyMs = 20000;

// A test object that hands out the proxy it made for its client, so that a test can reach the
// proxy after its loop has ended.
class ProxyKeepingObject : public TestObject {
 public:
  using TestObject::TestObject;
  int CreateProxy(RefPtr<ObjectProxy>& proxy, ClientPipe* pipe, const EventHandle& slotStop,
                  uint32_t slotWaitMs) override {
    const int made = TestObject::CreateProxy(proxy, pipe, slotStop, slotWaitMs);
    std::lock_guard<std::mutex> g(m_Lock);
    m_pProxy = proxy;
    return made;
  }
  RefPtr<ObjectProxy> TakeProxy() {
    std::lock_guard<std::mutex> g(m_Lock);
    return std::move(m_pProxy);
  }

 private:
  std::mutex m_Lock;
  RefPtr<ObjectProxy> m_pProxy;
};

class BrokerTest : public testing::Test {
 protected:
  void TearDown() override {
    for (TestObject* object : m_Objects) EXPECT_EQ(object->FreeAndWait(5000), 0);
    m_Objects.clear();
    m_Clients.clear();
    m_pServer.reset();
    EXPECT_TRUE(m_Leaks.Clean());
  }
  BrokerServer& Server() {
    if (!m_pServer) m_pServer = std::make_unique<BrokerServer>();
    return *m_pServer;
  }
  TestObject* Publish(std::atomic<bool>* destroyed = nullptr) {
    m_Objects.push_back(Server().Publish(destroyed));
    return m_Objects.back();
  }
  BrokerClient& NewClient() {
    m_Clients.push_back(std::make_unique<BrokerClient>());
    return *m_Clients.back();
  }

  LeakCheck m_Leaks;
  std::unique_ptr<BrokerServer> m_pServer;
  std::vector<TestObject*> m_Objects;  // freed (and waited for) at the end
  std::vector<std::unique_ptr<BrokerClient>> m_Clients;
};

TEST_F(BrokerTest, PropertiesAndOneWayMessages) {
  TestObject* object = Publish();
  BrokerClient& client = NewClient();
  RecordingSink sink;
  auto stub = client.Bind(Server().AddressOf(object->GetObjectId()), &sink);
  ASSERT_TRUE(stub);
  EXPECT_EQ(object->GetProxyCount(), 1u);

  String value;
  EXPECT_EQ(stub->GetProperty("Counter", value), 0);
  EXPECT_STREQ(value.GetBuffer(), "0");
  EXPECT_EQ(stub->PutProperty("Counter", "41"), 0);
  EXPECT_EQ(stub->GetProperty("Counter", value), 0);
  EXPECT_STREQ(value.GetBuffer(), "41");
  // Refusals by the handler reach the client as -4 and change nothing.
  EXPECT_EQ(stub->PutProperty("Counter", "x"), kStubRefused);
  EXPECT_EQ(stub->GetProperty("Missing", value), kStubRefused);
  EXPECT_EQ(stub->GetProperty("Counter", value), 0);
  EXPECT_STREQ(value.GetBuffer(), "41");

  for (const char* text : {"one", "two", "three"}) {
    Buffer data;
    data.Append(static_cast<uint32_t>(strlen(text)), text);
    AsyncMessage message(0, data);
    EXPECT_EQ(stub->SendAsyncMessage(message), 0);
  }
  EXPECT_TRUE(Eventually([&] { return object->Messages().size() == 3; }));
  EXPECT_EQ(object->Messages(), (std::vector<std::string>{"one", "two", "three"}));

  // A one-way message the object refuses ends that client's proxy: the pipe is closed, and
  // once the client has heard so, requests are no longer sent.
  AsyncMessage refused(9);
  EXPECT_EQ(stub->SendAsyncMessage(refused), 0);
  EXPECT_TRUE(Eventually([&] { return object->GetProxyCount() == 0; }));
  EXPECT_TRUE(Eventually([&] { return !sink.IsConnected(); }));
  EXPECT_EQ(stub->GetProperty("Counter", value), kStubNotSent);
}

TEST_F(BrokerTest, CallResults) {
  TestObject* object = Publish();
  BrokerClient& client = NewClient();
  auto stub = client.Bind(Server().AddressOf(object->GetObjectId()));
  ASSERT_TRUE(stub);

  struct Case {
    const char* method;
    int expected;
    const char* resultText;
  } cases[] = {
      {"Echo", 0, "a=\"1\" b=\"x y\" retval=\"0\" "},
      {"Return7", 7, "retval=\"7\" "},
      {"Fail", kStubErrorReply, "retval=\"-3\" "},  // error report kept
      {"NoRetval", -1, ""},                         // success reply without "retval"
      {"Unknown", kStubErrorReply, ""},             // the handler's default refusal
  };
  for (const Case& c : cases) {
    AttributeList arguments("a=\"1\" b=\"x y\" ");
    AttributeList result("stale=\"1\" ");
    EXPECT_EQ(stub->Call(c.method, arguments, result), c.expected) << c.method;
    EXPECT_STREQ(result.Serialize().GetBuffer(), c.resultText) << c.method;
  }
}

TEST_F(BrokerTest, OneConnectionPerBrokerAndRefusedBindsSpareTheOthers) {
  TestObject* object = Publish();
  BrokerClient& client = NewClient();
  const ObjectAddress address = Server().AddressOf(object->GetObjectId());
  auto first = client.Bind(address);
  auto second = client.Bind(address);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(client.manager.GetConnectionCount(), 1u);
  EXPECT_EQ(object->GetProxyCount(), 2u);

  // Unknown ids are refused on the shared connection without disturbing the bound stubs.
  int result = 0;
  for (const char* id : {"no-such-object", ""})
    EXPECT_FALSE(client.Bind(Server().AddressOf(id), nullptr, &result)) << id;
  EXPECT_EQ(result, -3);
  AttributeList none, out;
  EXPECT_EQ(first->Call("Return7", none, out), 7);
  EXPECT_EQ(second->Call("Return7", none, out), 7);
  EXPECT_EQ(client.manager.GetConnectionCount(), 1u);

  // Another broker address gets a connection of its own.
  BrokerServer other;
  auto* elsewhere = other.Publish();
  auto third = client.Bind(other.AddressOf(elsewhere->GetObjectId()));
  ASSERT_TRUE(third);
  EXPECT_EQ(client.manager.GetConnectionCount(), 2u);
  third.reset();
  EXPECT_EQ(elsewhere->FreeAndWait(5000), 0);

  // Closing a stub frees its proxy; the object counts its bound clients.
  first.reset();
  EXPECT_TRUE(Eventually([&] { return object->GetProxyCount() == 1; }));
}

TEST_F(BrokerTest, EventsReachSubscribedSinks) {
  TestObject* object = Publish();
  BrokerClient& client = NewClient();
  const ObjectAddress address = Server().AddressOf(object->GetObjectId());
  RecordingSink listening, leaving;
  auto withSink = client.Bind(address, &listening);
  auto unsubscribed = client.Bind(address, &leaving);
  auto withoutSink = client.Bind(address);
  ASSERT_TRUE(withSink && unsubscribed && withoutSink);
  EXPECT_TRUE(listening.IsConnected());
  EXPECT_EQ(withoutSink->Advise(), 1);  // nothing to subscribe for
  // The subscription gets no reply: a round trip on each stub makes sure its proxy has taken
  // it before the first event.
  String value;
  EXPECT_EQ(withSink->GetProperty("Counter", value), 0);
  EXPECT_EQ(unsubscribed->GetProperty("Counter", value), 0);

  auto fire = [&](const char* text) {
    Buffer data;
    data.Append(static_cast<uint32_t>(strlen(text)), text);
    AsyncMessage event(0, data);
    EXPECT_EQ(object->FireEvent(event), 0);
  };
  fire("e1");
  ASSERT_TRUE(listening.WaitForEvents(1));
  ASSERT_TRUE(leaving.WaitForEvents(1));
  // A round trip after Unadvise makes sure the proxy has taken it before the next event.
  EXPECT_EQ(unsubscribed->Unadvise(), 0);
  EXPECT_EQ(unsubscribed->GetProperty("Counter", value), 0);
  fire("e2");
  ASSERT_TRUE(listening.WaitForEvents(2));
  EXPECT_EQ(listening.Events(), (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(leaving.Events(), (std::vector<std::string>{"e1"}));

  // Freeing the object closes every client pipe: sinks hear "disconnected", calls fail.
  m_Objects.clear();
  EXPECT_EQ(object->FreeAndWait(5000), 0);
  EXPECT_TRUE(Eventually([&] { return !listening.IsConnected(); }));
  {
    std::lock_guard<std::mutex> g(listening.m_Lock);
    EXPECT_EQ(listening.connectedNotices, 1);
    EXPECT_EQ(listening.disconnectedNotices, 1);
  }
  EXPECT_EQ(withSink->GetProperty("Counter", value), kStubNotSent);
}

TEST_F(BrokerTest, ABrokenConnectionIsNeverUsedForANewBind) {
  BrokerClient& client = NewClient();
  auto first = std::make_unique<BrokerServer>();
  const uint16_t port = first->Port();
  TestObject* object = first->Publish();
  RefPtr<ObjectImpl> keep(object);
  auto stub = client.Bind(first->AddressOf(object->GetObjectId()));
  ASSERT_TRUE(stub);
  object->Unregister();  // the object outlives its server
  RefPtr<ClientPipe> pipe = stub->GetClientPipe();
  ASSERT_TRUE(pipe);
  EXPECT_FALSE(pipe->GetBrokenEvent().IsSet());
  first.reset();
  // The stub's holder can wait for the break: no event tells it.
  ManualEvent breakSeen(pipe->GetBrokenEvent());
  EXPECT_EQ(breakSeen.Wait(5000), 0);
  pipe.Reset();
  AttributeList none, out;
  const int broken = stub->Call("Return7", none, out);
  EXPECT_TRUE(broken == kStubNotSent || broken == kStubNoReply) << broken;

  // The same address served again: the new bind opens a new connection.
  BrokerServer again(port);
  ASSERT_EQ(again.Port(), port);
  TestObject* other = again.Publish();
  auto fresh = client.Bind(again.AddressOf(other->GetObjectId()));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Call("Return7", none, out), 7);
  EXPECT_TRUE(Eventually([&] { return client.manager.GetConnectionCount() == 1; }));
  fresh.reset();
  stub.reset();
  EXPECT_EQ(other->FreeAndWait(5000), 0);
  object->FreeProxy();
}

// A holder looking at the stubs it keeps: they stand while bound and open; an object its owner
// closed (or a stub never bound) is ended, the others still stand; once the connection under one
// breaks, that is told over any ended one, since the server may still hold the objects.
TEST_F(BrokerTest, AHolderTellsAnEndedObjectFromABrokenConnection) {
  BrokerClient& client = NewClient();
  auto server = std::make_unique<BrokerServer>();
  TestObject* kept = server->Publish();
  TestObject* closed = server->Publish();
  RefPtr<ObjectImpl> keep(kept);
  auto keptStub = client.Bind(server->AddressOf(kept->GetObjectId()));
  auto closedStub = client.Bind(server->AddressOf(closed->GetObjectId()));
  ASSERT_TRUE(keptStub);
  ASSERT_TRUE(closedStub);
  EXPECT_EQ(CheckHeldObjects({keptStub.get(), closedStub.get()}), HeldObjectState::kStanding);
  EXPECT_EQ(CheckHeldObjects({keptStub.get(), nullptr}), HeldObjectState::kEnded);

  EXPECT_EQ(closed->FreeAndWait(5000), 0);
  EXPECT_TRUE(Eventually(
      [&] { return CheckHeldObjects({keptStub.get(), closedStub.get()}) == HeldObjectState::kEnded; }));
  EXPECT_EQ(CheckHeldObjects({keptStub.get()}), HeldObjectState::kStanding);

  kept->Unregister();  // the object outlives its server
  server.reset();
  EXPECT_TRUE(Eventually(
      [&] { return CheckHeldObjects({closedStub.get(), keptStub.get()}) == HeldObjectState::kBroken; }));
  EXPECT_EQ(CheckHeldObjects({closedStub.get()}), HeldObjectState::kEnded);
  keptStub.reset();
  closedStub.reset();
  kept->FreeProxy();
}

// A proxy unregisters from its object once, as its loop ends. Asking again, as its destructor
// does, is a quiet no-op: no failure line, and the object's reference is not dropped twice.
TEST_F(BrokerTest, AProxyUnregistersOnceAndQuietlyAfterwards) {
  LogRecorder recorder(FAKE_LOG_PATH);
  ASSERT_TRUE(recorder.IsLoaded());
  InitLogBridge("broker", FAKE_LOG_PATH);
  auto* object = new ProxyKeepingObject(CreateObjectId().GetBuffer(), Server().server);
  ASSERT_EQ(object->Publish(), 0);
  m_Objects.push_back(object);
  auto stub = NewClient().Bind(Server().AddressOf(object->GetObjectId()));
  ASSERT_TRUE(stub);
  RefPtr<ObjectProxy> proxy = object->TakeProxy();
  ASSERT_TRUE(proxy);
  stub.reset();  // the client leaves: the proxy's loop ends
  ASSERT_TRUE(Eventually([&] { return proxy->GetFinishedEvent().IsSet(); }));
  EXPECT_EQ(object->GetProxyCount(), 0u);
  EXPECT_EQ(proxy->Unregister(), ObjectProxy::kNothingToUnregister);
  proxy.Reset();  // the destructor asks once more
  FreeLogBridge();
  int released = 0;
  for (const std::string& line : recorder.Lines()) {
    if (line.find("ObjectProxy::") == std::string::npos) continue;
    EXPECT_EQ(line.find("### FAILURE ###"), std::string::npos) << line;
    released += line.find("attempt to m_rObjectImpl.Release...") != std::string::npos;
  }
  EXPECT_EQ(released, 1);
}

TEST(EventSinkDispatch, ByCode) {
  struct Sink : EventSink {
    int HandleEvent(AsyncMessage&) override { return 5; }
  } sink;
  const std::pair<uint8_t, int> cases[] = {{0, 5}, {254, 0}, {255, 0}, {7, -1}, {253, -1}};
  for (auto [code, expected] : cases) {
    AsyncMessage message(code);
    EXPECT_EQ(sink.OnEvent(message), expected) << int(code);
  }
  AsyncMessage connected(254), disconnected(255);
  sink.OnEvent(connected);
  EXPECT_TRUE(sink.IsConnected());
  sink.OnEvent(disconnected);
  EXPECT_FALSE(sink.IsConnected());
  // Without a stop event the sink's event never holds anybody up.
  EXPECT_TRUE(sink.GetStopEvent().IsSet());
  ManualEvent stop(false);
  struct Stopped : EventSink {
    using EventSink::EventSink;
    int HandleEvent(AsyncMessage&) override { return 0; }
  } withStop(stop);
  EXPECT_FALSE(withStop.GetStopEvent().IsSet());
  stop.Set();
  EXPECT_TRUE(withStop.GetStopEvent().IsSet());
}

TEST_F(BrokerTest, FreeAndWaitWithSeveralClients) {
  std::atomic<bool> destroyed{false};
  TestObject* object = Server().Publish(&destroyed);
  std::vector<std::unique_ptr<ObjectStub>> stubs;
  RecordingSink sinks[3];
  for (RecordingSink& sink : sinks) {
    stubs.push_back(NewClient().Bind(Server().AddressOf(object->GetObjectId()), &sink));
    ASSERT_TRUE(stubs.back());
  }
  EXPECT_EQ(object->GetProxyCount(), 3u);
  // The bound outlasts the test's own: returning in time, the object saw its last proxy go.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_EQ(object->FreeAndWait(60000), 0); }))
      << "the free waited to its bound";
  EXPECT_TRUE(destroyed);
  for (RecordingSink& sink : sinks) EXPECT_TRUE(Eventually([&] { return !sink.IsConnected(); }));
  AttributeList none, out;
  for (auto& stub : stubs) EXPECT_EQ(stub->Call("Return7", none, out), kStubNotSent);
}

TEST_F(BrokerTest, PublishingAndFinding) {
  ObjectServer& server = Server().server;
  std::atomic<bool> firstGone{false}, secondGone{false};
  auto* first = new TestObject("shared-id", server, &firstGone);
  auto* second = new TestObject("shared-id", server, &secondGone);
  EXPECT_EQ(first->Publish(), 0);
  EXPECT_EQ(second->Publish(), -2);
  EXPECT_FALSE(second->IsPublished());
  // Withdrawing the refused object leaves the first one's registration alone.
  second->Unregister();
  {
    RefPtr<ObjectImpl> found;
    ASSERT_EQ(server.FindObject("shared-id", found), 0);
    EXPECT_EQ(found.Get(), first);
  }
  second->FreeProxy();
  EXPECT_TRUE(secondGone);

  // A freed object is neither found nor bound any more.
  first->FreeProxy();
  EXPECT_TRUE(firstGone);
  RefPtr<ObjectImpl> found;
  EXPECT_EQ(server.FindObject("shared-id", found), -2);
  EXPECT_EQ(server.GetObjectCount(), 0u);
  int result = 0;
  EXPECT_FALSE(NewClient().Bind(Server().AddressOf("shared-id"), nullptr, &result));
  EXPECT_EQ(result, -3);
}

TEST_F(BrokerTest, FoundReferenceOutlivesFree) {
  std::atomic<bool> gone{false};
  auto* object = Server().Publish(&gone);
  RefPtr<ObjectImpl> found;
  ASSERT_EQ(Server().server.FindObject(object->GetObjectId(), found), 0);
  object->FreeProxy();
  EXPECT_FALSE(gone);
  EXPECT_EQ(found->GetObjectId(), object->GetObjectId());
  found.Reset();
  EXPECT_TRUE(gone);
}

TEST(ObjectIds, AreRandomVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = CreateObjectId().GetBuffer();
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t at : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[at], '-') << id;
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// A call waits behind the object's gate; the test then ends it in one of several ways.
TEST_F(BrokerTest, TeardownWhileCallsAreInFlight) {
  enum class Ending { kObjectFreed, kCallAbandoned, kServerGone, kCallLimit };
  struct Case {
    Ending ending;
    int expected;  // the waiting call's result
    int nextCall;  // the stub's next call
  } cases[] = {
      {Ending::kObjectFreed, kStubEndOfPipe, kStubNotSent},
      {Ending::kCallAbandoned, kStubNoReply, kStubNotBound},
      {Ending::kServerGone, kStubNoReply, kStubNotSent},
      {Ending::kCallLimit, kStubNoReply, kStubNotBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ending));
    auto server = std::make_unique<BrokerServer>();
    std::atomic<bool> destroyed{false};
    TestObject* object = server->Publish(&destroyed);
    RefPtr<ObjectImpl> keep(object);  // the gate is opened after the object is freed
    BrokerClient client;
    const uint32_t limit = c.ending == Ending::kCallLimit ? 200 : kNoLimit;
    auto stub = client.Bind(server->AddressOf(object->GetObjectId()), nullptr, nullptr, limit);
    auto bystander = client.Bind(server->AddressOf(object->GetObjectId()));
    ASSERT_TRUE(stub && bystander);

    std::atomic<int> result{1};
    std::thread caller([&] {
      AttributeList none, out;
      result = stub->Call("Slow", none, out);
    });
    ASSERT_TRUE(Eventually([&] { return object->slowCallsEntered == 1; }));
    switch (c.ending) {
      case Ending::kObjectFreed:
        object->FreeProxy();  // the reply then cannot go out: the pipe ends instead
        object->slowGate.Open();
        break;
      case Ending::kCallAbandoned: client.callEvent.Set(); break;
      case Ending::kServerGone:
        object->Unregister();  // the object outlives its server here
        server->manager.GetStopEvent().Set();
        server.reset();  // closes the connection under the waiting call
        break;
      case Ending::kCallLimit: break;
    }
    caller.join();
    EXPECT_EQ(result, c.expected);
    client.callEvent.Reset();
    AttributeList none, out;
    EXPECT_EQ(stub->Call("Return7", none, out), c.nextCall);
    if (c.ending == Ending::kCallLimit) {
      EXPECT_EQ(bystander->Call("Return7", none, out), 7);
    }
    object->slowGate.Open();
    stub.reset();
    bystander.reset();
    if (c.ending != Ending::kObjectFreed) {
      object->FreeProxy();
    }
    keep.Reset();
    EXPECT_TRUE(Eventually([&] { return destroyed.load(); }));
  }
}

TEST_F(BrokerTest, VersionRefusalLeavesTheListenerServing) {
  TestObject* object = Publish();
  BrokerClient& older = NewClient();
  older.manager.SetVersion("1.0b");
  int result = 0;
  EXPECT_FALSE(older.Bind(Server().AddressOf(object->GetObjectId()), nullptr, &result));
  EXPECT_EQ(result, -2);
  EXPECT_EQ(GetLastHandshakeError(), kHandshakeVersionRefused);
  auto stub = NewClient().Bind(Server().AddressOf(object->GetObjectId()));
  ASSERT_TRUE(stub);
  AttributeList none, out;
  EXPECT_EQ(stub->Call("Return7", none, out), 7);
}

}  // namespace
