#pragma once
// A small HTTP/1.0 server on 127.0.0.1 and an ephemeral port. Each path answers with a fixed
// status and body; a path may also stall (send nothing until the server stops) so that callers'
// time-outs and stop events can be tested. Paths without a fixed answer go to the handler when
// one is set (fakes whose answers depend on the query), else answer 404.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/Event.h"

namespace fakes {

struct FakeHttpResponse {
  int status = 200;
  std::string body;
  bool stall = false;      // never answer
  bool sendLength = true;  // send Content-Length (else the body ends at close)
  std::string location;    // a Location header, for redirects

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
};

class FakeHttpServer {
 public:
  // Listens on 127.0.0.1 and `port` (0: an ephemeral port); Running() tells whether it could.
  explicit FakeHttpServer(uint16_t port = 0);
  ~FakeHttpServer();  // stops and joins every thread
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  bool Running() const { return listener_ >= 0; }
  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  void Serve(const std::string& path, FakeHttpResponse response);
  // Answers every request target (path and query) that has no fixed answer; called on the
  // connection's thread, so it must be safe to call from several threads.
  using Handler = std::function<FakeHttpResponse(const std::string& target)>;
  void SetHandler(Handler handler);
  // Requests received so far (counted when their request line arrives).
  int Requests() const { return requests_.load(); }

 private:
  void AcceptLoop();
  void Handle(int fd);
  FakeHttpResponse Route(const std::string& path);

  int listener_ = -1;
  uint16_t port_ = 0;
  platform::Event stop_;
  std::atomic<int> requests_{0};
  std::mutex lock_;
  std::map<std::string, FakeHttpResponse> routes_;
  Handler handler_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace fakes
