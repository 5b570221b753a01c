/*
 * Joins each connection accepted on a loopback port to a new connection to the target port and
 * copies bytes both ways, on one thread that the constructor starts and the destructor joins. Each
 * turn of Run polls the wake descriptor, the listener and both ends of the known pairs, then lets
 * Pump move one piece per ready end. The pair list is shared with BreakAll and Connections under
 * m_lock. BreakAll only shuts sockets down; Run then sees them end, resets both sides and drops
 * the pair.
 */
#include "relay/Server/tests/TcpForwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/LoopbackListener.h"

namespace ZPRRelay::Testing {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Closing with a zero linger time resets the connection instead of ending it gracefully.
void Reset(int fd) {
  linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

// Copies what is readable on `from` to `to`: false when `from` ended or either side failed.
bool Pump(int from, int to, const TcpForwarder::Tap& tap) {
  char bytes[16384];
  // Called only after poll reported the descriptor, because a read that finds nothing returns -1
  // here and counts as a failed connection.
  const ssize_t n = ::recv(from, bytes, sizeof bytes, MSG_DONTWAIT);
  if (tap) tap(from, bytes, n > 0 ? static_cast<size_t>(n) : 0);
  if (n <= 0) return false;
  // A send may take only part: if 10000 of 16384 bytes go, the next turn sends 6384 from offset
  // 10000.
  for (ssize_t sent = 0; sent < n;) {
    const ssize_t m = ::send(to, bytes + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (m <= 0) return false;
    sent += m;
  }
  return true;
}

}  // namespace

TcpForwarder::TcpForwarder(uint16_t targetPort, uint16_t listenPort, Tap tap, const char* from)
    : m_targetPort(targetPort), m_tap(std::move(tap)) {
  in_addr source{};
  // An address that does not parse leaves m_from at 0, the same as giving none.
  if (from != nullptr && inet_pton(AF_INET, from, &source) == 1) m_from = source.s_addr;
  m_listenFd = ::Testing::ListenOnLoopback(listenPort, 16, &m_port);
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
  // Started last, since Run uses the descriptors set above.
  m_thread = std::thread([this] { Run(); });
}

TcpForwarder::~TcpForwarder() {
  const uint64_t one = 1;
  (void)!::write(m_wakeFd, &one, sizeof one);
  m_thread.join();
  BreakAll();
  ::close(m_listenFd);
  ::close(m_wakeFd);
}

void TcpForwarder::BreakAll() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& [accepted, target] : m_pairs) {
    // Shut down first so that the forwarding thread's poll wakes; the descriptors go with it.
    ::shutdown(accepted, SHUT_RDWR);
    ::shutdown(target, SHUT_RDWR);
  }
}

int TcpForwarder::Connections() {
  std::lock_guard<std::mutex> hold(m_lock);
  return static_cast<int>(m_pairs.size());
}

void TcpForwarder::Run() {
  for (;;) {
    // Slots 0 and 1 are fixed; pair k follows at 2 + 2k (accepted side) and 3 + 2k (target side).
    std::vector<pollfd> fds = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> hold(m_lock);
      for (auto& [accepted, target] : m_pairs) {
        fds.push_back({accepted, POLLIN, 0});
        fds.push_back({target, POLLIN, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), 100) < 0) continue;
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      const int accepted = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in address = Loopback(m_targetPort);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      source.sin_addr.s_addr = m_from;
      // The source port stays 0, so the system picks one and only the address is fixed.
      if (target >= 0 && m_from != 0) ::bind(target, reinterpret_cast<const sockaddr*>(&source), sizeof source);
      if (accepted >= 0 && target >= 0 &&
          ::connect(target, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_pairs.emplace_back(accepted, target);
      } else {
        if (accepted >= 0) ::close(accepted);
        if (target >= 0) ::close(target);
      }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    // Walks the list as polled: a pair accepted in this turn is not in it and waits for the next.
    for (size_t i = 2; i < fds.size(); i += 2) {
      const int accepted = fds[i].fd, target = fds[i + 1].fd;
      // Hang-ups and errors also set revents, so Pump finds them through recv. Only the client's
      // direction gets the tap.
      const bool alive = (!fds[i].revents || Pump(accepted, target, m_tap)) &&
                         (!fds[i + 1].revents || Pump(target, accepted, {}));
      if (alive) continue;
      Reset(accepted);
      Reset(target);
      for (auto it = m_pairs.begin(); it != m_pairs.end(); ++it)
        if (it->first == accepted) {
          m_pairs.erase(it);
          break;
        }
    }
  }
}

}  // namespace ZPRRelay::Testing
