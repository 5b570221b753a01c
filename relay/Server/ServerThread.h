#pragma once
// Runs a program's relay on a dedicated thread: the media server listens on the media port and
// the retranslator is offered to callers on the broker port, which is always one above it. Stopping the thread (its stop event, shared by its pipe manager) ends the
// broker's accept loop, frees the retranslator with every channel and stops the media server.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "kernel/base/ObjectList.h"
#include "kernel/base/String.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/PipeManager.h"
#include "relay/Server/MediaTimings.h"
#include "relay/Web/AvailabilityProbe.h"
#include "relay/Web/WebCalls.h"

namespace ZPRRelay {

// "protocol=\"tcp\" address=\"0.0.0.0:<port>\" ".
ZPRKernel::String MakeListenText(const char* host, uint32_t port);

// What the server thread passes on to its objects (tests shorten the waits).
struct ServerOptions {
  WebService web;
  MediaTimings timings;
  uint32_t availabilityLimitMs = kAvailabilityLimitMs;
  // The thread slots the broker's accepted connections share, and their idle deadline.
  ZPRKernel::BrokerShareRules brokerShare;
};

// How many holders of each of the relay's pools gave their places to newcomers so far.
struct GivenWayCounts {
  uint64_t mediaWaiting = 0;   // media connections still sending their request
  uint64_t sessions = 0;       // viewer and capture sessions
  uint64_t brokerWaiting = 0;  // broker connections still shaking hands
  uint64_t brokerConnections = 0;
  uint32_t sessionsHeld = 0;  // viewer and capture sessions held now
  uint32_t sessionsComingBack = 0;  // of the sessions given way, those whose places are not back yet
  uint32_t brokerThreads = 0;  // threads the accepted broker connections hold now
};

class MediaServer;

class ServerThread : public ZPRKernel::Thread {
 public:
  ServerThread(const char* mediaListen, const char* brokerListen, const char* host, ServerOptions options);
  ~ServerThread() override;

  GivenWayCounts GetGivenWay();

  // Waits up to `ms` until both ports listen: true, with the ports; false when either could
  // not listen (the thread then ends by itself).
  bool WaitListening(uint32_t ms, uint16_t& mediaPort, uint16_t& brokerPort);

 protected:
  // 0 after a normal stop, or one of these.
  static constexpr int kNoRetranslator = -1;
  static constexpr int kNoMediaServer = -2;
  static constexpr int kNotListening = -3;  // a port could not be listened on
  int ThreadProc() override;

 private:
  ZPRKernel::String m_strMediaListen;
  ZPRKernel::String m_strBrokerListen;
  ZPRKernel::String m_strHost;
  ServerOptions m_Options;
  ZPRKernel::PipeManager m_PipeManager;  // shares the thread's stop event
  std::atomic<uint16_t> m_nMediaPort{0};
  std::mutex m_MediaLock;  // the media server while the thread runs
  ZPRKernel::RefPtr<MediaServer> m_pMediaServer;
  ZPRKernel::ManualEvent m_evMediaDecided{false};
};

// Starts, restarts and closes the server thread of a program.
class ServerControl {
 public:
  ServerControl() = default;
  ~ServerControl() { CloseServerThread(); }
  ServerControl(const ServerControl&) = delete;
  ServerControl& operator=(const ServerControl&) = delete;

  // A server thread with media sessions on every interface at `localServerPort` and the broker
  // at the next port: 0 ok; kNoMemory; kNotStarted.
  static constexpr int kNoMemory = -1;
  static constexpr int kNotStarted = -2;
  int StartServer(uint32_t localServerPort, const ServerOptions& options);
  // Closes the running server thread and starts a new one: 0, or kNotStarted.
  int RestartServer(uint32_t localServerPort, const ServerOptions& options);
  // Stops the server thread and waits for it (bounded; a thread still running is logged and
  // left to end by itself).
  void CloseServerThread();

  ServerThread* GetServerThread() { return m_pServerThread.Get(); }

 private:
  ZPRKernel::ThreadList m_Threads;
  ZPRKernel::RefPtr<ServerThread> m_pServerThread;
};

}  // namespace ZPRRelay
