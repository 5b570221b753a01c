#include "tests/fuzz/ReplyingPeer.h"

#include <poll.h>
#include <sys/socket.h>

#include "tests/fuzz/FuzzSupport.h"

namespace fuzz {

namespace {

using namespace ZPRKernel::testing_support;

// A client that neither sends nor closes is given up after this long.
constexpr uint32_t kClientWaitMs = 2000;
// A client quiet this long before its last write is waiting for more reply.
constexpr int kQuietMs = 10;

// Reads what the client sends until `done` holds for it, the client is quiet for kQuietMs or
// it closes.
template <typename Done>
void ReadWhile(int fd, std::string& received, Done done) {
  while (!done(received)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kQuietMs) != 1) return;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

ReplyingPeer::ReplyingPeer(std::string reply, std::optional<size_t> bytesAfterHeader) {
  m_peer = RawPeer::Listen([this, reply = std::move(reply), bytesAfterHeader](int fd) {
    WriteAll(fd, reply);
    if (bytesAfterHeader) {
      ReadWhile(fd, m_received, [&](const std::string& received) {
        const size_t header = received.find("\r\n\r\n");
        return header != std::string::npos && received.size() >= header + 4 + *bytesAfterHeader;
      });
      ::shutdown(fd, SHUT_WR);
    }
    m_received += ReadToEnd(fd, kClientWaitMs);
  });
  FUZZ_CHECK(m_peer != nullptr);
}

ReplyingPeer::~ReplyingPeer() { Finish(); }

std::string ReplyingPeer::Address() const { return "127.0.0.1:" + std::to_string(m_peer->Port()); }

uint16_t ReplyingPeer::Port() const { return m_peer->Port(); }

std::string ReplyingPeer::Finish() {
  m_peer->Join();
  return m_received;
}

}  // namespace fuzz
