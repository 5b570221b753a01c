#pragma once
// What the relay's broker-level tests share: a relay server thread on loopback ports, a client
// program with its own broker connection and the relay's stubs, and an event sink that records
// event codes.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/broker/EventSink.h"
#include "kernel/broker/PipeManager.h"
#include "relay/Server/ServerThread.h"
#include "relay/Stubs/RelayStubs.h"
#include "tests/support/LoopbackListener.h"

namespace ZPRRelay::Testing {

// The public host a test relay registers its channels under.
inline constexpr char kRelayHost[] = "198.51.100.7";

// Test timings: short header deadline, idle capture wait and keep-alive.
MediaTimings FastTimings();

// A relay server thread with media sessions on 127.0.0.1 and a free port, the broker on the next.
class TestRelay {
 public:
  // `webPort`: where the public web pages are (0: nowhere, every web call fails at once);
  // `host`: the host the retranslator registers its channels under.
  explicit TestRelay(uint16_t webPort = 0, const char* host = kRelayHost,
                     MediaTimings timings = FastTimings(), uint32_t availabilityLimitMs = 2000,
                     uint32_t webTimeoutMs = 2000);
  ~TestRelay();
  bool Running() const { return m_nMediaPort != 0; }
  uint16_t MediaPort() const { return m_nMediaPort; }
  uint16_t BrokerPort() const { return m_nBrokerPort; }
  std::string BrokerAddress() const { return "127.0.0.1:" + std::to_string(m_nBrokerPort); }
  // Holders of the relay's pools that gave their places to newcomers so far.
  GivenWayCounts GivenWay() { return m_pThread != nullptr ? m_pThread->GetGivenWay() : GivenWayCounts{}; }

 private:
  void Stop();

  ServerThread* m_pThread = nullptr;
  uint16_t m_nMediaPort = 0;
  uint16_t m_nBrokerPort = 0;
};

// A relay that must be told its port pair (media, broker) starts through StartOnFreePortPair,
// which tries again on a fresh pair when a port was taken before the bind (TestRelay does).
using ::Testing::FreePortPair;
using ::Testing::StartOnFreePortPair;

// A port on 127.0.0.1 that refuses connections for as long as the object lives: it holds a socket
// bound there that never listens, so no other test's listener and no connection's own end can take
// the port meanwhile (a port only found free could be taken, or be a connection's own end, which
// then connects to itself).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  uint16_t Port() const { return m_nPort; }
  // "127.0.0.1:PORT".
  std::string Address() const;

 private:
  int m_fd = -1;
  uint16_t m_nPort = 0;
};

WebService WebAt(uint16_t port, uint32_t timeoutMs = 2000);

// Records the codes of the events it gets (0 and 1; 254 and 255 go to the base).
class CodeSink : public ZPRKernel::EventSink {
 public:
  int OnEvent(ZPRKernel::AsyncMessage& message) override;
  int HandleEvent(ZPRKernel::AsyncMessage&) override { return 0; }
  // Waits until `count` codes came.
  bool WaitFor(size_t count, uint32_t ms = 3000);
  std::vector<int> Codes();

 private:
  std::mutex m_Lock;
  std::condition_variable m_Cv;
  std::vector<int> m_Codes;
};

// One client program of the relay: its own broker connection.
class RelayClient {
 public:
  explicit RelayClient(const std::string& brokerAddress);
  ~RelayClient();

  ZPRKernel::RefPtr<RetranslatorStub>& Retranslator() { return m_pRetranslator; }
  // "CreateChannel": the new channel's id, or "" (the call's result in *result).
  std::string CreateChannel(const std::string& name, const std::string& adminPassword, int* result = nullptr);
  // "OpenChannel": the id, or "".
  std::string OpenChannel(const std::string& name);
  template <class T>
  ZPRKernel::RefPtr<T> Bind(const std::string& id, ZPRKernel::EventSink* sink = nullptr) {
    return BindStub<T>(m_PipeManager, sink, m_strBroker.c_str(), id.c_str(), m_Stop);
  }
  // Binds the channel and asks it for a sub-object: its id, or "" (the call's result in *result).
  std::string GetPart(const std::string& channelId, const char* method,
                      const ZPRKernel::AttributeList& arguments, int* result = nullptr);

 private:
  std::string m_strBroker;
  ZPRKernel::ManualEvent m_Stop{false};
  ZPRKernel::PipeManager m_PipeManager{1, m_Stop};
  ZPRKernel::RefPtr<RetranslatorStub> m_pRetranslator;
};

// Binds the capturer object of channel `id` for `client`, asking with `adminPassword`: the stub,
// or null.
ZPRKernel::RefPtr<ChannelCapturerStub> BindCapturer(RelayClient& client, const std::string& id,
                                                    const std::string& adminPassword);
// Sends one frame body to a capturer object as its clients do: a one-way message, code 0.
int SendFrameThroughBroker(ChannelCapturerStub& capturer, const std::string& body);

// An attribute list from name and value pairs.
void SetPairs(ZPRKernel::AttributeList& list,
              std::initializer_list<std::pair<const char*, std::string>> pairs);

}  // namespace ZPRRelay::Testing
