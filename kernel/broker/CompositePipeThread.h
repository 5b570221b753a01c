#pragma once
// The thread of one composite connection. A connecting thread opens the connection and shakes
// hands in OnStart (so the caller learns at once whether it worked); a thread of an accepted
// connection shakes hands as the first step of its own procedure, bounded by the handshake's
// header limit, so an idle peer never holds up the accept loop. Then the thread reads every
// frame of the connection and hands each to its client pipe (CompositePipe::Dispatch), binds to
// the pipe manager's listener. When the connection ends for any reason, every client pipe on it
// breaks and the socket is closed.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kernel/base/Thread.h"
#include "kernel/broker/CompositePipe.h"

namespace ZPRKernel {

class PipeManager;

// How a connecting thread bounds its connect and handshake (kNoLimit: the kernel's defaults).
struct ConnectLimits {
  uint32_t connectMs = kBrokerConnectLimitMs;
  uint32_t handshakeMs = kNoLimit;
};

class CompositePipeThread : public Thread {
 public:
  // For an accepted connection; takes a reference on `accepted`. The thread slot is waited for
  // at most `slotWaitMs`, and not at all once `slotStop` is set.
  CompositePipeThread(PipeManager* manager, SocketPipe* accepted, const EventHandle& slotStop,
                      uint32_t slotWaitMs);
  // For a connection to open: `address` is the attribute-list text with "protocol" and
  // "address" ("host:port").
  CompositePipeThread(PipeManager* manager, const char* address, const EventHandle& slotStop,
                      uint32_t slotWaitMs, const ConnectLimits& limits);
  ~CompositePipeThread() override;

  // The connection's address: for a connecting thread the text it was opened with; for an
  // accepted one the listening address, which is never an attribute list. "" without one.
  String GetAddress();
  // Opens a client pipe on this connection: 0; kNoComposite (not started, or ended); kRefused by
  // the composite pipe.
  static constexpr int kNoComposite = -1;
  static constexpr int kRefused = -2;
  int CreateClientPipe(RefPtr<ClientPipe>& pipe);
  // Closes a client pipe with notice: 0; kNoComposite; kNotRegisteredHere.
  static constexpr int kNotRegisteredHere = -2;
  int CloseClientPipe(ClientPipe* pipe);
  // True from a successful start until the connection fails or its reading loop ends; a pipe
  // manager hands out only connections that are serving.
  bool IsServing();
  bool IsConnecting() const { return m_bConnecting; }
  // An accepted connection's peer address ("" for a connecting one).
  const std::string& GetPeerAddress() const { return m_strPeer; }
  // When the peer's last frame (or, before any, its handshake) arrived, on the kernel's clock.
  uint64_t GetLastFrameMs() const { return m_nLastFrameMs.load(); }
  // When the peer's last frame that reached an object (a call on it) arrived, 0 before any:
  // frames to ids nobody holds are no use.
  uint64_t GetLastUseMs() const { return m_nLastUseMs.load(); }
  // Client pipes registered on the connection: on an accepted one, the objects bound on it.
  uint32_t GetBindCount();
  // Ends the connection from another thread: every pipe on it breaks and its thread ends.
  void Evict();
  // Cuts the link to the pipe manager, waiting for a call into it to return; the manager does
  // this before it is destroyed, so a thread outliving its bounded close never touches it.
  void DetachManager();

 protected:
  // 0 serving, or (the thread ends) the failure of Connect or one of these.
  static constexpr int kNoBasePipe = -7;
  static constexpr int kNoCompositePipe = -8;
  static constexpr int kNotRegisteredWithManager = -9;
  int OnStart() override;
  int ThreadProc() override;

 private:
  // Opens the socket connection and shakes hands: 0, or one of these.
  static constexpr int kNoSocketConnection = -1;
  static constexpr int kNotTcp = -2;  // the address names another protocol
  static constexpr int kNoPipe = -2;
  static constexpr int kHandshakeFailed = -3;
  int Connect();
  int Handshake();
  // Passes a bind to the pipe manager: its result, 1 once the manager is gone.
  int OfferBind(ClientPipe* pipe, int type, std::unique_ptr<Message> message, const EventHandle& stop);
  void Finish();
  RefPtr<CompositePipe> GetComposite();

  const bool m_bConnecting;
  const String m_Address;
  const ConnectLimits m_Limits;
  const std::string m_strPeer;
  String m_Version;
  std::atomic<uint64_t> m_nLastFrameMs;
  std::atomic<uint64_t> m_nLastUseMs;

  std::mutex m_ManagerLock;  // held while the thread calls into its pipe manager
  PipeManager* m_pManager;

  std::mutex m_Lock;  // guards the composite pipe and base pipe pointers
  RefPtr<CompositePipe> m_pComposite;
  RefPtr<SocketPipe> m_pBasePipe;
  std::atomic<bool> m_bServing{false};
};

}  // namespace ZPRKernel
