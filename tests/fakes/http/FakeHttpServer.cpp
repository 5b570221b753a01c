#include "tests/fakes/http/FakeHttpServer.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/core/Clock.h"

namespace Fakes {
namespace {

// How long a client may leave the server waiting for the next bytes of its request.
constexpr uint32_t kReadTimeoutMs = 5000;
// Bodies go out in pieces of at most this, each within the connection's send limit, so a client
// that stops reading is let go within that limit however long the body.
constexpr size_t kSendPiece = 64 * 1024;
// After refusing a request the server reads what the client still sends, up to these, before it
// closes: closing with unread bytes would reset the connection and could lose the refusal.
constexpr uint32_t kRefusalDrainMs = 1000;
constexpr size_t kRefusalDrainBytes = size_t{1} << 20;

constexpr char kHeadTooLarge[] =
    "HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kRequestTooSlow[] = "HTTP/1.0 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kBodyTooLarge[] =
    "HTTP/1.0 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kBusy[] = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";


// Reads and drops what the client sends until it closes, or the drain's time or bytes are spent.
void Drain(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
  const uint64_t start = platform::NowMs();
  char buffer[4096];
  for (size_t drained = 0; drained < kRefusalDrainBytes;) {
    const uint64_t spent = platform::NowMs() - start;
    if (spent >= kRefusalDrainMs) return;
    connection.SetReceiveLimit(static_cast<uint32_t>(kRefusalDrainMs - spent));
    const int n = connection.ReceiveSome(buffer, sizeof buffer, stop);
    if (n <= 0) return;
    drained += static_cast<size_t>(n);
  }
}

// Sends a refusal and reads what the client still sends for a while, so that the close does not
// reset the connection before the client has read the refusal.
void Refuse(ZPRKernel::TcpSocket& connection, const platform::Event* stop, const char* refusal, size_t length) {
  if (Fakes::SendAll(connection, refusal, length, stop)) Drain(connection, stop);
}

// What ReceiveWithin answers once its time is spent.
constexpr int kLate = std::numeric_limits<int>::min();

// Reads what the client sends within what is left of `deadlineMs` from `startMs`, each read
// waiting at most kReadTimeoutMs: the bytes read, 0 or a failed read's result, or kLate.
int ReceiveWithin(ZPRKernel::TcpSocket& connection, char* buffer, size_t size, const platform::Event* stop,
                  uint64_t startMs, uint32_t deadlineMs) {
  const uint64_t spent = platform::NowMs() - startMs;
  if (spent >= deadlineMs) return kLate;
  connection.SetReceiveLimit(std::min<uint32_t>(kReadTimeoutMs, static_cast<uint32_t>(deadlineMs - spent)));
  const int n = connection.ReceiveSome(buffer, size, stop);
  connection.SetReceiveLimit(kReadTimeoutMs);
  if (n == ZPRKernel::TcpSocket::kReceiveLimitElapsed && platform::NowMs() - startMs >= deadlineMs) return kLate;
  return n;
}

// Bytes a kept request holds, roughly.
size_t SizeOf(const FakeHttpRequest& request) {
  size_t size = request.method.size() + request.target.size() + request.path.size() + request.query.size() +
                request.body.size();
  for (const auto& [name, value] : request.headers) size += name.size() + value.size();
  return size;
}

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

FakeHttpServer::FakeHttpServer(uint16_t port)
    : server_([this](ZPRKernel::TcpSocket& connection, const platform::Event* stop) { Handle(connection, stop); },
              kReadTimeoutMs, port, kBusy) {}

FakeHttpServer::~FakeHttpServer() {
  stop_.Set();
  server_.Stop();
}

std::string FakeHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + path;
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
  return std::vector<FakeHttpRequest>(received_.begin(), received_.end());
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
    received_.back().number = ++completed_;
    receivedBytes_ += SizeOf(request);
    while (received_.size() > 1 && (received_.size() > kKeptRequests || receivedBytes_ > kKeptBytes)) {
      receivedBytes_ -= SizeOf(received_.front());
      received_.pop_front();
    }
    auto it = routes_.find(request.path);
    if (it != routes_.end()) handler = it->second;
    fallback = fallback_;
  }
  if (handler) return handler(request);
  if (fallback) return fallback(request.target);
  return FakeHttpResponse::Body(404, "not found");
}

bool FakeHttpServer::WaitForRelease() {
  return platform::WaitAny({&stop_, &release_}, platform::kInfinite) == 1;
}

void FakeHttpServer::Handle(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
  std::string received;
  char buffer[4096];
  size_t headEnd;
  size_t searchFrom = 0;
  const uint64_t headStart = platform::NowMs();
  const uint32_t headDeadlineMs = headDeadlineMs_.load();
  while ((headEnd = received.find("\r\n\r\n", searchFrom)) == std::string::npos) {
    if (received.size() >= kMaxRequestHead) break;
    // The blank line may straddle two reads: look again from its first possible byte.
    searchFrom = received.size() < 3 ? 0 : received.size() - 3;
    const int n = ReceiveWithin(connection, buffer, sizeof buffer, stop, headStart, headDeadlineMs);
    if (n == kLate) {
      Refuse(connection, stop, kRequestTooSlow, sizeof kRequestTooSlow - 1);
      return;
    }
    if (n <= 0) return;
    received.append(buffer, static_cast<size_t>(n));
  }
  connection.SetReceiveLimit(kReadTimeoutMs);
  if (headEnd == std::string::npos || headEnd + 4 > kMaxRequestHead) {
    Refuse(connection, stop, kHeadTooLarge, sizeof kHeadTooLarge - 1);
    return;
  }
  ++requests_;
  FakeHttpRequest request = ParseHead(received.substr(0, headEnd + 2));
  request.body = received.substr(headEnd + 4);
  received = std::string();
  // A length beyond the bound (or beyond what strtoull can tell) is refused before any of the
  // body is kept: the fakes never hold more than kMaxRequestBody for one request.
  const unsigned long long bodyLength = std::strtoull(request.Header("Content-Length").c_str(), nullptr, 10);
  if (bodyLength > kMaxRequestBody) {
    Refuse(connection, stop, kBodyTooLarge, sizeof kBodyTooLarge - 1);
    return;
  }
  request.body.reserve(static_cast<size_t>(bodyLength));
  const uint64_t bodyStart = platform::NowMs();
  const uint32_t bodyDeadlineMs = bodyDeadlineMs_.load();
  while (request.body.size() < bodyLength) {
    const int n = ReceiveWithin(connection, buffer, sizeof buffer, stop, bodyStart, bodyDeadlineMs);
    if (n == kLate) {
      Refuse(connection, stop, kRequestTooSlow, sizeof kRequestTooSlow - 1);
      return;
    }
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
  if (Fakes::SendAll(connection, head, stop)) SendBody(connection, stop, response);
}

bool FakeHttpServer::SendBody(ZPRKernel::TcpSocket& connection, const platform::Event* stop,
                              const FakeHttpResponse& response) {
  const std::string& body = response.body;
  const size_t piece = response.trickleBytes > 0 ? response.trickleBytes : kSendPiece;
  size_t sent = 0;
  while (sent < body.size()) {
    if (sent >= response.closeAfter) return false;
    if (sent >= response.stallAfter && !WaitForRelease()) return false;
    // Pieces end at the next stall or close point.
    size_t n = std::min(piece, body.size() - sent);
    for (const size_t boundary : {response.closeAfter, response.stallAfter})
      if (boundary > sent) n = std::min(n, boundary - sent);
    if (!Fakes::SendAll(connection, body.data() + sent, n, stop)) return false;
    sent += n;
    if (response.trickleDelayMs > 0 && sent < body.size() && stop_.Wait(response.trickleDelayMs))
      return false;
  }
  return true;
}

}  // namespace Fakes
