#pragma once
// Whoever receives what a pipe manager accepts: plain connections from its plain accept loop,
// and bind requests that arrive on its composite connections.
#include <memory>

#include "kernel/base/Events.h"
#include "kernel/net/Message.h"
#include "kernel/net/SocketPipe.h"

namespace ZPRKernel {

class ClientPipe;

class PipeListener {
 public:
  virtual ~PipeListener() = default;
  // A plain accepted connection, on the accept loop's thread. Keep a reference on `pipe` to use
  // it after returning. The result is ignored.
  virtual int OnNewConnection(SocketPipe* pipe, const EventHandle& stop) = 0;
  // A bind request (type 4) on a newly registered client pipe, on the connection's reading
  // thread. 0 means the bind was taken and the listener answers it; a negative result means it
  // was refused and the listener has sent the refusal: the connection then unregisters that
  // client pipe and goes on serving the others.
  virtual int OnNewClientPipe(ClientPipe* pipe, int type, std::unique_ptr<Message> message,
                              const EventHandle& stop) = 0;
};

}  // namespace ZPRKernel
