#pragma once
// Connection points: how a control's events reach the sinks its hosts advise. A sink implements
// the event dispinterface (its IDispatch answers the event ids); the control fires an event by
// calling Invoke of every advised sink.
//
// Rules reproduced:
// - FindConnectionPoint for an interface the object has no point for is CONNECT_E_NOCONNECTION.
// - Advise asks the sink for the point's interface and holds that reference until Unadvise;
//   a sink that does not answer it is CONNECT_E_CANNOTCONNECT. Cookies are never 0.
// - Unadvise with a cookie not in use is CONNECT_E_NOCONNECTION.
// - Firing calls Invoke with DISPATCH_METHOD and LOCALE_USER_DEFAULT on each sink in the order
//   they were advised; a sink may advise or unadvise while the event runs. The result of the
//   last call is the firer's.
// - The enumerations of points and connections are not offered (E_NOTIMPL).
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/com/Dispatch.h"

namespace platform {

inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IConnectionPoint;
class IEnumConnectionPoints;
class IEnumConnections;

class IConnectionPointContainer : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IConnectionPointContainer;
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

class IConnectionPoint : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IConnectionPoint;
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

// One connection point of an object, for one event dispinterface. It lives inside its object:
// its references are the object's (owner), and the object hands it out from FindConnectionPoint.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, REFIID events)
      : m_pOwner(owner), m_pContainer(container), m_events(events) {}
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return m_pOwner->AddRef(); }
  ULONG Release() override { return m_pOwner->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  REFIID EventInterface() const { return m_events; }
  // Calls event id on every sink with the arguments in declared order: the last sink's result,
  // S_OK when none is advised.
  HRESULT Fire(DISPID id, std::initializer_list<const VARIANT*> arguments);
  // Lets go of every sink (the object does this when it is closed).
  void UnadviseAll();

 private:
  struct Connection {
    uint32_t cookie;
    ComPtr<IDispatch> sink;
  };

  IUnknown* m_pOwner;
  IConnectionPointContainer* m_pContainer;
  const IID m_events;
  std::mutex m_lock;
  std::vector<Connection> m_connections;
  uint32_t m_nextCookie = 1;
};

}  // namespace platform
