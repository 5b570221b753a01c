#pragma once
// A way into a pipe manager's listener from the same program, without a socket. A client pipe
// manager routed to the endpoint (PipeManager::SetLocalRoute) opens its connection to that
// broker address here: an in-process connection (CompositePipe::MakeLocalPair), whose frames
// pass in memory on the sending thread. It costs no connection thread on either side, and an
// event's encoded body reaches every subscriber in the program as one shared buffer. Binds and
// requests are served as on a socket connection: by the listener and its proxy threads.
//
// The serving manager closes its endpoint when it goes: every connection made here then breaks
// (their client pipes' holders see the broken state) and new connections are refused.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "kernel/base/RefCounted.h"
#include "kernel/broker/CompositePipe.h"

namespace ZPRKernel {

class PipeManager;

class LocalEndpoint : public RefCounted {
 public:
  // Opens a connection whose client pipes carry `address` (the attribute-list text the client
  // looked the connection up by); `client` receives the client's end. The proxies that serve
  // its binds take their thread slots from `slots` when given. 0; kClosed; kNoMemory.
  static constexpr int kClosed = -1;
  static constexpr int kNoMemory = -2;
  int Connect(const char* address, RefPtr<CompositePipe>& client, std::shared_ptr<SlotGrant> slots = {});
  // Ends every connection made here and refuses new ones; waits for binds being served.
  void Close();
  bool IsOpen();

 private:
  friend class PipeManager;
  explicit LocalEndpoint(PipeManager* manager) : m_pManager(manager) {}
  // A bind that reached a server end: passed to the manager while the endpoint is open (1 once
  // it is closed).
  int OfferBind(ClientPipe* pipe, int type, std::unique_ptr<Message> message, const EventHandle& stop);

  std::shared_mutex m_ManagerLock;  // shared while a bind is served; exclusive to close
  PipeManager* m_pManager;
  std::mutex m_EndsLock;
  std::vector<RefPtr<CompositePipe>> m_ServerEnds;
};

}  // namespace ZPRKernel
