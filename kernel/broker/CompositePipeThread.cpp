/*
 * Runs one broker connection from opening to teardown. OnStart obtains the socket pipe, wraps it
 * in a composite pipe and registers with the pipe manager; ThreadProc shakes hands on an accepted
 * connection, then reads and dispatches frames until a read fails, a hand-over is abandoned or a
 * stop is asked for; Finish closes down. Other threads reach the connection through GetComposite,
 * which yields null before OnStart has built it and after Finish. Once started, the thread calls
 * into the manager under m_ManagerLock, while m_Lock covers only the two pipe pointers.
 */
#include "kernel/broker/CompositePipeThread.h"

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/broker/PipeManager.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"

namespace ZPRKernel {

// A null `accepted` passes here and is reported by OnStart as kNoBasePipe, while `manager` must be
// valid, as its version is read at once.
CompositePipeThread::CompositePipeThread(PipeManager* manager, SocketPipe* accepted,
                                         const EventHandle& slotStop, uint32_t slotWaitMs)
    : Thread(slotStop, slotWaitMs),
      m_bConnecting(false),
      m_Address(""),
      m_Limits(),
      m_strPeer(accepted && accepted->GetSocket() && accepted->GetSocket()->GetPeerName()
                    ? accepted->GetSocket()->GetPeerName()
                    : ""),
      m_Version(manager->GetVersion()),
      m_nLastFrameMs(platform::NowMs()),
      m_nLastUseMs(0),
      m_pManager(manager),
      m_pBasePipe(accepted) {
  // Anybody may open a broker connection.
  LogAsPeerEvents();
}

CompositePipeThread::CompositePipeThread(PipeManager* manager, const char* address,
                                         const EventHandle& slotStop, uint32_t slotWaitMs,
                                         const ConnectLimits& limits)
    : Thread(slotStop, slotWaitMs),
      m_bConnecting(true),
      m_Address(address),
      m_Limits(limits),
      m_Version(manager->GetVersion()),
      m_nLastFrameMs(platform::NowMs()),
      m_nLastUseMs(0),
      m_pManager(manager) {}

CompositePipeThread::~CompositePipeThread() = default;

// The counted copy lets a caller finish its work on the composite pipe even if Finish clears the
// member in the meantime.
RefPtr<CompositePipe> CompositePipeThread::GetComposite() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_pComposite;
}

String CompositePipeThread::GetAddress() {
  if (m_bConnecting) return m_Address;
  RefPtr<CompositePipe> composite = GetComposite();
  return composite ? composite->GetAddress() : String("");
}

int CompositePipeThread::CreateClientPipe(RefPtr<ClientPipe>& pipe) {
  RefPtr<CompositePipe> composite = GetComposite();
  if (!composite) return kNoComposite;
  return composite->CreateClientPipe(pipe) == 0 ? 0 : kRefused;
}

int CompositePipeThread::CloseClientPipe(ClientPipe* pipe) {
  RefPtr<CompositePipe> composite = GetComposite();
  if (!composite) return kNoComposite;
  if (pipe == nullptr || pipe->GetCompositePipe() != composite.Get()) return kNotRegisteredHere;
  return composite->UnRegisterClientPipe(pipe, true) == CompositePipe::kNotRegistered ? kNotRegisteredHere
                                                                                      : 0;
}

uint32_t CompositePipeThread::GetBindCount() {
  RefPtr<CompositePipe> composite = GetComposite();
  return composite ? composite->GetClientPipeCount() : 0;
}

void CompositePipeThread::Evict() {
  Stop();
  if (RefPtr<CompositePipe> composite = GetComposite()) composite->Shutdown();
}

bool CompositePipeThread::IsServing() {
  if (!m_bServing.load()) return false;
  RefPtr<CompositePipe> composite = GetComposite();
  // The flag alone is not enough: a failed send on another thread can break the connection while
  // m_bServing stays true until Finish runs.
  return composite && !composite->IsBroken();
}

void CompositePipeThread::DetachManager() {
  // Must not be reached from a manager call made by this thread, which already holds this
  // non-recursive lock.
  std::lock_guard<std::mutex> g(m_ManagerLock);
  m_pManager = nullptr;
}

int CompositePipeThread::Connect() {
  LogScope log("CompositePipeThread::OnStart");
  AttributeList parameters(m_Address.GetBuffer());
  if (parameters.Get("protocol", "").Compare("tcp") != 0) return kNotTcp;
  const NetAddress target(parameters.Get("address", "").GetBuffer());
  ZPR_LOG_STEP(log, "attempt to create client socket...");
  ZPR_LOG_STEP(log, "attempt to create TCP SOCKET...");
  const uint32_t handshakeLimit = m_Limits.handshakeMs;
  std::unique_ptr<TcpSocket> socket =
      CreateClientSocket(target.GetHost().GetBuffer(), target.GetPort(), GetStopEvent().GetHandle(),
                         kBrokerSendLimitMs, handshakeLimit, m_Limits.connectMs, true);
  if (!socket) {
    ZPR_LOG_FAILURE(log, "NULL == pSocket. done.");
    return kNoSocketConnection;
  }
  ZPR_LOG_STEP(log, "attempt to SocketPipe::CreateInstance...");
  RefPtr<SocketPipe> pipe = SocketPipe::CreateInstance(m_Address.GetBuffer(), std::move(socket));
  if (!pipe) return kNoPipe;
  AttributeList reply;
  if (Handshaker(pipe.Get(), m_Version.GetBuffer()).HTTPRequest(reply, GetStopEvent()) != 0) {
    ZPR_LOG_FAILURE(log, "0 > HTTPRequest. done.");
    return kHandshakeFailed;
  }
  // From here on the connection is read without limit: replies and events come when they come.
  pipe->GetSocket()->SetReceiveLimit(kNoLimit);
  // The pipe is published only after the handshake, so a failure above drops it with the local
  // reference. Connecting happens without the lock, so callers of GetComposite are not held up.
  std::lock_guard<std::mutex> g(m_Lock);
  m_pBasePipe = std::move(pipe);
  return 0;
}

int CompositePipeThread::OnStart() {
  LogScope log("CompositePipeThread::OnStart");
  if (m_bConnecting) {
    const int connected = Connect();
    if (connected != 0) return connected;
  }
  {
    std::lock_guard<std::mutex> g(m_Lock);
    if (!m_pBasePipe) return kNoBasePipe;
    auto* composite = new (std::nothrow) CompositePipe(m_pBasePipe.Get());
    if (composite == nullptr) {
      ZPR_LOG_FAILURE(log, "NULL == m_pCompositePipe. done.");
      return kNoCompositePipe;
    }
    m_pComposite = RefPtr<CompositePipe>(composite);
  }
  std::lock_guard<std::mutex> g(m_ManagerLock);
  if (m_pManager == nullptr || m_pManager->RegisterCompositePipeThread(this) != 0) {
    ZPR_LOG_FAILURE(log, "0 == m_rPipeManager.RegisterCompositePipeThread. done.");
    // The composite pipe made above is taken down here, since a failed start does not go on to
    // ThreadProc's own teardown. Finish does not take m_ManagerLock, which is held at this point.
    Finish();
    return kNotRegisteredWithManager;
  }
  // A connecting thread serves from here; an accepted one once the peer's handshake passed.
  m_bServing = m_bConnecting;
  return 0;
}

int CompositePipeThread::Handshake() {
  RefPtr<CompositePipe> composite = GetComposite();
  AttributeList parameters;
  return Handshaker(composite->GetBasePipe(), m_Version.GetBuffer()).HTTPResponse(parameters, GetStopEvent());
}

int CompositePipeThread::ThreadProc() {
  LogScope log("CompositePipeThread::ThreadProc");
  // Needs no null check: OnStart stored it, and Finish, which clears it, runs on this thread after
  // the loop.
  RefPtr<CompositePipe> composite = GetComposite();
  int result = 0;
  // A failed handshake skips the loop but not the teardown below, so the thread is still
  // unregistered from its manager.
  if (!m_bConnecting) {
    if (Handshake() != 0)
      result = -6;
    else
      m_bServing = true;
    m_nLastFrameMs = platform::NowMs();
  }
  const BindHandler binds = [this](ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                                   const EventHandle& stop) {
    return OfferBind(pipe, type, std::move(message), stop);
  };
  while (result == 0 && !GetStopEvent().IsSet()) {
    uint8_t id = 0;
    int type = 0;
    std::unique_ptr<Message> message;
    if (composite->ReceiveMessage(id, type, message, GetStopEvent()) != 0) {
      result = -2;
      break;
    }
    m_nLastFrameMs = platform::NowMs();
    // Comparing the counter tells frames that reached a pipe from those that did not: a call moves
    // it from 7 to 8 and renews the use time, while a bind or a frame for an unknown id leaves it
    // at 7.
    const uint64_t reached = composite->GetReachedCount();
    if (composite->Dispatch(id, type, std::move(message), binds, GetStopEvent()) != 0) result = -5;
    if (composite->GetReachedCount() != reached) m_nLastUseMs = platform::NowMs();
  }
  Finish();
  {
    std::lock_guard<std::mutex> g(m_ManagerLock);
    ZPR_LOG_STEP(log, "before UnRegisterCompositePipeThread...");
    if (m_pManager != nullptr) m_pManager->UnRegisterCompositePipeThread(this);
  }
  ZPR_LOG_STEP(log, "done.");
  return result;
}

int CompositePipeThread::OfferBind(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                                   const EventHandle& stop) {
  // Held through the whole call, so DetachManager waits until the manager has returned and the
  // pointer cannot go stale midway.
  std::lock_guard<std::mutex> g(m_ManagerLock);
  if (m_pManager == nullptr) return 1;
  // A peer's binds hold thread slots every address shares: within its share, or refused (the
  // composite pipe answers the refusal).
  if (!m_bConnecting && m_pManager->MakeBindRoom(*this) < 0) return 1;
  return m_pManager->OnNewClientPipe(pipe, type, std::move(message), stop);
}

void CompositePipeThread::Finish() {
  LogScope log("CompositePipeThread::ThreadProc");
  m_bServing = false;
  Stop();
  RefPtr<CompositePipe> composite;
  RefPtr<SocketPipe> base;
  {
    // Moved out under the lock but shut down after it, since Shutdown calls into the client pipes.
    // A second Finish finds both null and skips the shutdown.
    std::lock_guard<std::mutex> g(m_Lock);
    composite = std::move(m_pComposite);
    base = std::move(m_pBasePipe);
  }
  if (composite) {
    composite->Shutdown();
    ZPR_LOG_STEP(log, "before WaitPipeLock...");
    // Gives other threads a bounded time to leave the socket; after a timeout the local references
    // are dropped all the same.
    composite->WaitPipeLock(kPipeLockWaitMs);
  }
  ZPR_LOG_STEP(log, "attempt to m_pBasePipe->Release...");
}

}  // namespace ZPRKernel
