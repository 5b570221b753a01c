/*
 * Accepts and opens the broker's connections and keeps the list of the threads that serve them. On
 * the accepting side one loop parks TCP newcomers until their first message is whole, then hands
 * each to ServePlain or ServeComposite. On the opening side OpenClientPipe takes the local route
 * if the address matches it, and otherwise shares a listed connection or starts a new one. Binds
 * arriving on connections come back through OnNewClientPipe to the listener. Separate locks guard
 * the listener, the settings and the local route, and the stop event ends the accept loops.
 */
#include "kernel/broker/PipeManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Log.h"
#include "kernel/broker/ThreadStart.h"
#include "kernel/net/Handshaker.h"

namespace ZPRKernel {
namespace {

// Two addresses mean the same connection when protocol and address agree; other attributes are
// ignored. A missing attribute reads as empty text, so two strings that both lack it agree on it.
bool SameConnection(const char* a, const char* b) {
  AttributeList first(a);
  AttributeList second(b);
  return first.Get("protocol", "").Compare(second.Get("protocol", "").GetBuffer()) == 0 &&
         first.Get("address", "").Compare(second.Get("address", "").GetBuffer()) == 0;
}

}  // namespace

PipeManager::PipeManager(int number)
    : m_nNumber(number), m_pStopEvent(new ManualEvent(false)), m_Version(GetBrokerVersion()) {
  LogScope log("PipeManager::PipeManager");
  ZPR_LOG_STEP(log, "done.");
}

PipeManager::PipeManager(int number, const EventHandle& stop)
    : m_nNumber(number), m_pStopEvent(new ManualEvent(stop)), m_Version(GetBrokerVersion()) {
  LogScope log("PipeManager::PipeManager2");
  ZPR_LOG_STEP(log, "done.");
}

PipeManager::~PipeManager() {
  LogScope log("PipeManager::~PipeManager");
  ZPR_LOG_STEP(log, "attempt to m_StopEvent.Set...");
  // Set before anything is torn down: it ends the accept loops, and threads that finish from here
  // on return early from UnRegisterCompositePipeThread, leaving the list to the Close below.
  m_pStopEvent->Set();
  // Cut every thread's link to this manager first (outside the list lock: a thread holds its
  // link while it registers), so none calls back into it once it is gone.
  std::vector<RefPtr<CompositePipeThread>> threads;
  {
    ScopedLock lock(m_CompositePipeThreads.GetLock());
    // The references collected here keep each thread alive after the list lock is released, even
    // if it finishes before DetachManager reaches it.
    for (ObjectList::Node* node = m_CompositePipeThreads.First(); node;
         node = m_CompositePipeThreads.Next(node))
      threads.emplace_back(static_cast<CompositePipeThread*>(node->object));
  }
  for (auto& thread : threads) thread->DetachManager();
  ZPR_LOG_STEP(log, "attempt to m_CompositePipeThreads.Close...");
  m_CompositePipeThreads.Close();
  RefPtr<LocalEndpoint> endpoint;
  RefPtr<CompositePipe> local;
  {
    // The members are moved out under the lock, and Shutdown and Close run without it. Clearing
    // the route as well makes a later OpenLocalClientPipe return kNoConnection.
    std::lock_guard<std::mutex> g(m_LocalLock);
    endpoint = std::move(m_pEndpoint);
    local = std::move(m_pLocalConnection);
    m_pLocalRoute.Reset();
  }
  if (local) local->Shutdown();
  if (endpoint) endpoint->Close();
  SetListener(nullptr);
  ZPR_LOG_STEP(log, "done.");
}

// One endpoint per manager, made on the first call and returned again by later ones; null when
// there was no memory, in which case the next call tries again.
RefPtr<LocalEndpoint> PipeManager::OpenLocalEndpoint() {
  std::lock_guard<std::mutex> g(m_LocalLock);
  if (!m_pEndpoint) m_pEndpoint = RefPtr<LocalEndpoint>(new (std::nothrow) LocalEndpoint(this));
  return m_pEndpoint;
}

// `address` is the bare text of the "address" attribute, without a protocol, because IsLocalRoute
// compares it with that attribute alone. A null endpoint switches the route off.
void PipeManager::SetLocalRoute(const char* address, RefPtr<LocalEndpoint> endpoint) {
  std::lock_guard<std::mutex> g(m_LocalLock);
  m_LocalRouteAddress.Assign(address);
  m_pLocalRoute = std::move(endpoint);
}

void PipeManager::SetSlotGrant(std::shared_ptr<SlotGrant> grant) {
  std::lock_guard<std::mutex> g(m_LocalLock);
  m_pSlotGrant = std::move(grant);
}

bool PipeManager::IsLocalRoute(const char* address) {
  std::lock_guard<std::mutex> g(m_LocalLock);
  if (!m_pLocalRoute) return false;
  AttributeList wanted(address);
  return wanted.Get("protocol", "").Compare("tcp") == 0 &&
         wanted.Get("address", "").Compare(m_LocalRouteAddress.GetBuffer()) == 0;
}

// The lock is held across Connect so that two callers share one local connection instead of each
// making their own. The route is checked again because it may have been cleared since IsLocalRoute
// released the lock. A broken connection is replaced before the pipe is made.
int PipeManager::OpenLocalClientPipe(const char* address, RefPtr<ClientPipe>& pipe) {
  std::lock_guard<std::mutex> g(m_LocalLock);
  if (!m_pLocalRoute) return kNoConnection;
  if (!m_pLocalConnection || m_pLocalConnection->IsBroken()) {
    m_pLocalConnection.Reset();
    if (m_pLocalRoute->Connect(address, m_pLocalConnection, m_pSlotGrant) != 0) return kNoConnection;
  }
  return m_pLocalConnection->CreateClientPipe(pipe) == 0 ? 0 : kNoClientPipe;
}

// Null brings back the broker's own version.
void PipeManager::SetVersion(const char* version) {
  std::lock_guard<std::mutex> g(m_SettingsLock);
  m_Version.Assign(version ? version : GetBrokerVersion().GetBuffer());
}

String PipeManager::GetVersion() {
  std::lock_guard<std::mutex> g(m_SettingsLock);
  return m_Version;
}

// CreateCompositePipeThread copies the limits for each new connection, so those already made keep
// the old ones.
void PipeManager::SetConnectLimits(const ConnectLimits& limits) {
  std::lock_guard<std::mutex> g(m_SettingsLock);
  m_ConnectLimits = limits;
}

// The lock is also held during calls to the listener, so this returns only once a running call has
// ended. A listener may therefore be destroyed after clearing itself here, but it must not call
// this from inside its own callbacks, which would deadlock.
void PipeManager::SetListener(PipeListener* listener) {
  std::lock_guard<std::mutex> g(m_ListenerLock);
  m_pListener = listener;
}

uint16_t PipeManager::WaitListening(uint32_t ms) {
  if (m_Listening.Wait(ms) != EventHandle::kSignalled) return 0;
  return m_nListenPort.load();
}

// Blocks its thread until the stop event is set or the listener is found missing. A protocol other
// than "tcp" returns 0 at once without opening a socket, the same value as after an ordinary stop.
int PipeManager::AcceptLoop(const char* parameters, const char* scope, Serve serve, bool composite) {
  LogScope log(scope);
  AttributeList list(parameters);
  if (list.Get("protocol", "").Compare("tcp") != 0) return 0;
  const String address = list.Get("address", "");
  const NetAddress where(address.GetBuffer());
  std::unique_ptr<TcpSocket> listener = CreateListener(
      where.GetHost().GetBuffer(), where.GetPort(), kBrokerSendLimitMs, kNoLimit, kBrokerAcceptLimitMs, true);
  if (!listener) {
    ZPR_LOG_FAILURE(log, "NULL == pListener. done.");
    return kNoListeningSocket;
  }
  // The port is stored before the event is set, so a caller woken in WaitListening reads the real
  // port and not 0.
  m_nListenPort = listener->GetLocalPort();
  m_Listening.Set();
  // Newcomers wait here, without a thread, until their first message is whole.
  WaitingRoom room(CurrentRules(composite));
  std::vector<std::unique_ptr<TcpSocket>> ready;
  int result = 0;
  uint64_t givenWay = 0;
  while (result == 0 && !m_pStopEvent->IsSet()) {
    // The composite loop also wakes to close the connections idle with nothing bound.
    const uint32_t sweep = composite ? std::min(kBrokerSweepMs, std::max(1u, m_Share.GetRules().idleMs / 4))
                                     : platform::kInfinite;
    // With idleMs 20000 the sweep is 5000 ms, or kBrokerSweepMs if that is shorter. With idleMs 2
    // the division gives 0, which is raised to 1 so that the loop does not spin.
    const int waited = room.Wait(*listener, m_pStopEvent->GetHandle(), ready, sweep);
    if (waited == WaitingRoom::kStopped) break;
    // Settings made meanwhile hold for the newcomers from here on.
    room.SetRules(CurrentRules(composite));
    if (composite) m_Share.CloseIdle();
    // A wait that keeps failing would otherwise turn the loop into a busy one. Pausing on the stop
    // event lets a stop cut the pause short.
    if (waited == WaitingRoom::kWaitFailed) m_pStopEvent->Wait(kAcceptRetryPauseMs);
    // What a newcomer makes the loop log is a per-event line: anybody may connect.
    ScopedLogCeiling newcomer;
    // The cap keeps a flood of newcomers from holding up those already in `ready` and the check
    // for a stop. Admit is given `ready` as well as the socket, so the list is served only after
    // this loop.
    for (uint32_t i = 0; waited == WaitingRoom::kNewcomers && i < kAcceptsPerTurn; ++i) {
      std::unique_ptr<TcpSocket> socket = listener->AcceptTcp(m_pStopEvent->GetHandle(), 0);
      if (!socket) break;
      if (!room.Admit(std::move(socket), ready))
        ZPR_LOG_FAILURE(log, "no place for one more connection waiting for its first message: newcomer closed.");
    }
    // GetGivenWay is this room's running total, so only the increase is added: a total going from
    // 3 to 5 adds 2.
    m_nWaitingGivenWay += room.GetGivenWay() - givenWay;
    givenWay = room.GetGivenWay();
    for (std::unique_ptr<TcpSocket>& socket : ready) {
      if (result != 0) break;
      RefPtr<SocketPipe> pipe = SocketPipe::CreateInstance(address.GetBuffer(), std::move(socket));
      if (!pipe) {
        ZPR_LOG_FAILURE(log, "NULL == pPipe: connection dropped.");
        continue;
      }
      {
        // Checked here because ServeComposite does not look at the listener itself. The lock must
        // be released before `serve` runs, since ServePlain takes it again. Without a listener the
        // loop ends with kNoListener, and the sockets left in `ready` are closed by the clear
        // below.
        std::lock_guard<std::mutex> g(m_ListenerLock);
        if (m_pListener == nullptr) result = kNoListener;
      }
      // The result is ignored on purpose: one connection that could not be served must not end the
      // loop for the others.
      if (result == 0) (this->*serve)(pipe);
    }
    ready.clear();
  }
  m_Listening.Reset();
  m_nListenPort = 0;
  listener->Close();
  ZPR_LOG_STEP(log, "done.");
  return result;
}

int PipeManager::ServePlain(RefPtr<SocketPipe>& pipe) {
  // Held through the callback, so the listener cannot be removed while it is in use. The pipe is
  // released after the return unless the listener took a reference.
  std::lock_guard<std::mutex> g(m_ListenerLock);
  if (m_pListener == nullptr) return kNoListener;
  m_pListener->OnNewConnection(pipe.Get(), *m_pStopEvent);
  return 0;
}

int PipeManager::ServeComposite(RefPtr<SocketPipe>& pipe) {
  LogScope log("PipeManager::StartListenComposite");
  const char* peer = pipe->GetSocket() ? pipe->GetSocket()->GetPeerName() : nullptr;
  // GetPeerName may give null, from which a std::string must not be built.
  const std::string address = peer ? peer : "";
  // The loop serves every waiting connection: a newcomer gets its slot at once, or shortly when
  // a connection doing less gave way to it, or is refused.
  const int room = m_Share.MakeRoom(address, nullptr);
  if (room == BrokerShare::kRefused) {
    ZPR_LOG_FAILURE(log, "no broker thread for the connection: connection dropped.");
    return kThreadNotStarted;
  }
  // Waiting makes sense only when another connection gave way, for its slot comes free a little
  // later. In the other case the wait is 0, so a full broker does not stall the accept loop.
  const uint32_t slotWait = room == BrokerShare::kGaveWay ? kGiveWaySlotWaitMs : 0;
  auto* made = new (std::nothrow) CompositePipeThread(this, pipe.Get(), *m_pStopEvent, slotWait);
  if (made == nullptr) {
    ZPR_LOG_FAILURE(log, "no memory: connection dropped.");
    return kNoThreadMemory;
  }
  // Our reference for the start; the thread's own keeps it alive while it serves.
  RefPtr<CompositePipeThread> thread(made);
  if (StartKernelThread(*thread) < 0) {
    ZPR_LOG_FAILURE(log, "connection thread not started (no slot or failed start): connection dropped.");
    return kThreadNotStarted;
  }
  m_Share.Add(thread.Get(), address);
  return 0;
}

// The settings are copied under the lock, then the composite case replaces the three fields that
// depend on the handshake; the remaining ones stay as SetFirstMessage left them. The accept loop
// asks again on every turn, so a changed header timeout is picked up too.
FirstMessageRules PipeManager::CurrentRules(bool composite) {
  FirstMessageRules rules;
  {
    std::lock_guard<std::mutex> g(m_SettingsLock);
    rules = m_FirstMessage;
  }
  if (composite) {
    // A broker connection's first message is the handshake's header.
    rules.end = &Handshaker::HeadEnd;
    rules.maxBytes = kMaxWaitingHandshakeBytes;
    rules.deadlineMs = Handshaker::GetHeaderTimeout();
  }
  return rules;
}

int PipeManager::StartListen(const char* parameters) {
  return AcceptLoop(parameters, "PipeManager::StartListen", &PipeManager::ServePlain, false);
}

// The flag must match the serve function: it selects the handshake rules and turns on the idle
// sweep over m_Share, which ServeComposite fills.
int PipeManager::StartListenComposite(const char* parameters) {
  return AcceptLoop(parameters, "PipeManager::StartListenComposite", &PipeManager::ServeComposite, true);
}

void PipeManager::SetFirstMessage(const FirstMessageRules& rules) {
  std::lock_guard<std::mutex> g(m_SettingsLock);
  m_FirstMessage = rules;
}

int PipeManager::OpenClientPipe(const char* address, RefPtr<ClientPipe>& pipe, const EventHandle& stop) {
  pipe.Reset();
  if (stop.IsSet()) return kNoConnection;
  if (IsLocalRoute(address)) return OpenLocalClientPipe(address, pipe);
  RefPtr<CompositePipeThread> thread;
  // 0 means a listed connection was found, 1 that a new one was started, and a negative value that
  // neither worked. The retry below is for 0 only, where the connection may have broken after it
  // was found. A fresh connection that cannot make a pipe, or a found one still serving, gives
  // kNoClientPipe.
  const int opened = OpenCompositePipeThread(address, thread);
  if (opened < 0 || !thread) return kNoConnection;
  if (thread->CreateClientPipe(pipe) == 0) return 0;
  // The connection we found failed just now: one new connection, no more.
  if (opened == 0 && !thread->IsServing()) {
    if (CreateCompositePipeThread(address, thread) != 0) return kNoConnection;
    if (thread->CreateClientPipe(pipe) == 0) return 0;
  }
  return kNoClientPipe;
}

int PipeManager::CloseClientPipe(ClientPipe* pipe) {
  if (pipe == nullptr) return kNullPipe;
  // A local connection has no thread in the list, so the search below would not find it; the pipe
  // is closed directly.
  if (pipe->GetCompositePipe()->IsLocal()) return pipe->Close() == 0 ? 0 : kNoLongerRegistered;
  RefPtr<CompositePipeThread> thread;
  const String address = pipe->GetAddress();
  if (FindCompositePipeThread(address.GetBuffer(), thread) != 0) {
    // The connection has ended; the pipe closes on it all the same, without anybody to tell.
    pipe->Close();
    return kNoSuchConnection;
  }
  return thread->CloseClientPipe(pipe) == 0 ? 0 : kNoLongerRegistered;
}

int PipeManager::OpenCompositePipeThread(const char* address, RefPtr<CompositePipeThread>& thread) {
  LogScope log("PipeManager::OpenCompositePipeThread");
  ZPR_LOG_STEP(log, "attempt to FindCompositePipeThread...");
  if (FindCompositePipeThread(address, thread) == 0) {
    ZPR_LOG_STEP(log, "found. done.");
    return 0;
  }
  ZPR_LOG_STEP(log, "attempt to CreateCompositePipeThread...");
  if (CreateCompositePipeThread(address, thread) != 0) {
    ZPR_LOG_FAILURE(log, "0 > CreateCompositePipeThread. done.");
    return kNotOpened;
  }
  ZPR_LOG_STEP(log, "done.");
  return 1;
}

int PipeManager::FindCompositePipeThread(const char* address, RefPtr<CompositePipeThread>& thread) {
  LogScope log("PipeManager::FindCompositePipeThread");
  thread.Reset();
  ZPR_LOG_STEP(log, "wait lock...");
  ScopedLock lock(m_CompositePipeThreads.GetLock());
  ZPR_LOG_STEP(log, "in lock.");
  for (ObjectList::Node* node = m_CompositePipeThreads.First(); node;
       node = m_CompositePipeThreads.Next(node)) {
    auto* candidate = static_cast<CompositePipeThread*>(node->object);
    if (!candidate->IsConnecting() || !candidate->IsServing()) continue;
    if (SameConnection(candidate->GetAddress().GetBuffer(), address)) {
      // The reference is taken before the list lock is released, so the thread cannot be unlisted
      // and freed between being found and being returned.
      thread = RefPtr<CompositePipeThread>(candidate);
      ZPR_LOG_STEP(log, "found pipe thread. done.");
      return 0;
    }
  }
  ZPR_LOG_STEP(log, "not found pipe thread. done.");
  return 1;
}

int PipeManager::CreateCompositePipeThread(const char* address, RefPtr<CompositePipeThread>& thread) {
  LogScope log("PipeManager::CreateCompositePipeThread");
  thread.Reset();
  ConnectLimits limits;
  {
    std::lock_guard<std::mutex> g(m_SettingsLock);
    limits = m_ConnectLimits;
  }
  ZPR_LOG_STEP(log, "attempt to new CreateCompositePipeThread...");
  auto* made = new (std::nothrow) CompositePipeThread(this, address, *m_pStopEvent, GetSlotWait(), limits);
  if (made == nullptr) return kNoMemory;
  // Holds the thread through the start and frees it if that fails. `thread` is filled only after a
  // successful start, so on failure the caller gets null.
  RefPtr<CompositePipeThread> started(made);
  if (StartKernelThread(*started) < 0) {
    ZPR_LOG_FAILURE(log, "0 > Start. done.");
    return kStartFailed;
  }
  thread = std::move(started);
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

int PipeManager::RegisterCompositePipeThread(CompositePipeThread* thread) {
  LogScope log("PipeManager::RegisterCompositePipeThread");
  if (thread == nullptr) {
    ZPR_LOG_FAILURE(log, "NULL == pPipeThread. done.");
    return kNullThread;
  }
  if (m_CompositePipeThreads.Register(thread) != 0) {
    ZPR_LOG_FAILURE(log, "0 > m_CompositePipeThreads.Register. done.");
    return kNotListed;
  }
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

int PipeManager::UnRegisterCompositePipeThread(CompositePipeThread* thread) {
  LogScope log("PipeManager::UnRegisterCompositePipeThread");
  // A stopping manager closes its threads itself.
  if (m_pStopEvent->IsSet()) return 0;
  if (thread == nullptr) {
    ZPR_LOG_FAILURE(log, "NULL == pPipeThread. done.");
    return kNullThread;
  }
  // Gives back the connection's place in the share before the list is touched, so it is returned
  // whatever RemoveByValue reports.
  m_Share.Remove(thread);
  const int removed = m_CompositePipeThreads.RemoveByValue(thread);
  if (removed < 0) {
    ZPR_LOG_FAILURE(log, "0 > retval. done.");
    return kNotListed;
  }
  if (removed > 0) {
    ZPR_LOG_STEP(log, "INFO: 0 < retval. done.");
    return 1;
  }
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

int PipeManager::OnNewClientPipe(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                                 const EventHandle& stop) {
  // As in ServePlain, the lock keeps the listener in place during the call. Any refusal by the
  // listener comes back as -2, whatever its own code was; 1 means there was no listener, so nobody
  // has answered the bind.
  std::lock_guard<std::mutex> g(m_ListenerLock);
  if (m_pListener == nullptr) return 1;
  return m_pListener->OnNewClientPipe(pipe, type, std::move(message), stop) < 0 ? -2 : 0;
}

}  // namespace ZPRKernel
