#pragma once
// A small HTTP/1.0 server on 127.0.0.1 and an ephemeral port, for tests of downloading and
// uploading code. Each path answers with a scripted reply: status, extra headers and body, sent
// at once or trickled in pieces, stalled (nothing more until the server stops or the test
// releases the stall) or cut off by closing the connection. A path may also be answered by a
// function of the request. Requests are read with their body (by Content-Length) and kept, so
// tests can look at methods, headers, queries and uploaded bytes. Paths without an answer of their own go to
// the fallback handler when one is set (fakes whose answers depend on the query), else 404.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sync/Event.h"

namespace fakes {

inline constexpr size_t kNoLimit = static_cast<size_t>(-1);

struct FakeHttpResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
  bool sendLength = true;  // send Content-Length (else the body ends at close)
  std::string location;    // a Location header, for redirects
  // Stalls before the reply when set; see stallAfter for a stall inside the body.
  bool stall = false;
  // Sends this many body bytes, then stalls until the server stops or ReleaseStalls.
  size_t stallAfter = kNoLimit;
  // Sends this many body bytes, then closes the connection.
  size_t closeAfter = kNoLimit;
  // Sends the body in pieces of trickleBytes with trickleDelayMs between them (0: all at once).
  size_t trickleBytes = 0;
  uint32_t trickleDelayMs = 0;

  static FakeHttpResponse Body(int status, std::string body) {
    FakeHttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static FakeHttpResponse Unsized(std::string body) {
    FakeHttpResponse r = Body(200, std::move(body));
    r.sendLength = false;
    return r;
  }
  static FakeHttpResponse Redirect(std::string location) {
    FakeHttpResponse r;
    r.status = 302;
    r.location = std::move(location);
    return r;
  }
  static FakeHttpResponse Stall() {
    FakeHttpResponse r;
    r.stall = true;
    return r;
  }
  static FakeHttpResponse Trickle(std::string body, size_t pieceBytes, uint32_t delayMs) {
    FakeHttpResponse r = Body(200, std::move(body));
    r.trickleBytes = pieceBytes;
    r.trickleDelayMs = delayMs;
    return r;
  }
  FakeHttpResponse& WithHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// One request as the server read it.
struct FakeHttpRequest {
  std::string method;
  std::string target;  // as sent: "/path?query", or an absolute URL when sent to a proxy
  std::string path;    // the target's path, without query
  std::string query;   // after '?', still encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (letter case ignored), or "".
  std::string Header(const std::string& name) const;
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;

  // Listens on 127.0.0.1 and `port` (0: an ephemeral port); Running() tells whether it could.
  explicit FakeHttpServer(uint16_t port = 0);
  ~FakeHttpServer();  // stops and joins every thread
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  bool Running() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  // Answers requests for path (without query) with the reply, or with what the handler makes.
  void Serve(const std::string& path, FakeHttpResponse response);
  void ServeWith(const std::string& path, Handler handler);
  // Lets every stalled reply go on.
  void ReleaseStalls() { release_.Set(); }

  // Answers every request whose path has no answer of its own, by its target (path and
  // query); called on the connection's thread, so it must be safe to call from several threads.
  using TargetHandler = std::function<FakeHttpResponse(const std::string& target)>;
  void SetHandler(TargetHandler handler);

  // Requests received so far (counted when their head arrives).
  int Requests() const { return requests_.load(); }
  // Requests read completely (with their body), in arrival order.
  std::vector<FakeHttpRequest> Received() const;

 private:
  void AcceptLoop();
  void Handle(int fd);
  FakeHttpResponse Route(const FakeHttpRequest& request);
  bool SendBody(int fd, const FakeHttpResponse& response);
  // Waits for the server's stop or a release: false when the server stops.
  bool WaitForRelease();

  int listener_ = -1;
  uint16_t port_ = 0;
  platform::Event stop_;
  platform::Event release_;
  std::atomic<int> requests_{0};
  mutable std::mutex lock_;
  std::map<std::string, Handler> routes_;
  std::vector<FakeHttpRequest> received_;
  TargetHandler fallback_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace fakes
