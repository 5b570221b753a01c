#include "tests/fakes/http/FakeHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/LoopbackListener.h"

namespace fakes {
namespace {

constexpr uint32_t kReadTimeoutMs = 5000;
// Request bodies above this are not read (the fakes serve small test uploads).
constexpr size_t kMaxRequestBody = size_t{64} << 20;

bool SendAll(int fd, const char* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = send(fd, data + done, length - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const std::string& data) { return SendAll(fd, data.data(), data.size()); }

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Splits "METHOD target VERSION\r\nName: value\r\n...\r\n\r\n".
FakeHttpRequest ParseHead(const std::string& head) {
  FakeHttpRequest request;
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const size_t space1 = first.find(' ');
  const size_t space2 = first.find(' ', space1 + 1);
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  std::string path = request.target;
  if (path.compare(0, 7, "http://") == 0) {
    const size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  const size_t question = path.find('?');
  request.path = path.substr(0, question);
  if (question != std::string::npos) request.query = path.substr(question + 1);
  while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return request;
}

}  // namespace

std::string FakeHttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return "";
}

FakeHttpServer::FakeHttpServer(uint16_t port) {
  listener_ = zpr_testing::ListenOnLoopback(port, 16, &port_);
  if (listener_ < 0) return;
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
  ServeWith(path, [response](const FakeHttpRequest&) { return response; });
}

void FakeHttpServer::ServeWith(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  routes_[path] = std::move(handler);
}

std::vector<FakeHttpRequest> FakeHttpServer::Received() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_;
}

void FakeHttpServer::SetHandler(TargetHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  fallback_ = std::move(handler);
}

FakeHttpResponse FakeHttpServer::Route(const FakeHttpRequest& request) {
  Handler handler;
  TargetHandler fallback;
  {
    std::lock_guard<std::mutex> hold(lock_);
    received_.push_back(request);
    auto it = routes_.find(request.path);
    if (it != routes_.end()) handler = it->second;
    fallback = fallback_;
  }
  if (handler) return handler(request);
  if (fallback) return fallback(request.target);
  return FakeHttpResponse::Body(404, "not found");
}

void FakeHttpServer::AcceptLoop() {
  while (platform::WaitFd(listener_, POLLIN, {&stop_}, platform::kInfinite) == platform::kFdReady) {
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] {
      Handle(fd);
      close(fd);
    });
  }
}

bool FakeHttpServer::WaitForRelease() {
  return platform::WaitAny({&stop_, &release_}, platform::kInfinite) == 1;
}

void FakeHttpServer::Handle(int fd) {
  std::string received;
  char buffer[4096];
  size_t headEnd;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
    if (platform::WaitFd(fd, POLLIN, {&stop_}, kReadTimeoutMs) != platform::kFdReady) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<size_t>(n));
  }
  ++requests_;
  FakeHttpRequest request = ParseHead(received.substr(0, headEnd + 2));
  request.body = received.substr(headEnd + 4);
  const size_t bodyLength =
      std::min<size_t>(std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10), kMaxRequestBody);
  while (request.body.size() < bodyLength) {
    if (platform::WaitFd(fd, POLLIN, {&stop_}, kReadTimeoutMs) != platform::kFdReady) return;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.body.append(buffer, static_cast<size_t>(n));
  }
  const FakeHttpResponse response = Route(request);
  if (response.stall && !WaitForRelease()) return;
  std::string head = "HTTP/1.0 " + std::to_string(response.status) + " Fake\r\n";
  if (response.sendLength) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (SendAll(fd, head)) SendBody(fd, response);
}

bool FakeHttpServer::SendBody(int fd, const FakeHttpResponse& response) {
  const std::string& body = response.body;
  const size_t piece = response.trickleBytes > 0 ? response.trickleBytes : body.size();
  size_t sent = 0;
  while (sent < body.size()) {
    if (sent >= response.closeAfter) return false;
    if (sent >= response.stallAfter && !WaitForRelease()) return false;
    // Pieces end at the next stall or close point.
    size_t n = std::min(piece, body.size() - sent);
    for (const size_t boundary : {response.closeAfter, response.stallAfter})
      if (boundary > sent) n = std::min(n, boundary - sent);
    if (!SendAll(fd, body.data() + sent, n)) return false;
    sent += n;
    if (response.trickleDelayMs > 0 && sent < body.size() && stop_.Wait(response.trickleDelayMs))
      return false;
  }
  return true;
}

}  // namespace fakes
