/*
 * Keeps the sinks advised for one event interface and calls them when the control fires. Advise,
 * Unadvise, Fire and UnadviseAll share the connection list under one lock, but calls into a sink
 * are made outside it, so a sink may call back into the point.
 */
#include "platform/com/ConnectionPoint.h"

namespace platform {

ConnectionPoint::~ConnectionPoint() { UnadviseAll(); }

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) return GetInterface(this, out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = m_events;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  return GetInterface(m_pContainer, reinterpret_cast<void**>(container));
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  ComPtr<IDispatch> events;
  // Asked before the lock is taken, since this runs the sink's own code.
  if (FAILED(sink->QueryInterface(m_events, events.OutVoid())) || !events) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> hold(m_lock);
  const uint32_t given = m_nextCookie++;
  // Skips 0 when the counter wraps, so 0 can stand for no connection.
  if (m_nextCookie == 0) m_nextCookie = 1;
  m_connections.push_back({given, std::move(events)});
  *cookie = given;
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(uint32_t cookie) {
  ComPtr<IDispatch> released;  // released after the lock, since the sink's Release may call back
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
      if (it->cookie == cookie) {
        // On return the inner lock goes first and this reference after it.
        released = std::move(it->sink);
        m_connections.erase(it);
        return S_OK;
      }
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

HRESULT ConnectionPoint::Fire(DISPID id, std::initializer_list<const VARIANT*> arguments) {
  // The copied references keep a sink alive even if it is unadvised during the event; it still
  // gets this call.
  std::vector<ComPtr<IDispatch>> sinks;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Connection& connection : m_connections) sinks.push_back(connection.sink);
  }
  HRESULT last = S_OK;
  // A failing sink does not stop the rest, and a later success replaces its error.
  for (const ComPtr<IDispatch>& sink : sinks) last = DispatchMethod(sink.Get(), id, arguments);
  return last;
}

void ConnectionPoint::UnadviseAll() {
  // Declared outside the locked block, so the sinks are released after the lock is gone.
  std::vector<Connection> released;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    released.swap(m_connections);
  }
}

}  // namespace platform
