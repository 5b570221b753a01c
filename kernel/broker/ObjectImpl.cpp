/*
 * Keeps a served object's life and its list of proxies. Publishing, each registered proxy and the
 * creator hold references, and freeing withdraws the object, bars new proxies, stops the present
 * ones and drops the creator's reference. The proxy list's lock also guards the freed flag, which
 * settles the race between a starting proxy and a free. Events are encoded once and handed to a
 * snapshot of the list.
 */
#include "kernel/broker/ObjectImpl.h"

#include <vector>

#include "kernel/base/Log.h"
#include "kernel/broker/ObjectProxy.h"
#include "kernel/broker/ObjectServer.h"

namespace ZPRKernel {

ObjectImpl::ObjectImpl(const ObjectAddress& address, ObjectServer& server)
    : m_Address(address), m_rObjectServer(server) {
  InitRefCount(1);
  LogScope log("ObjectImpl::ObjectImpl");
  ZPR_LOG_STEP(log, "+++ done.");
}

ObjectImpl::~ObjectImpl() {
  LogScope log("ObjectImpl::~ObjectImpl");
  Unregister();
  m_Proxies.Close();
  std::shared_ptr<ManualEvent> destroyed;
  {
    // Moved to a local so that the event outlives the object. Derived destructors have already run
    // when it is set.
    std::lock_guard<std::mutex> g(m_DestroyedLock);
    destroyed = std::move(m_pDestroyed);
  }
  if (destroyed) destroyed->Set();
  ZPR_LOG_STEP(log, "~~~ done.");
}

int ObjectImpl::CreateProxy(RefPtr<ObjectProxy>& proxy, ClientPipe* pipe, const EventHandle& slotStop,
                            uint32_t slotWaitMs) {
  auto* made = new (std::nothrow) ObjectProxy(this, pipe, slotStop, slotWaitMs);
  if (made == nullptr) return kNoMemory;
  proxy = RefPtr<ObjectProxy>(made);
  return 0;
}

int ObjectImpl::OnGetProperty(PropertyMessage&) { return kNotHandled; }
int ObjectImpl::OnPutProperty(PropertyMessage&) { return kNotHandled; }
int ObjectImpl::OnCall(CallMessage&, AttributesMessage&) { return kNotHandled; }
int ObjectImpl::OnAsyncMessage(AsyncMessage&) { return kNotHandled; }

int ObjectImpl::RegisterProxy(ObjectProxy* proxy) {
  LogScope log("ObjectImpl::RegisterProxy");
  // Covers both the check and the insertion: a proxy either gets in before m_bFreed is set, and
  // StopAll then finds it, or is refused.
  ScopedLock lock(m_Proxies.GetLock());
  if (m_bFreed) {
    ZPR_LOG_FAILURE(log, "object freed: no new proxies.");
    return kFreed;
  }
  const int registered = m_Proxies.Register(proxy);
  if (registered != 0)
    ZPR_LOG_FAILURE(log, "m_Proxies.Register.");
  else
    ZPR_LOG_STEP(log, "+++ +++ done.");
  return registered;
}

int ObjectImpl::UnRegisterProxy(ObjectProxy* proxy) {
  LogScope log("ObjectImpl::UnRegisterProxy");
  const int removed = m_Proxies.RemoveByValue(proxy);
  if (removed < 0)
    ZPR_LOG_FAILURE(log, "m_Proxies.UnRegister.");
  else
    ZPR_LOG_STEP(log, "--- --- done.");
  return removed;
}

int ObjectImpl::Publish() {
  LogScope log("ObjectImpl::Publish");
  if (IsPublished()) return 0;
  ZPR_LOG_STEP(log, "attempt to m_rObjectServer.RegisterObject...");
  // Taken before registering, so the server's entry never stands without its reference; a failed
  // registration gives it back.
  AddRef();
  const int registered = m_rObjectServer.RegisterObject(this);
  if (registered != 0) {
    ZPR_LOG_FAILURE(log, "m_rObjectServer.RegisterObject.");
    Release();
    return registered;
  }
  m_bPublished = 1;
  ZPR_LOG_STEP(log, "reg: +++ done.");
  return 0;
}

void ObjectImpl::Unregister() {
  LogScope log("ObjectImpl::Unregister");
  // The exchange lets one caller through per publication, so the reference is not dropped twice.
  if (m_bPublished.exchange(0) == 0) return;
  ZPR_LOG_STEP(log, "unreg: --- attempt to m_rObjectServer.UnRegisterObject...");
  m_rObjectServer.UnRegisterObject(this);
  // Publish's reference; the caller still holds one of its own.
  Release();
  ZPR_LOG_STEP(log, "--- done.");
}

void ObjectImpl::FreeProxy() {
  LogScope log("ObjectImpl::FreeProxy");
  // Keeps the object alive to the end of this method, whatever the releases below drop. Call the
  // method once per object, since each call gives up a creator's reference.
  RefPtr<ObjectImpl> keep(this);
  Unregister();
  {
    ScopedLock lock(m_Proxies.GetLock());
    m_bFreed = true;
  }
  m_Proxies.StopAll();
  ZPR_LOG_STEP(log, "~~~ FreeProxy done.");
  // The creator's reference.
  Release();
}

int ObjectImpl::FreeAndWait(uint32_t limitMs) {
  LogScope log("ObjectImpl::FreeAndWait");
  // Shared with the destructor, so it stays valid here after the object is gone, and there after
  // this wait has timed out. A caller that keeps another reference to the object waits out the
  // whole limit.
  auto destroyed = std::make_shared<ManualEvent>(false);
  {
    std::lock_guard<std::mutex> g(m_DestroyedLock);
    m_pDestroyed = destroyed;
  }
  // From here on `this` may be destroyed by the last proxy at any moment.
  FreeProxy();
  if (destroyed->Wait(limitMs) != EventHandle::kSignalled) {
    ZPR_LOG_FAILURE(log, "object still in use: it goes when its last proxy ends.");
    return kStillInUse;
  }
  return 0;
}

int ObjectImpl::FireEvent(AsyncMessage& message) {
  std::shared_ptr<const Buffer> body(Message::WriteBody(message).release());
  if (!body) return kNoMemory;
  std::vector<RefPtr<ObjectProxy>> proxies;
  {
    // The references taken here keep the proxies valid once the lock is released.
    ScopedLock lock(m_Proxies.GetLock());
    for (ObjectList::Node* node = m_Proxies.First(); node; node = m_Proxies.Next(node))
      proxies.emplace_back(static_cast<ObjectProxy*>(node->object));
  }
  // Results are dropped: 0 from FireEvent means that the event was encoded, not that a client got
  // it.
  for (auto& proxy : proxies) proxy->QueueEvent(body);
  return 0;
}

}  // namespace ZPRKernel
