#pragma once
// The serving side of a remote object. A server object derives from ObjectImpl and overrides
// the handlers it serves (each returns -1 unless overridden; a negative result is a failure):
//   OnGetProperty  fill the message's value; success replies with the message itself
//   OnPutProperty  take the message's value
//   OnCall         read the method and argument text, put "retval" and results into `result`
//   OnAsyncMessage a one-way message; a failure ends that client's proxy
// Handlers run on the proxy threads, one per bound client, concurrently: they guard the
// object's state themselves.
//
// Life: made with one reference (the creator's) -> Publish (the object server holds one
// reference while it is published) -> serving (each proxy holds one) -> FreeProxy or
// FreeAndWait (unpublished, proxies told to stop, the creator's reference dropped) -> destroyed
// by whoever drops the last reference, usually the last proxy as it ends.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/base/Addresses.h"
#include "kernel/base/ObjectList.h"
#include "kernel/broker/BrokerLimits.h"
#include "kernel/broker/ClientPipe.h"

namespace ZPRKernel {

class ObjectProxy;
class ObjectServer;

class ObjectImpl : public RefCounted {
 public:
  // `address.m_ObjectId` is the id the object is published under; `server` must outlive it.
  ObjectImpl(const ObjectAddress& address, ObjectServer& server);
  ~ObjectImpl() override;

  // Makes the proxy that serves one client on `pipe` (its thread slot waited for at most
  // `slotWaitMs`, not at all once `slotStop` is set): 0, kNoMemory. The proxy is not
  // started; its creator holds the reference given in `proxy`.
  static constexpr int kNoMemory = -1;
  virtual int CreateProxy(RefPtr<ObjectProxy>& proxy, ClientPipe* pipe, const EventHandle& slotStop,
                          uint32_t slotWaitMs);
  // The request handlers: 0 handled. An object without a handler of its own answers
  // kNotHandled, which the client sees as a refusal.
  static constexpr int kNotHandled = -1;
  virtual int OnGetProperty(PropertyMessage& message);
  virtual int OnPutProperty(PropertyMessage& message);
  virtual int OnCall(CallMessage& request, AttributesMessage& result);
  virtual int OnAsyncMessage(AsyncMessage& message);
  // Adds a starting proxy to the object's list (a reference is taken): 0; kNoMemory; kFreed (the
  // object takes no new clients).
  static constexpr int kFreed = -2;
  virtual int RegisterProxy(ObjectProxy* proxy);
  // Removes an ending proxy: 0 removed, 1 not registered, -1 bad entry.
  virtual int UnRegisterProxy(ObjectProxy* proxy);

  // Registers the object with its server under its id: 0; -1 no memory; -2 another object is
  // published under that id (this one then stays unpublished).
  int Publish();
  // Withdraws the object from its server, if published.
  void Unregister();
  // Unregister, tell every proxy to stop (no waiting) and drop the creator's reference.
  void FreeProxy();
  // FreeProxy, then waits until the object has been destroyed, that is until its last proxy has
  // ended: 0, or kStillInUse when that took longer than `limitMs` (logged; the object then goes by
  // itself when its last proxy ends). Never call it from one of the object's own handlers: it
  // would wait for the very proxy that runs the handler (use FreeProxy there).
  static constexpr int kStillInUse = -1;
  int FreeAndWait(uint32_t limitMs = kFreeAndWaitLimitMs);
  // Queues the event for every subscribed client (outside the proxy list's lock; each proxy
  // sends on its own thread, so a slow client holds up nobody else): 0, kNoMemory.
  int FireEvent(AsyncMessage& message);

  // Who sent the request that the calling thread's handler serves: its connection's serial
  // (CompositePipe::GetSerial) and the peer's host ("" in process). Outside a handler, or for a
  // request that came on no connection, the serial is kNoConnection.
  static constexpr uint64_t kNoConnection = 0;
  struct Caller {
    uint64_t connection = kNoConnection;
    const char* host = "";
  };
  static Caller CurrentCaller();

  // The number of proxies (bound clients) registered now.
  uint32_t GetProxyCount() { return m_Proxies.GetCount(); }
  bool IsPublished() const { return m_bPublished.load() != 0; }
  const ObjectAddress& GetAddress() const { return m_Address; }
  const char* GetObjectId() const { return m_Address.m_ObjectId.GetBuffer(); }
  ObjectServer& GetObjectServer() const { return m_rObjectServer; }

 private:
  const ObjectAddress m_Address;
  ObjectServer& m_rObjectServer;
  ThreadList m_Proxies;
  std::atomic<int32_t> m_bPublished{0};
  bool m_bFreed = false;  // guarded by the proxy list's lock
  std::mutex m_DestroyedLock;
  std::shared_ptr<ManualEvent> m_pDestroyed;
};

}  // namespace ZPRKernel
