#include "tests/fuzz/ReplyingPeer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "kernel/net/tests/LoopbackPeer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/LoopbackListener.h"

namespace Testing {

namespace {

using namespace ZPRKernel::Testing;

// A client that neither connects, sends nor closes is given up after this long.
constexpr int kConnectWaitMs = 5000;
constexpr uint32_t kClientWaitMs = 2000;
// A client quiet this long before its last write is waiting for more reply.
constexpr int kQuietMs = 10;

// Reads what the client sends until `done` holds for it, the client is quiet for kQuietMs after
// its request header (up to kClientWaitMs before it: a loaded machine may take a while to run
// the client) or it closes.
template <typename Done>
void ReadWhile(int fd, std::string& received, Done done) {
  while (!done(received)) {
    pollfd p{fd, POLLIN, 0};
    const bool header = received.find("\r\n\r\n") != std::string::npos;
    if (::poll(&p, 1, header ? kQuietMs : static_cast<int>(kClientWaitMs)) != 1) return;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<size_t>(n));
  }
}

// Closes with a reset rather than a FIN, so that this end keeps no port waiting out the close.
void CloseWithoutWait(int fd) {
  const linger abortive{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  ::close(fd);
}

// One listening port for every peer of the process. A harness makes a peer per input, hundreds a
// second; a new port each time would leave each connection's closed port waiting out its close,
// and within a minute no port would be left to listen on.
struct SharedListener {
  SharedListener() {
    fd = Testing::ListenOnLoopback(0, 16, &port);
    FUZZ_CHECK(fd >= 0);
  }
  int fd = -1;
  uint16_t port = 0;
  // Only one peer may use the port at a time.
  std::atomic<bool> taken{false};
};

SharedListener& Listener() {
  static SharedListener listener;
  return listener;
}

// Accepts what waits on the listener and resets it, until `finished` is signalled; then resets
// what is left waiting.
void ResetNewcomers(int listenFd, int finished) {
  pollfd p[2] = {{listenFd, POLLIN, 0}, {finished, POLLIN, 0}};
  for (;;) {
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[0].revents & POLLIN) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) CloseWithoutWait(fd);
    }
    if (p[1].revents) break;
  }
  pollfd left{listenFd, POLLIN, 0};
  while (::poll(&left, 1, 0) == 1) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) break;
    CloseWithoutWait(fd);
  }
}

}  // namespace

ReplyingPeer::ReplyingPeer(std::string reply, std::optional<size_t> bytesAfterHeader) {
  SharedListener& listener = Listener();
  FUZZ_CHECK(!listener.taken.exchange(true));
  m_listenFd = listener.fd;
  m_finished = ::eventfd(0, EFD_CLOEXEC);
  FUZZ_CHECK(m_finished >= 0);
  m_port = listener.port;
  m_thread = std::thread([this, reply = std::move(reply), bytesAfterHeader] {
    pollfd p{m_listenFd, POLLIN, 0};
    const int fd =
        ::poll(&p, 1, kConnectWaitMs) == 1 ? ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (fd >= 0) {
      WriteAll(fd, reply);
      if (bytesAfterHeader) {
        ReadWhile(fd, m_received, [&](const std::string& received) {
          const size_t header = received.find("\r\n\r\n");
          return header != std::string::npos && received.size() >= header + 4 + *bytesAfterHeader;
        });
        ::shutdown(fd, SHUT_WR);
      }
      m_received += ReadToEnd(fd, kClientWaitMs);
      CloseWithoutWait(fd);
    }
    // Further connections (a redirect to the same address, a stop request) are reset at once.
    ResetNewcomers(m_listenFd, m_finished);
  });
}

ReplyingPeer::~ReplyingPeer() {
  Finish();
  ::close(m_finished);
  Listener().taken.store(false);
}

std::string ReplyingPeer::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string ReplyingPeer::Finish() {
  if (m_thread.joinable()) {
    const uint64_t one = 1;
    FUZZ_CHECK(::write(m_finished, &one, sizeof one) == sizeof one);
    m_thread.join();
  }
  return m_received;
}

void KeepHttpOnLoopback() {
  // Port 9 (discard) has no listener on a test machine: the connection is refused.
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    ::setenv(name, "http://127.0.0.1:9", 1);
  for (const char* name : {"no_proxy", "NO_PROXY"}) ::setenv(name, "127.0.0.1", 1);
}

std::string HttpAnswer(int status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + headers + "\r\n" + body;
}

std::string SizedHttpAnswer(int status, const std::string& body) {
  return HttpAnswer(status, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

int HttpStatus(std::string_view answer) {
  while (answer.substr(0, 5) == "HTTP/") {
    const size_t space = answer.find(' ');
    if (space == std::string_view::npos || answer.size() < space + 4) return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
      if (answer[i] < '0' || answer[i] > '9') return 0;
      status = status * 10 + (answer[i] - '0');
    }
    if (status < 100 || status > 199) return status;
    // An interim answer ("100 Continue") is passed over: the client reads the one after its head.
    const size_t crlf = answer.find("\n\r\n"), lf = answer.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return status;
    answer.remove_prefix(crlf < lf ? crlf + 3 : lf + 2);
  }
  return 0;
}

}  // namespace Testing
