#pragma once
// The published objects of one broker, and the listener that binds clients to them. Binding
// looks the object up by the requested id alone and has it make and start a proxy for the
// client pipe; a bind that cannot be served is answered with a refusal (type 2, "retval" -1).
#include <memory>
#include <mutex>

#include "kernel/base/PointerList.h"
#include "kernel/broker/ObjectImpl.h"
#include "kernel/broker/PipeManager.h"

namespace ZPRKernel {

class ObjectServer : public PipeListener {
 public:
  // Installs itself as the manager's listener; the destructor removes it again.
  explicit ObjectServer(PipeManager& manager);
  ~ObjectServer() override;

  // Publishes `object` under its id: 0; kNotPublished (null or no memory); kIdTaken by an
  // object already published. The list holds no reference (ObjectImpl::Publish took one).
  static constexpr int kNotPublished = -1;
  static constexpr int kIdTaken = -2;
  int RegisterObject(ObjectImpl* object);
  // Withdraws exactly `object`: 0; kNullObject; kNotPublishedHere.
  static constexpr int kNullObject = -1;
  static constexpr int kNotPublishedHere = -2;
  int UnRegisterObject(ObjectImpl* object);
  // The published object with that id, with a reference for the caller: 0, or kNoSuchObject.
  static constexpr int kNoSuchObject = -2;
  int FindObject(const char* objectId, RefPtr<ObjectImpl>& object);
  int FindObject(const ObjectAddress& address, RefPtr<ObjectImpl>& object);
  uint32_t GetObjectCount() { return m_Objects.GetCount(); }

  // Plain connections are not served here: kPlainNotServed.
  static constexpr int kPlainNotServed = -1;
  int OnNewConnection(SocketPipe* pipe, const EventHandle& stop) override;
  // The bind: 0 a proxy serves the pipe, or one of these.
  static constexpr int kNoPipe = -1;
  static constexpr int kNotABind = -2;
  static constexpr int kRefusalNotSent = -3;   // refused, and the refusal could not be sent
  static constexpr int kBindRefused = -4;      // no such object, or no proxy
  static constexpr int kProxyNotStarted = -7;  // refused too
  int OnNewClientPipe(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                      const EventHandle& stop) override;

 private:
  PipeManager& m_rPipeManager;
  PointerList<ObjectImpl> m_Objects;
  std::mutex m_BindLock;
};

}  // namespace ZPRKernel
