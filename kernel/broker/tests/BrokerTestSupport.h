#pragma once
// What the broker tests share: a test object (a counter property, an echo call, a gated slow
// call, one-way messages, events), a recording event sink, a broker server listening on an
// ephemeral loopback port, a client with its own pipe manager, and a leak check for
// descriptors and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/broker/ObjectServer.h"
#include "kernel/broker/ObjectStub.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/broker/StubBinder.h"
#include "platform/core/testing/Eventually.h"

namespace ZPRKernel::Testing {

// Waits up to `ms` for `done()` to hold, polling; true when it did.
template <class Done>
bool Eventually(Done done, uint32_t ms = 5000);

// A one-shot gate that the slow call waits behind.
class Gate {
 public:
  void Open();
  // Waits up to `ms` for the gate: true when it opened.
  bool Wait(uint32_t ms);

 private:
  std::mutex m_Lock;
  std::condition_variable m_Cv;
  bool m_bOpen = false;
};

class TestObject : public ObjectImpl {
 public:
  // Sets *destroyed when the object goes (may be null).
  TestObject(const char* id, ObjectServer& server, std::atomic<bool>* destroyed = nullptr);
  ~TestObject() override;

  // "Counter": a decimal number; writing anything else fails with -2.
  int OnGetProperty(PropertyMessage& message) override;
  int OnPutProperty(PropertyMessage& message) override;
  // "Echo" copies the arguments into the result with "retval" 0; "Return7" gives "retval" 7;
  // "Fail" gives "retval" -3 and fails; "NoRetval" succeeds without "retval"; "Slow" waits for
  // the slow gate (at most 10 s) and gives "retval" 0; anything else fails (-1).
  int OnCall(CallMessage& request, AttributesMessage& result) override;
  // Code 0 is recorded; any other code fails.
  int OnAsyncMessage(AsyncMessage& message) override;

  Gate slowGate;
  std::atomic<int> slowCallsEntered{0};
  std::vector<std::string> Messages();

 private:
  std::atomic<bool>* m_pDestroyed;
  std::mutex m_Lock;
  int m_nCounter = 0;
  std::vector<std::string> m_Messages;
};

class RecordingSink : public EventSink {
 public:
  int HandleEvent(AsyncMessage& message) override;
  int OnConnected() override;
  int OnDisconnected() override;
  // Waits until `count` events came: true when they did.
  bool WaitForEvents(size_t count, uint32_t ms = 5000);
  std::vector<std::string> Events();
  int connectedNotices = 0;     // guarded by the lock
  int disconnectedNotices = 0;  // guarded by the lock
  std::mutex m_Lock;

 private:
  std::condition_variable m_Cv;
  std::vector<std::string> m_Events;
};

// An object server with its accept loop on a thread of its own, on 127.0.0.1 and a free port.
class BrokerServer {
 public:
  // On a free port, or on `port` (a server started again on the same address).
  explicit BrokerServer(uint16_t port = 0);
  ~BrokerServer();  // stops the accept loop and closes every connection
  uint16_t Port() const { return m_nPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
  ObjectAddress AddressOf(const std::string& id) const;
  // Makes and publishes a test object under a fresh random id.
  TestObject* Publish(std::atomic<bool>* destroyed = nullptr);

  PipeManager manager{16};
  ObjectServer server{manager};

 private:
  std::thread m_Thread;
  uint16_t m_nPort = 0;
};

// One client program: its own pipe manager and call event.
class BrokerClient {
 public:
  BrokerClient() = default;
  // Binds a stub: null when the bind failed (its result in *result).
  std::unique_ptr<ObjectStub> Bind(const ObjectAddress& address, EventSink* sink = nullptr,
                                   int* result = nullptr, uint32_t callLimitMs = kNoLimit);
  ManualEvent callEvent{false};
  PipeManager manager{1};
};

// Composite frames as a raw peer writes and reads them.
std::string FrameHeader(uint8_t id, int type, uint32_t length);
std::string FrameBytes(uint8_t id, int type, const Message& message);
// Reads one frame: false on time-out, end of stream or a body that does not fit its type.
bool ReadFrame(int fd, uint8_t& id, int& type, std::unique_ptr<Message>& message, uint32_t ms = 3000);

// Descriptors and threads of the process.
int CountTasks();
class LeakCheck {
 public:
  LeakCheck();
  // Waits a moment for threads that are still finishing, then reports what is left over.
  ::testing::AssertionResult Clean();

 private:
  int m_nFds;
  int m_nTasks;
};

template <class Done>
bool Eventually(Done done, uint32_t ms) {
  return platform::Testing::Eventually(done, ms);
}

}  // namespace ZPRKernel::Testing
