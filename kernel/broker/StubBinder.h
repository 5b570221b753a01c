#pragma once
// Binds object stubs to their remote objects: opens a client pipe on the broker connection of
// the stub's address (one connection per "protocol" and "address"), sends the bind request
// (type 4, "objectid" = the object id; the object type does not travel) and, when the object
// accepts (type 3), attaches the pipe to the stub.
#include "kernel/broker/ObjectStub.h"
#include "kernel/broker/PipeManager.h"

namespace ZPRKernel {

class StubBinder {
 public:
  explicit StubBinder(PipeManager& manager) : m_rPipeManager(manager) {}

  // 0 bound; -1 no stub; -2 no client pipe (no connection: refused, handshake failed, version
  // refused, out of time); -3 the bind failed (refused, no reply, out of the stub's call limit),
  // after which the client pipe is closed again.
  int Bind(ObjectStub* stub, const EventHandle& stop);
  // Sends the bind on `pipe` and waits for the answer, at most `limitMs`: 0 accepted; -11 no
  // pipe; -1 not sent; -2 no reply; -3 refused or the pipe ended.
  static int SendBind(ClientPipe* pipe, const ObjectAddress& address, const EventHandle& stop,
                      uint32_t limitMs = kNoLimit);

 private:
  PipeManager& m_rPipeManager;
};

}  // namespace ZPRKernel
