/*
 * Joins client ends to a pipe manager in memory and keeps the server ends so that Close can shut
 * them down. Connect lists its new end and then checks again for a close, while Close clears the
 * manager first and takes the list second, so in either order one of them ends the connection.
 */
#include "kernel/broker/LocalEndpoint.h"

#include <algorithm>

#include "kernel/broker/PipeManager.h"

namespace ZPRKernel {

int LocalEndpoint::Connect(const char* address, RefPtr<CompositePipe>& client, std::shared_ptr<SlotGrant> slots) {
  client.Reset();
  if (!IsOpen()) return kClosed;
  // The bind handler holds this reference, so the endpoint lives as long as the handler does.
  RefPtr<LocalEndpoint> self(this);
  const BindHandler binds = [self](ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                                   const EventHandle& stop) {
    return self->OfferBind(pipe, type, std::move(message), stop);
  };
  RefPtr<CompositePipe> server;
  if (CompositePipe::MakeLocalPair(address, binds, client, server) != 0) return kNoMemory;
  server->SetSlotGrant(slots);
  std::lock_guard<std::mutex> g(m_EndsLock);
  // Ends whose connection is over are let go here, so the list grows only with live ones.
  std::erase_if(m_ServerEnds, [](const RefPtr<CompositePipe>& end) { return end->IsBroken(); });
  try {
    m_ServerEnds.push_back(server);
  } catch (const std::bad_alloc&) {
    client->Shutdown();
    client.Reset();
    return kNoMemory;
  }
  // A close that ran meanwhile must not miss this connection.
  if (!IsOpen()) {
    client->Shutdown();
    client.Reset();
    return kClosed;
  }
  return 0;
}

bool LocalEndpoint::IsOpen() {
  std::shared_lock<std::shared_mutex> g(m_ManagerLock);
  return m_pManager != nullptr;
}

void LocalEndpoint::Close() {
  {
    // Waits for the shared holders in OfferBind, so Close must not be called from inside a bind.
    std::unique_lock<std::shared_mutex> g(m_ManagerLock);
    m_pManager = nullptr;
  }
  std::vector<RefPtr<CompositePipe>> ends;
  {
    std::lock_guard<std::mutex> g(m_EndsLock);
    // Taken out under the lock, shut down outside it.
    ends.swap(m_ServerEnds);
  }
  for (auto& end : ends) end->Shutdown();
}

int LocalEndpoint::OfferBind(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                             const EventHandle& stop) {
  // Held through the manager's call, so the manager cannot go while it serves the bind.
  std::shared_lock<std::shared_mutex> g(m_ManagerLock);
  if (m_pManager == nullptr) return 1;
  return m_pManager->OnNewClientPipe(pipe, type, std::move(message), stop);
}

}  // namespace ZPRKernel
