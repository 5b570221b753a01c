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

  // Publishes `object` under its id: 0; -1 null or no memory; -2 an object with that id is
  // already published. The list holds no reference (ObjectImpl::Publish took one).
  int RegisterObject(ObjectImpl* object);
  // Withdraws exactly `object`: 0; -1 null; -2 it is not published here.
  int UnRegisterObject(ObjectImpl* object);
  // The published object with that id, with a reference for the caller: 0, or -2 none.
  int FindObject(const char* objectId, RefPtr<ObjectImpl>& object);
  int FindObject(const ObjectAddress& address, RefPtr<ObjectImpl>& object);
  uint32_t GetObjectCount() { return m_Objects.GetCount(); }

  // Plain connections are not served here: -1.
  int OnNewConnection(SocketPipe* pipe, const EventHandle& stop) override;
  // The bind: 0 a proxy serves the pipe; -1 no pipe; -2 not a bind; -3 refused and the refusal
  // could not be sent; -4 refused (no such object, no proxy); -7 the proxy did not start
  // (refused too).
  int OnNewClientPipe(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                      const EventHandle& stop) override;

 private:
  PipeManager& m_rPipeManager;
  PointerList<ObjectImpl> m_Objects;
  std::mutex m_BindLock;
};

}  // namespace ZPRKernel
