#pragma once
// A plain blocking loopback client for tests of the HTTP fakes: it sends exactly the bytes a
// test gives, however malformed, and reads the answer as it comes, so that a test sees what a
// client of any kind would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace Fakes::Testing {

// How long ReadAnswer waits for an answer.
inline constexpr int kAnswerWaitMs = 10000;

// A blocking loopback client connection to port, from 127.0.0.<from> (0: the system's choice,
// 127.0.0.1), so that tests can stand for many peer addresses: -1 when it could not be made.
// With `receiveBuffer` (bytes) its receive buffer is that small, so that an answer the client
// does not read stops at once.
inline int Connect(uint16_t port, uint8_t from = 0, int receiveBuffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (from != 0) {
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + from);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
  }
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client that will read little of its answer: see Connect.
inline constexpr int kSmallReceiveBuffer = 4096;
inline int ConnectNotReading(uint16_t port, uint8_t from) { return Connect(port, from, kSmallReceiveBuffer); }

// The last byte of the i-th of many peer addresses, 127.0.0.2 to 127.0.0.254 over and over.
inline uint8_t PeerAddress(size_t i) { return static_cast<uint8_t>(2 + i % 253); }

inline bool SendText(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = send(fd, bytes + done, length - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

inline bool SendText(int fd, const std::string& text) { return SendText(fd, text.data(), text.size()); }

// The server's answer: its head and as many body bytes as its Content-Length says, or, without
// one, everything until the server closes (a reset ends it too); within waitMs.
inline std::string ReadAnswer(int fd, int waitMs = kAnswerWaitMs) {
  std::string answer;
  char buffer[64 * 1024];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < end) {
    const size_t headEnd = answer.find("\r\n\r\n");
    const size_t length = answer.find("\r\nContent-Length: ");
    if (headEnd != std::string::npos && length != std::string::npos && length < headEnd &&
        answer.size() >= headEnd + 4 + std::strtoul(answer.c_str() + length + 18, nullptr, 10))
      return answer;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) != 1) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return answer;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer + "<no answer and no close>";
}

// Sends request on a new connection and returns the answer.
inline std::string Exchange(uint16_t port, const std::string& request, uint8_t from = 0) {
  const int fd = Connect(port, from);
  if (fd < 0) return "<no connection>";
  const std::string answer = SendText(fd, request) ? ReadAnswer(fd) : "<not sent>";
  close(fd);
  return answer;
}

inline std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.0\r\nHost: here\r\n\r\n";
}

// The head of a POST of `length` body bytes.
inline std::string PostHead(const std::string& target, unsigned long long length) {
  return "POST " + target + " HTTP/1.0\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

inline bool IsStatus(const std::string& answer, int status) {
  return answer.rfind("HTTP/1.0 " + std::to_string(status) + " ", 0) == 0;
}

// The body of an answer read whole.
inline std::string BodyOf(const std::string& answer) {
  const size_t headEnd = answer.find("\r\n\r\n");
  return headEnd == std::string::npos ? std::string() : answer.substr(headEnd + 4);
}

// How many of the connections the server has answered or ended so far: a connection it still
// holds has nothing to read.
inline size_t CountEnded(const std::vector<int>& connections) {
  size_t ended = 0;
  for (int fd : connections) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 1) ++ended;
  }
  return ended;
}

// Closes the connections and tells how many of them the server had already answered or ended.
inline size_t CloseCountingEnded(const std::vector<int>& connections) {
  const size_t ended = CountEnded(connections);
  for (int fd : connections) close(fd);
  return ended;
}

}  // namespace Fakes::Testing
