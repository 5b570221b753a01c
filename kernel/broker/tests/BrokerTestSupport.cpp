/*
 * Runs both ends of a broker conversation inside one test process. BrokerServer listens on a
 * thread of its own and publishes TestObjects, whose handlers answer what BrokerClient's stubs or
 * hand-written frames ask. Handlers and sinks keep what they receive under a lock and return
 * copies, so a test thread can look while broker threads work. The frame functions build and parse
 * the wire format without the pipe classes, and LeakCheck compares descriptor and thread counts
 * with those at its construction.
 */
#include "BrokerTestSupport.h"

#include <dirent.h>

#include "kernel/broker/ObjectId.h"
#include "kernel/net/tests/LoopbackPeer.h"

namespace ZPRKernel::Testing {

void Gate::Open() {
  std::lock_guard<std::mutex> g(m_Lock);
  // The flag is set under the lock, so a waiter that has just found it false cannot miss the
  // notification. It never goes back to false, so later waits return at once.
  m_bOpen = true;
  m_Cv.notify_all();
}

bool Gate::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> g(m_Lock);
  return m_Cv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_bOpen; });
}

namespace {
ObjectAddress MakeAddress(const std::string& broker, const std::string& id) {
  ObjectAddress address;
  address.m_Protocol = "tcp";
  address.m_Address = broker.c_str();
  address.m_ObjectType = "TestObject";
  address.m_ObjectId = id.c_str();
  return address;
}
}  // namespace

TestObject::TestObject(const char* id, ObjectServer& server, std::atomic<bool>* destroyed)
    : ObjectImpl(MakeAddress("127.0.0.1:0", id), server), m_pDestroyed(destroyed) {}

TestObject::~TestObject() {
  if (m_pDestroyed) *m_pDestroyed = true;
}

int TestObject::OnGetProperty(PropertyMessage& message) {
  if (!(message.GetName() == "Counter")) return -1;
  std::lock_guard<std::mutex> g(m_Lock);
  message.GetValue().Assign(std::to_string(m_nCounter).c_str());
  return 0;
}

int TestObject::OnPutProperty(PropertyMessage& message) {
  if (!(message.GetName() == "Counter")) return -1;
  const std::string text = message.GetValue().GetBuffer();
  // Digits only: "-5", "1a" and an empty value return -2 before the lock is taken and leave the
  // counter as it was.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -2;
  std::lock_guard<std::mutex> g(m_Lock);
  m_nCounter = std::stoi(text);
  return 0;
}

int TestObject::OnCall(CallMessage& request, AttributesMessage& result) {
  const std::string method = request.GetMethod().GetBuffer();
  AttributeList& out = result.GetAttributes();
  if (method == "Echo") {
    out.Parse(request.GetArguments().GetBuffer());
    out.SetInt("retval", 0);
    return 0;
  }
  // The 7 travels in the result's attributes; the handler's own return value is whatever SetInt
  // reports.
  if (method == "Return7") return out.SetInt("retval", 7);
  if (method == "Fail") {
    out.SetInt("retval", -3);
    return -3;
  }
  if (method == "NoRetval") return 0;
  if (method == "Slow") {
    // Counted before the wait, so a test can see that the call is inside before it opens the gate.
    // m_Lock is not held here, which leaves the property handlers free meanwhile.
    ++slowCallsEntered;
    slowGate.Wait(10000);
    return out.SetInt("retval", 0);
  }
  return -1;
}

int TestObject::OnAsyncMessage(AsyncMessage& message) {
  if (message.GetCode() != 0) return -1;
  Buffer& data = message.GetData();
  std::lock_guard<std::mutex> g(m_Lock);
  m_Messages.emplace_back(reinterpret_cast<const char*>(data.GetBytes()), data.GetLength());
  return 0;
}

std::vector<std::string> TestObject::Messages() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Messages;
}

int RecordingSink::HandleEvent(AsyncMessage& message) {
  Buffer& data = message.GetData();
  std::lock_guard<std::mutex> g(m_Lock);
  m_Events.emplace_back(reinterpret_cast<const char*>(data.GetBytes()), data.GetLength());
  m_Cv.notify_all();
  return 0;
}

int RecordingSink::OnConnected() {
  std::lock_guard<std::mutex> g(m_Lock);
  ++connectedNotices;
  return EventSink::OnConnected();
}

int RecordingSink::OnDisconnected() {
  std::lock_guard<std::mutex> g(m_Lock);
  ++disconnectedNotices;
  m_Cv.notify_all();
  return EventSink::OnDisconnected();
}

bool RecordingSink::WaitForEvents(size_t count, uint32_t ms) {
  std::unique_lock<std::mutex> g(m_Lock);
  // `count` is the total since the sink was made, as events are never removed: after two events,
  // waiting for a third takes 3, not 1.
  return m_Cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_Events.size() >= count; });
}

std::vector<std::string> RecordingSink::Events() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_Events;
}

BrokerServer::BrokerServer(uint16_t port) {
  const std::string parameters = "protocol=\"tcp\" address=\"127.0.0.1:" + std::to_string(port) + "\" ";
  // `parameters` is captured by copy because the thread may still read it after the constructor
  // has returned.
  m_Thread = std::thread([this, parameters] { manager.StartListenComposite(parameters.c_str()); });
  // Holds the constructor until the listener reports its port, so that Address() has the real one
  // even when 0 was asked for.
  m_nPort = manager.WaitListening(5000);
}

BrokerServer::~BrokerServer() {
  // The stop event has to come before the join, which would otherwise wait on a running accept
  // loop. Both happen before the members go, so the thread never outlives `manager`.
  manager.GetStopEvent().Set();
  m_Thread.join();
}

ObjectAddress BrokerServer::AddressOf(const std::string& id) const { return MakeAddress(Address(), id); }

TestObject* BrokerServer::Publish(std::atomic<bool>* destroyed) {
  auto* object = new TestObject(CreateObjectId().GetBuffer(), server, destroyed);
  EXPECT_EQ(object->Publish(), 0);
  return object;
}

std::unique_ptr<ObjectStub> BrokerClient::Bind(const ObjectAddress& address, EventSink* sink, int* result,
                                               uint32_t callLimitMs) {
  // The stub keeps working through this client's manager and call event, so the client must
  // outlive it.
  std::unique_ptr<ObjectStub> stub(new ObjectStub(sink, &manager, address, callEvent));
  stub->SetCallLimit(callLimitMs);
  StubBinder binder(manager);
  const int bound = binder.Bind(stub.get(), callEvent);
  if (result) *result = bound;
  if (bound != 0) stub.reset();
  return stub;
}

std::string FrameHeader(uint8_t id, int type, uint32_t length) {
  // Big-endian, and `length` counts the body alone: id 2, type 7, length 10 gives 02 00 07 00 00
  // 00 0A.
  const char bytes[7] = {static_cast<char>(id),           static_cast<char>(type >> 8),
                         static_cast<char>(type),         static_cast<char>(length >> 24),
                         static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                         static_cast<char>(length)};
  // The explicit size keeps the zero bytes, at which a plain C string would end.
  return std::string(bytes, 7);
}

std::string FrameBytes(uint8_t id, int type, const Message& message) {
  std::unique_ptr<Buffer> body = Message::WriteBody(message);
  return FrameHeader(id, type, body->GetLength()) +
         std::string(reinterpret_cast<const char*>(body->GetBytes()), body->GetLength());
}

bool ReadFrame(int fd, uint8_t& id, int& type, std::unique_ptr<Message>& message, uint32_t ms) {
  const std::string header = ReadExactly(fd, 7, ms);
  if (header.size() != 7) return false;
  // Goes through uint8_t because char may be signed: 0xFE must read as 254, not -2.
  auto byte = [&](int i) { return static_cast<uint8_t>(header[i]); };
  id = byte(0);
  type = (byte(1) << 8) | byte(2);
  const uint32_t length = (uint32_t(byte(3)) << 24) | (byte(4) << 16) | (byte(5) << 8) | byte(6);
  // Header and body each get the full `ms`, so one frame may take up to twice that.
  const std::string body = ReadExactly(fd, length, ms);
  if (body.size() != length) return false;
  message = CreateMessageForType(type);
  Buffer buffer;
  buffer.Append(length, body.data());
  return message && Message::ReadBody(*message, buffer) == 0;
}

int CountTasks() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}

namespace {
// Instrumented builds start a helper thread of their own with the first thread of the
// process; start it before the first count.
int CountTasksAfterFirstThread() {
  // A static initializer runs once per process, and the join ends this thread before anything is
  // counted.
  static const bool started = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)started;
  return CountTasks();
}
}  // namespace

// The baseline is taken here, so declare the check before whatever it is to watch.
LeakCheck::LeakCheck() : m_nFds(CountOpenFds()), m_nTasks(CountTasksAfterFirstThread()) {}

::testing::AssertionResult LeakCheck::Clean() {
  // The wait's result is not needed: the counts are taken again below, for the verdict and its
  // message. Fewer than at the start also passes.
  Eventually([&] { return CountOpenFds() <= m_nFds && CountTasks() <= m_nTasks; }, 5000);
  const int fds = CountOpenFds();
  const int tasks = CountTasks();
  if (fds <= m_nFds && tasks <= m_nTasks) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "descriptors " << m_nFds << " -> " << fds << ", threads " << m_nTasks << " -> " << tasks;
}

}  // namespace ZPRKernel::Testing
