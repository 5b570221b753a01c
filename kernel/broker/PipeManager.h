#pragma once
// The broker's switchboard. On the listening side it runs accept loops in the caller's thread:
// a plain one that hands each connection to the listener, and a composite one that gives each
// broker connection a thread of its own (CompositePipeThread), which shakes hands and serves
// it. As a client it shares a single composite connection per broker address among all the
// client pipes it opens there.
//
// A manager whose broker lives in the same program can reach it without a socket: the serving
// manager opens a local endpoint, and the client manager is routed to it for that broker's
// address (see LocalEndpoint.h); everything else about its pipes stays the same.
//
// The manager's stop event ends its accept loops and bounds its waits; it is the manager's own
// event, or the creator's (then never set by the manager). Destroying the manager closes every
// connection thread it holds (each waited for up to the kernel's thread close limit), its
// in-process connection and its local endpoint; destroy it only after its accept loops have
// returned and while no other thread opens pipes through it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/base/Lock.h"
#include "kernel/base/ObjectList.h"
#include "kernel/broker/BrokerShare.h"
#include "kernel/broker/CompositePipeThread.h"
#include "kernel/broker/LocalEndpoint.h"
#include "kernel/broker/PipeListener.h"
#include "kernel/net/WaitingRoom.h"

namespace ZPRKernel {

class PipeManager {
 public:
  // With a stop event of its own. `number` is kept for the creator and not used.
  explicit PipeManager(int number);
  // Sharing the creator's stop event, which must outlive the manager.
  PipeManager(int number, const EventHandle& stop);
  PipeManager(const PipeManager&) = delete;
  PipeManager& operator=(const PipeManager&) = delete;
  virtual ~PipeManager();

  // Accept loops. `parameters` is an attribute list: "protocol" must be "tcp" to listen (any other
  // value makes the loop return 0 straight away), "address" is a dotted IPv4 host with a port
  // ("0.0.0.0" listens everywhere; port 0 picks a free one, see WaitListening). They run until the stop event is
  // set and then return 0; kNoListeningSocket; kNoListener (a connection came while no listener
  // is installed). A connection waits without a thread until its first message is whole (see
  // SetFirstMessage); one that cannot be served then (no room in the broker's share of thread
  // slots, see SetBrokerShare; no memory, a failed start or handshake) is closed and the loop
  // goes on. The composite loop also closes its connections idle with nothing bound.
  static constexpr int kNoListeningSocket = -1;
  static constexpr int kNoListener = -3;
  virtual int StartListenComposite(const char* parameters);
  virtual int StartListen(const char* parameters);
  // The port an accept loop listens on, waiting up to `ms` for it to start: 0 when none.
  uint16_t WaitListening(uint32_t ms);

  // Finds or opens the connection for `address` (attribute-list text with "protocol" and
  // "address") and opens a client pipe on it; `pipe` gets a reference of its own. 0;
  // kNoConnection; kNoClientPipe.
  static constexpr int kNoConnection = -1;
  static constexpr int kNoClientPipe = -2;
  int OpenClientPipe(const char* address, RefPtr<ClientPipe>& pipe, const EventHandle& stop);
  // Closes a client pipe with notice, through the connection whose address equals the pipe's
  // (or the in-process one it lies on): 0; kNullPipe; kNoSuchConnection; kNoLongerRegistered
  // there.
  static constexpr int kNullPipe = -1;
  static constexpr int kNoSuchConnection = -2;
  static constexpr int kNoLongerRegistered = -4;
  int CloseClientPipe(ClientPipe* pipe);

  // The endpoint through which managers of this program reach this manager's listener without
  // a socket (made on the first call; closed when this manager goes). Null when no memory.
  RefPtr<LocalEndpoint> OpenLocalEndpoint();
  // Routes the "tcp" broker `address` ("host:port") to `endpoint`: pipes for that address go
  // over one in-process connection, opened again when it broke. Set before the manager is used.
  void SetLocalRoute(const char* address, RefPtr<LocalEndpoint> endpoint);
  // The thread slots that the proxies serving this manager's in-process binds take theirs from
  // (see SlotGrant); without it they take the serving process's own. Set before the manager is
  // used.
  void SetSlotGrant(std::shared_ptr<SlotGrant> grant);

  // 0 found a serving connection; 1 created and started one; kNotOpened (creation or start failed).
  static constexpr int kNotOpened = -2;
  int OpenCompositePipeThread(const char* address, RefPtr<CompositePipeThread>& thread);
  // 0 found (a serving connection opened with the same "protocol" and "address"); 1 not found.
  int FindCompositePipeThread(const char* address, RefPtr<CompositePipeThread>& thread);
  // 0; kNoMemory; kStartFailed (connect, handshake or thread slot; `thread` null).
  static constexpr int kNoMemory = -1;
  static constexpr int kStartFailed = -3;
  int CreateCompositePipeThread(const char* address, RefPtr<CompositePipeThread>& thread);
  // Called by the connection threads themselves: 0; kNullThread; kNotListed (register: no memory;
  // unregister: a damaged list). Unregister: 1 not registered; 0 without doing anything once the
  // stop event is set, since the stopping manager closes its threads itself.
  static constexpr int kNullThread = -1;
  static constexpr int kNotListed = -2;
  int RegisterCompositePipeThread(CompositePipeThread* thread);
  int UnRegisterCompositePipeThread(CompositePipeThread* thread);
  uint32_t GetConnectionCount() { return m_CompositePipeThreads.GetCount(); }

  // Passes a bind to the listener: its result; 1 when no listener is installed.
  int OnNewClientPipe(ClientPipe* pipe, int type, std::unique_ptr<Message> message, const EventHandle& stop);
  // Room for one more bind on an accepted connection: BrokerShare::kRoom, kGaveWay or kRefused.
  int MakeBindRoom(CompositePipeThread& thread) { return m_Share.MakeRoom(thread.GetPeerAddress(), &thread); }
  // Threads the accepted connections hold now.
  uint32_t GetAcceptedThreads() { return m_Share.GetThreads(); }
  // Connections that gave their place to a newcomer so far: waiting for their first message
  // (every accept loop of the manager), and accepted ones of the composite loop.
  uint64_t GetWaitingGivenWay() const { return m_nWaitingGivenWay.load(); }
  uint64_t GetAcceptedGivenWay() { return m_Share.GetGivenWay(); }
  // Installs or removes the listener; removing waits until a call into it has returned.
  void SetListener(PipeListener* listener);

  // Settings, made before the manager is used:
  // the broker version its handshakes send and require (default: the program's);
  void SetVersion(const char* version);
  String GetVersion();
  // bounds on connecting: the TCP connect and each wait of the handshake (client deadlines for
  // programs with a user interface);
  void SetConnectLimits(const ConnectLimits& limits);
  // what a connection's first message is for the accept loops: the plain loop hands every
  // connection on at once unless its listener names the end of its head here; the composite
  // loop always waits for the handshake's header (within its time-out and 4 KB) and takes only
  // the room's places and the descriptor reserve from here. A full room gives way to a newcomer
  // as WaitingRoom says.
  void SetFirstMessage(const FirstMessageRules& rules);
  // the thread slots the accepted connections of the composite loop share, and their idle
  // deadline (see BrokerShare);
  void SetBrokerShare(const BrokerShareRules& rules) { m_Share.SetRules(rules); }
  // how long a bind waits for its proxy's thread slot (an accepted connection gets its
  // connection thread's slot at once, or within kGiveWaySlotWaitMs when a connection doing less
  // gave way to it, or is closed).
  void SetSlotWait(uint32_t ms) { m_nSlotWaitMs = ms; }
  uint32_t GetSlotWait() const { return m_nSlotWaitMs.load(); }

  EventHandle& GetStopEvent() { return *m_pStopEvent; }
  int GetNumber() const { return m_nNumber; }

 private:
  using Serve = int (PipeManager::*)(RefPtr<SocketPipe>& pipe);
  int AcceptLoop(const char* parameters, const char* scope, Serve serve, bool composite);
  // The first-message rules of a plain or composite accept loop, as the settings are now.
  FirstMessageRules CurrentRules(bool composite);
  // True when `address` (attribute-list text) is the routed one.
  bool IsLocalRoute(const char* address);
  // 0, kNoConnection (no route, or the route refused) or kNoClientPipe.
  int OpenLocalClientPipe(const char* address, RefPtr<ClientPipe>& pipe);
  int ServePlain(RefPtr<SocketPipe>& pipe);
  // Serving one accepted connection: 0, kNoListener (plain), or one of these (the connection is
  // dropped).
  static constexpr int kNoThreadMemory = -2;
  static constexpr int kThreadNotStarted = -3;
  int ServeComposite(RefPtr<SocketPipe>& pipe);

  const int m_nNumber;
  std::unique_ptr<EventHandle> m_pStopEvent;
  ThreadList m_CompositePipeThreads;

  std::mutex m_ListenerLock;  // held while the listener is called
  PipeListener* m_pListener = nullptr;

  std::mutex m_SettingsLock;
  String m_Version;
  ConnectLimits m_ConnectLimits;
  std::atomic<uint32_t> m_nSlotWaitMs{kConnectionSlotWaitMs};
  FirstMessageRules m_FirstMessage;
  BrokerShare m_Share;

  std::atomic<uint16_t> m_nListenPort{0};
  std::atomic<uint64_t> m_nWaitingGivenWay{0};
  ManualEvent m_Listening{false};

  std::mutex m_LocalLock;  // the endpoint, the route and the in-process connection
  RefPtr<LocalEndpoint> m_pEndpoint;
  String m_LocalRouteAddress;
  RefPtr<LocalEndpoint> m_pLocalRoute;
  RefPtr<CompositePipe> m_pLocalConnection;
  std::shared_ptr<SlotGrant> m_pSlotGrant;
};

}  // namespace ZPRKernel
