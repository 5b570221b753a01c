#include "kernel/broker/ObjectServer.h"

#include <cstring>

#include "kernel/base/Log.h"
#include "kernel/broker/ObjectProxy.h"
#include "kernel/broker/ThreadStart.h"

namespace ZPRKernel {
namespace {
// Object ids are short; a longer one from a peer is logged cut to this.
constexpr size_t kLoggedIdChars = 64;
}  // namespace

ObjectServer::ObjectServer(PipeManager& manager) : m_rPipeManager(manager) {
  m_rPipeManager.SetListener(this);
}

ObjectServer::~ObjectServer() { m_rPipeManager.SetListener(nullptr); }

int ObjectServer::RegisterObject(ObjectImpl* object) {
  if (object == nullptr) return kNotPublished;
  ScopedLock lock(m_Objects.GetLock());
  const char* id = object->GetObjectId();
  if (m_Objects.FindIf([id](ObjectImpl* o) { return strcmp(o->GetObjectId(), id) == 0; }) != nullptr)
    return kIdTaken;
  return m_Objects.Add(object) == 0 ? 0 : kNotPublished;
}

int ObjectServer::UnRegisterObject(ObjectImpl* object) {
  if (object == nullptr) return kNullObject;
  return m_Objects.Remove(object) == 0 ? 0 : kNotPublishedHere;
}

int ObjectServer::FindObject(const char* objectId, RefPtr<ObjectImpl>& object) {
  object.Reset();
  if (objectId == nullptr) return kNoSuchObject;
  // The reference is taken under the list lock: a published object holds Publish's reference
  // until it has left the list, so it cannot go while we look.
  ScopedLock lock(m_Objects.GetLock());
  ObjectImpl* found =
      m_Objects.FindIf([objectId](ObjectImpl* o) { return strcmp(o->GetObjectId(), objectId) == 0; });
  if (found == nullptr) return kNoSuchObject;
  object = RefPtr<ObjectImpl>(found);
  return 0;
}

int ObjectServer::FindObject(const ObjectAddress& address, RefPtr<ObjectImpl>& object) {
  return FindObject(address.m_ObjectId.GetBuffer(), object);
}

int ObjectServer::OnNewConnection(SocketPipe*, const EventHandle&) { return kPlainNotServed; }

int ObjectServer::OnNewClientPipe(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                                  const EventHandle& stop) {
  LogScope log("ObjectServer::OnNewClientPipe");
  if (pipe == nullptr) return kNoPipe;
  if (type != pmBind) return kNotABind;
  auto* bind = dynamic_cast<PropertyMessage*>(message.get());
  const String objectId = bind ? bind->GetValue() : String("");
  message.reset();

  RefPtr<ObjectProxy> proxy;
  RefPtr<ObjectImpl> object;
  {
    std::lock_guard<std::mutex> g(m_BindLock);
    FindObject(objectId.GetBuffer(), object);
  }
  // The proxy waits for its thread slot outside the lock: a bind that waits must not hold up
  // every other bind (the broker's logins and channel calls among them) while slots are short.
  if (object) object->CreateProxy(proxy, pipe, stop, m_rPipeManager.GetSlotWait());
  int result = 0;
  if (!proxy) {
    // The id is the peer's text: at most an id's length of it, quoted safely.
    log.Printf("no object \"%s\": bind refused.\n", QuotedForLog(objectId.GetBuffer(), kLoggedIdChars).c_str());
    result = kBindRefused;
  } else if (StartKernelThread(*proxy) < 0) {
    ZPR_LOG_FAILURE(log, "proxy not started: bind refused.");
    result = kProxyNotStarted;
  }
  if (result == 0) return 0;
  AttributesMessage refusal(-1);
  if (pipe->SendMessage(pmActionFailure, &refusal, stop) != 0) return kRefusalNotSent;
  return result;
}

}  // namespace ZPRKernel
