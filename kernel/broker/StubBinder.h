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

  // 0 bound, or one of these.
  static constexpr int kNoStub = -1;
  // No connection: refused, handshake failed, version refused, out of time.
  static constexpr int kNoClientPipe = -2;
  // Refused, no reply, or out of the stub's call limit; the client pipe is closed again.
  static constexpr int kBindFailed = -3;
  int Bind(ObjectStub* stub, const EventHandle& stop);
  // Sends the bind on `pipe` and waits for the answer, at most `limitMs`: 0 accepted, or one of
  // these.
  static constexpr int kNoPipe = -11;
  static constexpr int kBindNotSent = -1;
  static constexpr int kNoBindReply = -2;
  static constexpr int kBindRefused = -3;  // or the pipe ended
  static int SendBind(ClientPipe* pipe, const ObjectAddress& address, const EventHandle& stop,
                      uint32_t limitMs = kNoLimit);

 private:
  PipeManager& m_rPipeManager;
};

}  // namespace ZPRKernel
