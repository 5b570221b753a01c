#pragma once
// One signalling link over TCP: to the messaging server, to another client during a call, or to
// a webcam peer. A worker thread connects (or takes over an accepted socket), then runs a
// receiver thread that deciphers and collects frames and a sender thread that enciphers and
// sends queued frames; each has its own cipher stream, started fresh for every connection.
// Connection events and errors reach the owner like inbound messages: the link writes them into
// its own receive stream (types 1 connected, 2 accepted, 12 closed, 13 local error).
//
// Ownership: a link is shared-owned. Its worker holds it from Connect or StartAccepted until
// the link has ended and its owner has released it (at most kReleaseWaitMs after type 12), then
// lets it go; an owner that adopts a link keeps a reference of its own, found by its handle,
// and may use it safely for as long as it holds it. Nobody destroys a running link by hand.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kernel/net/Socket.h"
#include "pocketlite/Link/BlowfishStream.h"
#include "pocketlite/Link/LinkEndpoint.h"
#include "pocketlite/Link/WorkerThread.h"

namespace PocketLite {

// How long a connect may take before it fails like a refused one.
inline constexpr uint32_t kConnectTimeoutMs = 20000;
// The send and receive time-outs of a link that closes gracefully, which also bound the wait
// for its queue to be sent.
inline constexpr uint32_t kCloseTimeoutMs = 5000;

// Results of Send.
inline constexpr int kSendQueued = 1;
inline constexpr int kSendClosing = 0;  // the link is closing; nothing is queued
inline constexpr int kSendTooLong =
    -1;  // the message cannot be framed (over 32767 bytes); the user must be told

// Frames waiting for the sender thread, in order. Guarded by the endpoint's lock.
struct CSendQueue {
  std::deque<std::vector<uint8_t>> frames;
  bool sending = false;      // the sender holds a frame it has not finished sending
  bool senderEnded = false;  // nothing more will be sent
  platform::Event queued{platform::EventKind::Auto};
  // Set while nothing waits to be sent (or the sender has ended), so that a graceful close waits
  // for the queue itself rather than looking at it now and then: a timed look depends on the
  // clock moving, and a clock held still (as test drivers hold it) never ended that wait.
  platform::Event drained{platform::EventKind::Manual, true};
};

class CPeerConnection : public CLinkEndpoint {
 public:
  // A link in connect mode, not started, with its handle.
  static std::shared_ptr<CPeerConnection> Create(const LinkKey& key);
  ~CPeerConnection() override;

  // The peer to connect to: a host-order IPv4 address (10.0.0.1 is 0x0A000001) and a port.
  void SetRemoteAddress(uint32_t address);
  void SetRemotePort(uint16_t port);

  // Starts the worker, which connects; false when the thread cannot be made or the link was
  // started before.
  bool Connect();
  // Starts the worker on an accepted socket; false as above.
  bool StartAccepted(std::unique_ptr<ZPRKernel::TcpSocket> socket);

  // Encodes and queues a message for the sender thread.
  int Send(const CSignalMessage& message);
  // Sends what is queued (bounded by kCloseTimeoutMs), then shuts the socket down; the owner
  // sees type 12 when the link has ended.
  void CloseGracefully();
  // Ends the link at once: closes the socket, which wakes the blocked receive and send.
  void Abort();
  // Aborts the link only while it is undecided (LinkEndpoint.h); false when it was kept.
  bool AbortIfUndecided();

  uint32_t RemoteAddress() const;
  uint16_t RemotePort() const;
  std::string RemoteAddressText() const;
  // The local address of the connected socket (host order); 0 when unknown.
  uint32_t LocalAddress();
  bool IsConnected() const;
  bool IsConnectMode() const;

  // Waits up to `ms` for the worker to have let the link go (after type 12 and the release).
  bool WaitEnded(uint32_t ms) const;
  // Shortens kReleaseWaitMs for tests; 0 restores it.
  static void SetReleaseWaitForTesting(uint32_t ms);

 private:
  friend class CLinkWorkerThread;
  friend class CReceiveThread;
  friend class CSendThread;

  explicit CPeerConnection(const LinkKey& key);
  bool StartWorker();
  // Abort's steps once the closing flag is set.
  void AbortClosing();
  std::shared_ptr<ZPRKernel::TcpSocket> Socket();
  // The worker's steps.
  void RunWorker();
  bool Open();
  void CloseSocket();
  void DrainSendQueue();
  void StopThread(const std::shared_ptr<CWorkerThread>& thread);
  void EndLink();

  LinkKey m_Key;
  platform::Event m_StartEvent{platform::EventKind::Auto};
  platform::Event m_CloseEvent{platform::EventKind::Auto};
  platform::Event m_AbortEvent{platform::EventKind::Auto};
  // Set once Abort has been called: ends a connect in progress.
  platform::Event m_Aborting{platform::EventKind::Manual};
  std::shared_ptr<platform::Event> m_pEnded = std::make_shared<platform::Event>(platform::EventKind::Manual);

  // Guarded by the endpoint's lock.
  std::shared_ptr<ZPRKernel::TcpSocket> m_pSocket;
  CSendQueue m_SendQueue;
  bool m_bAcceptedMode = false;
  bool m_bStarted = false;
  bool m_bConnected = false;
  uint32_t m_nRemoteAddress = 0;
  uint16_t m_nRemotePort = 0;

  std::shared_ptr<CWorkerThread> m_pWorker;
  std::shared_ptr<CWorkerThread> m_pReceiver;
  std::shared_ptr<CWorkerThread> m_pSender;
};

// Dotted text of a host-order IPv4 address.
std::string DottedAddress(uint32_t address);
// The host-order number of a dotted IPv4 address (no name look-up); false for anything else.
bool ParseDottedAddress(const std::string& text, uint32_t& address);

}  // namespace PocketLite
