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

namespace Fakes::Testing {

// How long ReadAnswer waits for an answer.
inline constexpr int kAnswerWaitMs = 10000;

// A blocking loopback client connection to port: -1 when it could not be made.
inline int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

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
inline std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = Connect(port);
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

// A loopback port that was free a moment ago, for a program that must be told its port.
inline uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace Fakes::Testing
