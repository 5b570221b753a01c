#include "tests/fakes/http/FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {
namespace {

constexpr uint32_t kReadTimeoutMs = 5000;

bool SendAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FakeHttpServer::FakeHttpServer(uint16_t port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int reuse = 1;
  if (listener_ >= 0) setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() {
  stop_.Set();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) close(listener_);
}

std::string FakeHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeHttpServer::Serve(const std::string& path, FakeHttpResponse response) {
  std::lock_guard<std::mutex> hold(lock_);
  routes_[path] = std::move(response);
}

void FakeHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  handler_ = std::move(handler);
}

FakeHttpResponse FakeHttpServer::Route(const std::string& path) {
  Handler handler;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = routes_.find(path);
    if (it != routes_.end()) return it->second;
    handler = handler_;
  }
  if (handler) return handler(path);
  return FakeHttpResponse::Body(404, "not found");
}

void FakeHttpServer::AcceptLoop() {
  while (platform::WaitFd(listener_, POLLIN, {&stop_}, platform::kInfinite) == 1) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] {
      Handle(fd);
      close(fd);
    });
  }
}

void FakeHttpServer::Handle(int fd) {
  std::string request;
  char buffer[1024];
  while (request.find("\r\n\r\n") == std::string::npos) {
    if (platform::WaitFd(fd, POLLIN, {&stop_}, kReadTimeoutMs) != 1) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<size_t>(n));
  }
  ++requests_;
  // "GET /path HTTP/1.1"
  const size_t start = request.find(' ') + 1;
  const std::string path = request.substr(start, request.find(' ', start) - start);
  const FakeHttpResponse response = Route(path);
  if (response.stall) {
    stop_.Wait();
    return;
  }
  std::string head = "HTTP/1.0 " + std::to_string(response.status) + " Fake\r\n";
  if (response.sendLength)
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
  head += "Connection: close\r\n\r\n";
  SendAll(fd, head) && SendAll(fd, response.body);
}

}  // namespace fakes
