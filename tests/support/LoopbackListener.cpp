/*
 * Opens, binds and probes TCP sockets on 127.0.0.1. StartOnFreePortPair draws candidate ports from
 * FreePortPair, which finds them by holding sockets from BindLoopback and closing them before it
 * returns. The port is therefore only a candidate, and the start callback decides whether it was
 * really still free.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Testing {

int ListenOnLoopback(uint16_t port, int backlog, uint16_t* boundPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Port 0 skips the option, since the system then picks the port itself.
  if (port != 0) {
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  // getsockname overwrites address with the bound one, so a request for port 0 reads back the port
  // the system chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  if (boundPort != nullptr) *boundPort = ntohs(address.sin_port);
  return fd;
}

int BindLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

uint16_t FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int first = BindLoopback(0);
    if (first < 0) continue;
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(first, reinterpret_cast<sockaddr*>(&address), &size);
    const uint16_t port = ntohs(address.sin_port);
    // The first socket stays open while its neighbour is tried: if it got 40000, 40001 must bind
    // as well. Port 65535 has no neighbour and counts as a failed attempt.
    const int second = port < 65535 ? BindLoopback(static_cast<uint16_t>(port + 1)) : -1;
    ::close(first);
    if (second >= 0) {
      ::close(second);
      return port;
    }
  }
  return 0;
}

uint16_t StartOnFreePortPair(const std::function<bool(uint16_t port)>& start, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const uint16_t port = FreePortPair();
    // A 0 from FreePortPair uses up an attempt without calling start.
    if (port != 0 && start(port)) return port;
  }
  return 0;
}

bool AcceptsOnLoopback(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return connected;
}

}  // namespace Testing
