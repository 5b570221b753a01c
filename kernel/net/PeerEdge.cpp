// Kept apart from Socket.cpp: the system's own view of a connection (its tcp_info with the peer's
// advertised window) and the C library's older one of the same name cannot share a file.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

#include "kernel/net/Socket.h"

namespace ZPRKernel {

bool TcpSocket::GetPeerWindow(uint64_t& acknowledged, uint32_t& window) {
  const int fd = BeginUse();
  if (fd < 0) return false;
  tcp_info info{};
  socklen_t size = sizeof info;
  const int asked = ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size);
  EndUse();
  // A system too old to tell the window answers a shorter record.
  if (asked != 0 || size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) return false;
  acknowledged = info.tcpi_bytes_acked;
  window = info.tcpi_snd_wnd;
  return true;
}

}  // namespace ZPRKernel
