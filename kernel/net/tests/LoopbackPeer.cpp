/*
 * Plays the far side of a test connection. A peer opens its socket, hands the connected descriptor
 * to the script on its own thread and closes it when the script returns; scripts talk through the
 * read and write helpers, which work on any stream descriptor. The read helpers fix one deadline
 * at the start and pass it to ReadChunk, so the time limit covers the whole read and not each
 * piece. They report no error: a short result is the only sign of a close, a failure or a
 * time-out.
 */
#include "kernel/net/tests/LoopbackPeer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/core/Clock.h"
#include "tests/support/LoopbackListener.h"

namespace ZPRKernel::Testing {

// The socket listens before the thread starts, so the caller can connect to Port() at once. Null
// when it cannot listen.
std::unique_ptr<RawPeer> RawPeer::Listen(Script script) {
  std::unique_ptr<RawPeer> peer(new RawPeer);
  peer->m_listenFd = ::Testing::ListenOnLoopback(0, 4, &peer->m_port);
  if (peer->m_listenFd < 0) return nullptr;
  const int listenFd = peer->m_listenFd;
  peer->m_thread = std::thread([listenFd, script] {
    pollfd p{listenFd, POLLIN, 0};
    // With no connection in 5 seconds the thread ends without running the script, so a join cannot
    // hang here.
    if (::poll(&p, 1, 5000) != 1) return;
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    script(fd);
    ::close(fd);
  });
  return peer;
}

// Returns before the connection is made; if connecting fails, the script does not run.
std::unique_ptr<RawPeer> RawPeer::Connect(uint16_t port, Script script) {
  std::unique_ptr<RawPeer> peer(new RawPeer);
  peer->m_port = port;
  peer->m_thread = std::thread([port, script] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) script(fd);
    ::close(fd);
  });
  return peer;
}

// May be called more than once: after the first join the thread is no longer joinable, and the
// destructor joins again.
void RawPeer::Join() {
  if (m_thread.joinable()) m_thread.join();
}

RawPeer::~RawPeer() {
  // Joined before the close, because the thread may still be polling or accepting on the listening
  // descriptor.
  Join();
  if (m_listenFd >= 0) ::close(m_listenFd);
}

namespace {
// Reads one chunk within the time left; false on close, error or time-out.
bool ReadChunk(int fd, std::string& out, size_t want, uint64_t end) {
  const uint64_t now = platform::NowMs();
  if (now >= end) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(end - now)) != 1) return false;
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, want < sizeof buf ? want : sizeof buf, 0);
  if (n <= 0) return false;
  out.append(buf, static_cast<size_t>(n));
  return true;
}
}  // namespace

std::string ReadUntil(int fd, const std::string& tail, uint32_t ms, size_t max) {
  std::string out;
  const uint64_t end = platform::NowMs() + ms;
  while (out.size() < max) {
    if (out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0) break;
    // One byte at a time, so nothing after `tail` is taken from the socket and a later read still
    // finds it.
    if (!ReadChunk(fd, out, 1, end)) break;
  }
  return out;
}

std::string ReadExactly(int fd, size_t n, uint32_t ms) {
  std::string out;
  const uint64_t end = platform::NowMs() + ms;
  // Asks only for what is still to come: with n = 6 and 4 bytes read, the next chunk is at most 2.
  while (out.size() < n && ReadChunk(fd, out, n - out.size(), end)) {
  }
  return out;
}

std::string ReadToEnd(int fd, uint32_t ms) {
  std::string out;
  const uint64_t end = platform::NowMs() + ms;
  while (ReadChunk(fd, out, 4096, end)) {
  }
  return out;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int ConnectFrom(uint16_t port, const char* from, int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connecting, since TCP settles its window scaling during the connection's handshake.
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if ((from != nullptr && (inet_pton(AF_INET, from, &source.sin_addr) != 1 ||
                           ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)) ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int CountOpenFds() {
  int count = 0;
  // With descriptors 0, 1 and 2 open, the listing also shows the one opendir holds, so 4 entries
  // give 3.
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count - 1;  // the directory's own descriptor
}

// The caller owns `otherEnd` and closes it; on failure it is left unset.
std::unique_ptr<TcpSocket> SocketOverPair(int& otherEnd, uint32_t receiveLimit) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  otherEnd = fds[1];
  // The kernel socket expects a non-blocking descriptor.
  const int fd = fds[0];
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return std::make_unique<TcpSocket>(fd, "pair", kNoLimit, receiveLimit, kNoLimit, false);
}

}  // namespace ZPRKernel::Testing
