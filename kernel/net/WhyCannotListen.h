#pragma once
// Why a server could not listen on a port, in the system's words, for the line that says so: the
// listener reports only that it could not (the port held by another program, or one this user
// may not take).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/core/ProcessLimits.h"

namespace ZPRKernel {

// Why a TCP socket cannot be bound to every address at `port` now, as the system says it
// ("Address already in use", "Permission denied"); empty when it can.
inline std::string WhyCannotListen(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::strerror(errno);
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  std::string why;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0)
    why = std::strerror(errno);
  ::close(s);
  return why;
}

// Why a server that could not start on `port` did not: the port's own reason ("port P: Address
// already in use"), else a thread the system refused ("a thread cannot be started: Cannot allocate
// memory"), else "" (the port is free and threads start: the server gave no reason).
inline std::string WhyCannotServe(uint16_t port) {
  if (const std::string why = WhyCannotListen(port); !why.empty())
    return "port " + std::to_string(port) + ": " + why;
  if (const std::string why = platform::WhyCannotStartThread(); !why.empty())
    return "a thread cannot be started: " + why;
  return "";
}

}  // namespace ZPRKernel
