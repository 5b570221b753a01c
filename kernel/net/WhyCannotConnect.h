#pragma once
// Why a program could not reach a server, in the system's words, for the line that says so: the
// engines that connect report only that they could not, and a person needs the reason (a name that
// does not resolve, a refused connection, no answer).
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/sync/Event.h"

namespace ZPRKernel {

// Why a connection to host:port cannot be made, as the system says it: the name that does not
// resolve, or the connection's own error (refused, unreachable, no answer within
// waitMs); empty when it can be made now. A wait for the answer ends early, as cancelled, when
// `stop` is set.
inline std::string WhyCannotConnect(const std::string& host, int port, int waitMs,
                                    const platform::Event* stop = nullptr) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0)
    return error == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(error);
  std::string why = "no address";
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    const int s = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (s < 0) {
      why = std::strerror(errno);
      continue;
    }
    int error = ::connect(s, at->ai_addr, at->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd wait[2] = {{s, POLLOUT, 0}, {stop != nullptr ? stop->Fd() : -1, POLLIN, 0}};
      const int ready = ::poll(wait, 2, waitMs);
      socklen_t length = sizeof error;
      if (stop != nullptr && stop->IsSet())
        error = ECANCELED;
      else if (ready <= 0)
        error = ETIMEDOUT;
      else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    }
    ::close(s);
    if (error == 0) {
      why.clear();
      break;
    }
    why = std::strerror(error);
    if (error == ECANCELED) break;
  }
  ::freeaddrinfo(found);
  return why;
}

}  // namespace ZPRKernel
