#include "tests/fakes/http/FakeHttpServer.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/core/Clock.h"

namespace Fakes {
namespace {

// Bodies go out in pieces of at most this, each within the connection's send limit, so a client
// that stops reading is let go within that limit however long the body.
constexpr size_t kSendPiece = 64 * 1024;
constexpr size_t kReceivePiece = 32 * 1024;
// After refusing a request the server reads what the client still sends, up to these, before it
// closes: closing with unread bytes would reset the connection and could lose the refusal.
constexpr uint32_t kRefusalDrainMs = 1000;
constexpr size_t kRefusalDrainBytes = size_t{1} << 20;

constexpr char kHeadTooLarge[] =
    "HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kRequestTooSlow[] =
    "HTTP/1.0 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kBodyTooLarge[] =
    "HTTP/1.0 413 Content Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kLengthRequired[] =
    "HTTP/1.0 411 Length Required\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kBadRequest[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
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

// A short answer (a refusal), sent within the server's wait for a client: also to a client that
// has closed its sending side.
bool SendShort(ZPRKernel::TcpSocket& connection, const platform::Event* stop, const char* bytes, size_t length,
               uint32_t readTimeoutMs) {
  return Fakes::SendAnswer(connection, bytes, length, stop, readTimeoutMs, platform::NowMs(), readTimeoutMs);
}

// Sends a refusal and reads what the client still sends for a while, so that the close does not
// reset the connection before the client has read the refusal.
void Refuse(ZPRKernel::TcpSocket& connection, const platform::Event* stop, const char* refusal, size_t length,
            uint32_t readTimeoutMs) {
  if (SendShort(connection, stop, refusal, length, readTimeoutMs)) Drain(connection, stop);
}

// What ReceiveWithin answers once its time is spent, and once the client has sent nothing for a
// whole read's wait.
constexpr int kLate = std::numeric_limits<int>::min();
constexpr int kQuiet = std::numeric_limits<int>::min() + 1;

// Reads what the client sends within what is left of `deadlineMs` from `startMs`, each read
// waiting at most `readTimeoutMs`: the bytes read, 0 or a failed read's result, kLate or kQuiet.
int ReceiveWithin(ZPRKernel::TcpSocket& connection, char* buffer, size_t size, const platform::Event* stop,
                  uint64_t startMs, uint32_t deadlineMs, uint32_t readTimeoutMs) {
  const uint64_t spent = platform::NowMs() - startMs;
  if (spent >= deadlineMs) return kLate;
  const uint32_t left = static_cast<uint32_t>(deadlineMs - spent);
  connection.SetReceiveLimit(std::min(readTimeoutMs, left));
  const int n = connection.ReceiveSome(buffer, size, stop);
  if (n != ZPRKernel::TcpSocket::kReceiveLimitElapsed) return n;
  return left <= readTimeoutMs ? kLate : kQuiet;
}

// Answers a client that is late with its request (408): one still sending has what it sends
// read for a while, so that the close does not reset the connection under the answer; one that
// has gone quiet has nothing unread and is let go at once, when its wait ends.
void RefuseLate(ZPRKernel::TcpSocket& connection, const platform::Event* stop, int late, uint32_t readTimeoutMs) {
  if (late == kQuiet)
    SendShort(connection, stop, kRequestTooSlow, sizeof kRequestTooSlow - 1, readTimeoutMs);
  else
    Refuse(connection, stop, kRequestTooSlow, sizeof kRequestTooSlow - 1, readTimeoutMs);
}

// Reads and drops up to `length` more body bytes within the body's deadline, so that a client
// that writes its whole body before it reads finds the refusal sent ahead of them, and the close
// after does not reset the connection. Ends early when the client closes or goes quiet.
void DrainBody(ZPRKernel::TcpSocket& connection, const platform::Event* stop, unsigned long long length,
               uint64_t startMs, uint32_t deadlineMs, uint32_t readTimeoutMs) {
  char buffer[4096];
  while (length > 0) {
    const int n = ReceiveWithin(connection, buffer, sizeof buffer, stop, startMs, deadlineMs, readTimeoutMs);
    if (n <= 0) return;  // kLate and kQuiet too
    length -= std::min<unsigned long long>(length, static_cast<unsigned long long>(n));
  }
}

// A Content-Length value: one or more digits and nothing else. False for anything else.
bool ParseLength(const std::string& text, unsigned long long& length) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  length = std::strtoull(text.c_str(), nullptr, 10);
  // A length no integer holds is as much over the bound as any.
  if (errno == ERANGE) length = std::numeric_limits<unsigned long long>::max();
  return true;
}

// Bytes a kept request holds, roughly.
size_t SizeOf(const FakeHttpRequest& request) {
  size_t size = request.method.size() + request.target.size() + request.path.size() + request.query.size() +
                request.body.size();
  for (const auto& [name, value] : request.headers) size += name.size() + value.size();
  return size;
}

// A character a header name or method may hold (a token's).
bool IsTokenChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c != '\0' && IsTokenChar(c); });
}

// Bytes a header value or request target may hold: none of the control characters (tab aside,
// in values) and not DEL. Bytes past ASCII pass: they are the same bytes to every reader.
bool IsFieldText(std::string_view text, bool tabs) {
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && !(tabs && u == '\t')) || u == 0x7F) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Methods whose request carries a body: one without a length is refused, never read up to the
// close or taken as empty (what follows it would be the next request's bytes).
bool CarriesBody(const std::string& method) { return method == "POST" || method == "PUT"; }

}  // namespace

int ReadRequestHead(std::string_view head, FakeHttpRequest& request, unsigned long long& bodyLength) {
  request = FakeHttpRequest();
  bodyLength = 0;
  // Every line ends with CR LF; a CR or LF anywhere else is a line end that another reader could
  // take where this one does not.
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < head.size();) {
    const size_t end = head.find_first_of("\r\n", at);
    if (end == std::string_view::npos || head[end] != '\r' || end + 1 >= head.size() || head[end + 1] != '\n')
      return kRefusedBadRequest;
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() < 2 || !lines.back().empty()) return kRefusedBadRequest;
  lines.pop_back();
  if (lines.size() - 1 > FakeHttpServer::kMaxHeaderLines) return kRefusedHeadTooLarge;
  // METHOD SP target SP HTTP/d.d
  const std::string_view first = lines[0];
  const size_t space1 = first.find(' ');
  const size_t space2 = space1 == std::string_view::npos ? space1 : first.find(' ', space1 + 1);
  if (space2 == std::string_view::npos) return kRefusedBadRequest;
  const std::string_view method = first.substr(0, space1), target = first.substr(space1 + 1, space2 - space1 - 1),
                         version = first.substr(space2 + 1);
  if (!IsToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      !IsFieldText(target, false) || version.size() != 8 || version.substr(0, 5) != "HTTP/" ||
      !std::isdigit(static_cast<unsigned char>(version[5])) || version[6] != '.' ||
      !std::isdigit(static_cast<unsigned char>(version[7])))
    return kRefusedBadRequest;
  request.method = std::string(method);
  request.target = std::string(target);
  std::string path = request.target;
  if (path.compare(0, 7, "http://") == 0) {
    const size_t slash = path.find('/', 7);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  const size_t question = path.find('?');
  request.path = path.substr(0, question);
  if (question != std::string::npos) request.query = path.substr(question + 1);
  // Name:value, the name a token right up to the colon: a line that begins with a blank (a
  // folded continuation), a blank before the colon, a line without one or a control character
  // in a name or value is read differently by different servers.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return kRefusedBadRequest;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (!IsFieldText(value, true)) return kRefusedBadRequest;
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // A body's length given two ways, or given by a header that came empty or twice differently,
  // could be read by another server (a proxy on the way) as another length than this one.
  const std::string* lengthText = nullptr;
  bool coded = false;
  for (const auto& [name, value] : request.headers) {
    if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
      if (value.empty()) return kRefusedBadRequest;
      coded = true;
    } else if (strcasecmp(name.c_str(), "Content-Length") == 0) {
      if (value.empty() || (lengthText != nullptr && value != *lengthText)) return kRefusedBadRequest;
      lengthText = &value;
    }
  }
  if (coded && lengthText != nullptr) return kRefusedBadRequest;
  // Bodies are read by their length alone: one sent in a transfer coding would be taken for no
  // body at all, and answered as if it had been.
  if (coded) return kRefusedLengthRequired;
  if (lengthText == nullptr) return CarriesBody(request.method) ? kRefusedLengthRequired : kHeadAccepted;
  if (!ParseLength(*lengthText, bodyLength)) return kRefusedBadRequest;
  return kHeadAccepted;
}

std::string FakeHttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return "";
}

FakeHttpServer::FakeHttpServer(uint16_t port)
    : server_(
          [this](ZPRKernel::TcpSocket& connection, const platform::Event* stop) { Handle(connection, stop); },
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

void FakeHttpServer::KeepRequests(size_t requests, size_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  keptRequests_ = requests;
  keptBytes_ = bytes;
  DropBeyondBounds();
}

size_t FakeHttpServer::KeptBytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return receivedBytes_;
}

void FakeHttpServer::SetWatcher(Watcher watcher) {
  std::lock_guard<std::mutex> hold(lock_);
  watcher_ = std::move(watcher);
}

void FakeHttpServer::DropBeyondBounds() {
  while (!received_.empty() && (received_.size() > keptRequests_ || receivedBytes_ > keptBytes_)) {
    receivedBytes_ -= SizeOf(received_.front());
    received_.pop_front();
  }
}

void FakeHttpServer::SetHandler(TargetHandler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  fallback_ = std::move(handler);
}

FakeHttpResponse FakeHttpServer::Route(FakeHttpRequest& request) {
  Handler handler;
  TargetHandler fallback;
  Watcher watcher;
  {
    std::lock_guard<std::mutex> hold(lock_);
    request.number = ++completed_;
    // Copied only when kept: a program that keeps none copies no request.
    const size_t size = SizeOf(request);
    if (keptRequests_ > 0 && size <= keptBytes_) {
      received_.push_back(request);
      receivedBytes_ += size;
      DropBeyondBounds();
    }
    auto it = routes_.find(request.path);
    if (it != routes_.end()) handler = it->second;
    fallback = fallback_;
    watcher = watcher_;
  }
  if (watcher) watcher(request);
  if (handler) return handler(request);
  if (fallback) return fallback(request.target);
  return FakeHttpResponse::Body(404, "not found");
}

bool FakeHttpServer::WaitForRelease() {
  return platform::WaitAny({&stop_, &release_}, platform::kInfinite) == 1;
}

void FakeHttpServer::Handle(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
  std::string received;
  // Bodies of many megabytes come in pieces this large: few calls, and a small part of the
  // thread's stack.
  char buffer[kReceivePiece];
  size_t headEnd;
  size_t searchFrom = 0;
  const uint64_t headStart = platform::NowMs();
  const uint32_t readTimeoutMs = readTimeoutMs_.load();
  while ((headEnd = received.find("\r\n\r\n", searchFrom)) == std::string::npos) {
    if (received.size() >= kMaxRequestHead) break;
    // The blank line may straddle two reads: look again from its first possible byte.
    searchFrom = received.size() < 3 ? 0 : received.size() - 3;
    // Read before every wait, so that a changed deadline reaches heads already being read.
    const int n = ReceiveWithin(connection, buffer, sizeof buffer, stop, headStart, headDeadlineMs_.load(),
                                readTimeoutMs);
    if (n == kLate || n == kQuiet) {
      RefuseLate(connection, stop, n, readTimeoutMs);
      return;
    }
    if (n <= 0) return;
    received.append(buffer, static_cast<size_t>(n));
  }
  if (headEnd == std::string::npos || headEnd + 4 > kMaxRequestHead) {
    Refuse(connection, stop, kHeadTooLarge, sizeof kHeadTooLarge - 1, readTimeoutMs);
    return;
  }
  ++requests_;
  FakeHttpRequest request;
  unsigned long long bodyLength = 0;
  const int verdict = ReadRequestHead(std::string_view(received).substr(0, headEnd + 4), request, bodyLength);
  // What came after the head up to the body's length is the body's start; bytes past the length
  // are not this request's and are not kept.
  if (verdict == kHeadAccepted)
    request.body = received.substr(headEnd + 4, static_cast<size_t>(std::min<unsigned long long>(
                                                    bodyLength, kMaxRequestBody + 1)));
  received = std::string();
  const uint64_t bodyStart = platform::NowMs();
  const uint32_t bodyDeadlineMs = bodyDeadlineMs_.load();
  // A refusal of the body goes out at once; the body is then read and dropped (up to `length`,
  // within the body's deadline), so that a client that writes all of it before it reads still
  // finds the refusal.
  const auto refuseBody = [&](const char* refusal, size_t refusalLength, unsigned long long length) {
    if (SendShort(connection, stop, refusal, refusalLength, readTimeoutMs))
      DrainBody(connection, stop, length, bodyStart, bodyDeadlineMs, readTimeoutMs);
  };
  constexpr unsigned long long kUntilQuiet = std::numeric_limits<unsigned long long>::max();
  switch (verdict) {
    case kHeadAccepted:
      break;
    case kRefusedLengthRequired:
      refuseBody(kLengthRequired, sizeof kLengthRequired - 1, kUntilQuiet);
      return;
    case kRefusedHeadTooLarge:
      refuseBody(kHeadTooLarge, sizeof kHeadTooLarge - 1, kUntilQuiet);
      return;
    default:
      refuseBody(kBadRequest, sizeof kBadRequest - 1, kUntilQuiet);
      return;
  }
  // A length beyond the bound is refused before any of the body is kept: the fakes never hold
  // more than kMaxRequestBody for one request.
  if (bodyLength > kMaxRequestBody) {
    refuseBody(kBodyTooLarge, sizeof kBodyTooLarge - 1,
               bodyLength - std::min<unsigned long long>(bodyLength, request.body.size()));
    return;
  }
  // What the body holds counts against the bodies in flight from the moment it is kept.
  const std::string address = connection.GetPeerName() != nullptr ? connection.GetPeerName() : "";
  BodyRoom room(*this, address);
  if (!room.Hold(request.body.capacity())) {
    refuseBody(kBusy, sizeof kBusy - 1, bodyLength - std::min<unsigned long long>(bodyLength, request.body.size()));
    return;
  }
  while (request.body.size() < bodyLength) {
    const int n =
        ReceiveWithin(connection, buffer, sizeof buffer, stop, bodyStart, bodyDeadlineMs, readTimeoutMs);
    if (n == kLate || n == kQuiet) {
      RefuseLate(connection, stop, n, readTimeoutMs);
      return;
    }
    if (n <= 0) return;
    // The body's room grows with what has arrived (doubling, up to the length announced): a
    // client that announces a long body and sends little holds little.
    const size_t needed = request.body.size() + static_cast<size_t>(n);
    if (needed > request.body.capacity()) {
      const size_t grown = std::min<size_t>(bodyLength, std::max(needed, 2 * request.body.capacity()));
      if (!room.Hold(grown)) {
        refuseBody(kBusy, sizeof kBusy - 1, bodyLength - std::min<unsigned long long>(bodyLength, needed));
        return;
      }
      // Grown into a string of its own: reserve on one that has room already may round it up (to
      // twice what it had), past what the room counts.
      std::string grownBody;
      grownBody.reserve(grown);
      grownBody.append(request.body);
      request.body.swap(grownBody);
    }
    request.body.append(buffer, static_cast<size_t>(std::min<unsigned long long>(n, bodyLength - request.body.size())));
  }
  const FakeHttpResponse response = Route(request);
  // The request's bytes are not needed while the answer goes out.
  request = FakeHttpRequest();
  room.Release();
  if (response.stall && !WaitForRelease()) return;
  const std::string& body = response.Bytes();
  std::string head = "HTTP/1.0 " + std::to_string(response.status) + " Fake\r\n";
  if (response.sendLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!response.location.empty()) head += "Location: " + response.location + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  const uint64_t answerStart = platform::NowMs();
  if (Fakes::SendAnswer(connection, head.data(), head.size(), stop, readTimeoutMs, answerStart,
                        answerDeadlineMs_.load()))
    SendBody(connection, stop, response, answerStart);
}

FakeHttpServer::BodyRoom::~BodyRoom() { Release(); }

bool FakeHttpServer::BodyRoom::Hold(size_t bytes) {
  if (bytes <= held_) return true;
  const size_t more = bytes - held_;
  std::lock_guard<std::mutex> hold(server_.bodiesLock_);
  size_t& fromThere = server_.bodyBytesPerAddress_[address_];
  if (server_.bodyBytes_ + more > server_.maxBodyBytes_ || fromThere + more > server_.maxBodyBytes_ / 2) {
    if (fromThere == 0) server_.bodyBytesPerAddress_.erase(address_);
    return false;
  }
  server_.bodyBytes_ += more;
  fromThere += more;
  held_ = bytes;
  return true;
}

void FakeHttpServer::BodyRoom::Release() {
  if (held_ == 0) return;
  std::lock_guard<std::mutex> hold(server_.bodiesLock_);
  server_.bodyBytes_ -= held_;
  const auto fromThere = server_.bodyBytesPerAddress_.find(address_);
  if ((fromThere->second -= held_) == 0) server_.bodyBytesPerAddress_.erase(fromThere);
  held_ = 0;
}

size_t FakeHttpServer::BodyBytesInFlight() const {
  std::lock_guard<std::mutex> hold(bodiesLock_);
  return bodyBytes_;
}

bool FakeHttpServer::SendBody(ZPRKernel::TcpSocket& connection, const platform::Event* stop,
                              const FakeHttpResponse& response, uint64_t answerStart) {
  const std::string& body = response.Bytes();
  const size_t piece = response.trickleBytes > 0 ? response.trickleBytes : kSendPiece;
  size_t sent = 0;
  while (sent < body.size()) {
    if (sent >= response.closeAfter) return false;
    if (sent >= response.stallAfter && !WaitForRelease()) return false;
    // Pieces end at the next stall or close point.
    size_t n = std::min(piece, body.size() - sent);
    for (const size_t boundary : {response.closeAfter, response.stallAfter})
      if (boundary > sent) n = std::min(n, boundary - sent);
    if (!Fakes::SendAnswer(connection, body.data() + sent, n, stop, readTimeoutMs_.load(), answerStart,
                           answerDeadlineMs_.load()))
      return false;
    sent += n;
    if (response.trickleDelayMs > 0 && sent < body.size() && stop_.Wait(response.trickleDelayMs))
      return false;
  }
  return true;
}

}  // namespace Fakes
