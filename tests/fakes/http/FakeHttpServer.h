#pragma once
// A small HTTP/1.0 server on 127.0.0.1 and an ephemeral port, for tests of downloading and
// uploading code, and under the fake services that run as programs for days (fakeweb,
// fakevideomail). Each path answers with a scripted reply: status, extra headers and body, sent
// at once or trickled in pieces, stalled (nothing more until the server stops or the test
// releases the stall) or cut off by closing the connection. A path may also be answered by a
// function of the request. Requests are read with their body (by Content-Length) and the latest
// of them kept, within a count and a total of bytes, so tests can look at methods, headers,
// queries and uploaded bytes; a program that never looks keeps none, and may watch each request
// as it comes instead. Paths without an answer of their own go to the fallback handler when one
// is set (fakes whose answers depend on the query), else 404.
//
// Connections are served as LoopbackServer serves them: a thread each while they last, a bounded
// number at once and per peer address; a newcomer takes the place of a connection idle long
// enough, else while all are taken it is answered 503. A request head longer than
// kMaxRequestHead, or with more than kMaxHeaderLines header lines, is answered 431; a client
// that sends nothing for kReadTimeoutMs, or has not sent its head within its deadline or its body
// within the body's, 408; a body sent with a transfer coding (chunked) or a POST or PUT without a
// length 411, since bodies are read by Content-Length only; a head that two servers could read
// two ways 400 (see ReadRequestHead). The body is the Content-Length bytes after the head: bytes
// past them are not this request's and are dropped. A body announced longer than
// kMaxRequestBody is answered 413 before any of it is kept; the server then reads and drops the
// announced body within the body's deadline, so that a client that writes its whole body before
// it reads finds the 413 waiting. Each such connection is then closed. A body's memory grows
// with the bytes that arrive, not with the length announced, and all bodies in flight together
// hold at most kMaxBodiesInFlight, one peer address half of it: a body that finds no room is
// answered 503 (and read and dropped as above). An answer goes out also to a client that has
// closed its sending side after its request; one that reads none of it for kReadTimeoutMs, or
// not all of it within kAnswerDeadlineMs, is let go. A connection whose handling fails ends
// alone; the server goes on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sync/Event.h"
#include "tests/fakes/LoopbackServer.h"

namespace Fakes {

inline constexpr size_t kNoLimit = static_cast<size_t>(-1);

struct FakeHttpResponse {
  int status = 200;
  std::string body;
  // A body kept elsewhere (a stored upload or message), sent in place of `body` when set: every
  // connection that asks for it shares the one copy.
  std::shared_ptr<const std::string> sharedBody;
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
  static FakeHttpResponse Shared(int status, std::shared_ptr<const std::string> body) {
    FakeHttpResponse r;
    r.status = status;
    r.sharedBody = std::move(body);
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
  // The body that goes out.
  const std::string& Bytes() const { return sharedBody ? *sharedBody : body; }
};

// One request as the server read it.
struct FakeHttpRequest {
  std::string method;
  std::string target;  // as sent: "/path?query", or an absolute URL when sent to a proxy
  std::string path;    // the target's path, without query
  std::string query;   // after '?', still encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  uint64_t number = 0;  // 1 for the first request the server read completely, and so on

  // The first header of that name (letter case ignored), or "".
  std::string Header(const std::string& name) const;
};

// What ReadRequestHead makes of a head: taken, or the status it is refused with.
inline constexpr int kHeadAccepted = 0;
inline constexpr int kRefusedBadRequest = 400;
inline constexpr int kRefusedLengthRequired = 411;
inline constexpr int kRefusedHeadTooLarge = 431;

// Reads a request head (its request line, header lines and the blank line after them, each line
// ending CR LF) into `request`, and the body's length into `bodyLength` (0 without one):
// kHeadAccepted, or the status the request is refused with. kRefusedBadRequest: a line not ended
// by CR LF, a malformed request line, a line without a colon, a folded line, a name that is not a
// token up to its colon, a control character in a value, an empty Transfer-Encoding or
// Content-Length, lengths that differ or are not digits, a transfer coding beside a length.
// kRefusedLengthRequired: a transfer coding (bodies are read by length only), a POST or PUT
// without a length. kRefusedHeadTooLarge: more than FakeHttpServer::kMaxHeaderLines header lines.
int ReadRequestHead(std::string_view head, FakeHttpRequest& request, unsigned long long& bodyLength);

class FakeHttpServer {
 public:
  using Handler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;

  // How long a client may leave the server waiting for the next bytes of its request.
  static constexpr uint32_t kReadTimeoutMs = 5000;
  // The longest request head read (request line, headers and the blank line after them).
  static constexpr size_t kMaxRequestHead = 64 * 1024;
  // The most header lines a request head may hold.
  static constexpr size_t kMaxHeaderLines = 100;
  // How long a client may take over its whole request head: one that trickles its bytes cannot
  // hold a connection for longer.
  static constexpr uint32_t kHeadDeadlineMs = 10000;
  // How long a client may take over its request body once the head is in: a body that trickles
  // cannot hold a connection for longer either (the largest body takes well under a second here).
  static constexpr uint32_t kBodyDeadlineMs = 60000;
  // The longest request body read: room for the clips and messages the fakes take as uploads.
  static constexpr size_t kMaxRequestBody = size_t{16} << 20;
  // What all request bodies being read at once may hold: six of the longest (one peer address
  // half of it, so that others always find room).
  static constexpr size_t kMaxBodiesInFlight = 6 * kMaxRequestBody;
  // How long an answer may take to go out whole, however slowly its client reads.
  static constexpr uint32_t kAnswerDeadlineMs = 60000;
  // Requests kept for Received unless KeepRequests says otherwise: the latest, at most this many
  // and at most this many bytes (a request larger than that is not kept).
  static constexpr size_t kKeptRequests = 1000;
  static constexpr size_t kKeptBytes = size_t{64} << 20;

  // Listens on 127.0.0.1 and `port` (0: an ephemeral port); Running() tells whether it could.
  explicit FakeHttpServer(uint16_t port = 0);
  ~FakeHttpServer();  // stops and joins every thread
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  bool Running() const { return server_.Valid(); }
  uint16_t Port() const { return server_.Port(); }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  // Answers requests for path (without query) with the reply, or with what the handler makes.
  void Serve(const std::string& path, FakeHttpResponse response);
  void ServeWith(const std::string& path, Handler handler);
  // Lets every stalled reply go on.
  void ReleaseStalls() { release_.Set(); }
  // Replaces kHeadDeadlineMs (tests shorten it); 0 restores it. Heads being read take it at their
  // next read.
  void SetHeadDeadline(uint32_t ms) { headDeadlineMs_ = ms ? ms : kHeadDeadlineMs; }
  // Replaces kBodyDeadlineMs (tests shorten it); 0 restores it.
  void SetBodyDeadline(uint32_t ms) { bodyDeadlineMs_ = ms ? ms : kBodyDeadlineMs; }
  // Replaces kReadTimeoutMs (tests shorten it); 0 restores it.
  void SetReadTimeout(uint32_t ms) { readTimeoutMs_ = ms ? ms : kReadTimeoutMs; }
  // Replaces kAnswerDeadlineMs (tests shorten it); 0 restores it.
  void SetAnswerDeadline(uint32_t ms) { answerDeadlineMs_ = ms ? ms : kAnswerDeadlineMs; }
  // Replaces kMaxBodiesInFlight (tests); 0 restores it. Set before any request comes.
  void SetBodiesInFlight(size_t bytes) {
    std::lock_guard<std::mutex> hold(bodiesLock_);
    maxBodyBytes_ = bytes ? bytes : kMaxBodiesInFlight;
  }
  // Connections closed so far to make room for a newcomer.
  uint64_t GivenWay() { return server_.GivenWay(); }
  // Replaces LoopbackServer::kEvictableIdleMs (tests); 0 restores it.
  void SetEvictableIdle(uint32_t ms) { server_.SetEvictableIdle(ms); }
  // The bytes the bodies being read hold now.
  size_t BodyBytesInFlight() const;

  // Answers every request whose path has no answer of its own, by its target (path and
  // query); called on the connection's thread, so it must be safe to call from several threads.
  using TargetHandler = std::function<FakeHttpResponse(const std::string& target)>;
  void SetHandler(TargetHandler handler);

  // Requests received so far (counted when their head arrives).
  int Requests() const { return requests_.load(); }
  // The latest requests read completely (with their body), in arrival order.
  std::vector<FakeHttpRequest> Received() const;
  // Replaces the bounds of what Received keeps (kKeptRequests, kKeptBytes), dropping the oldest
  // requests beyond the new ones; 0 requests keeps none.
  void KeepRequests(size_t requests, size_t bytes);
  // The bytes the kept requests hold.
  size_t KeptBytes() const;
  // Called with each request read completely, on its connection's thread, before it is
  // answered: for a program that shows requests as they come, so that it keeps none.
  using Watcher = std::function<void(const FakeHttpRequest&)>;
  void SetWatcher(Watcher watcher);

 private:
  void Handle(ZPRKernel::TcpSocket& connection, const platform::Event* stop);
  // Numbers the request, keeps a copy when Received keeps requests, and makes its answer.
  FakeHttpResponse Route(FakeHttpRequest& request);
  // Drops the oldest kept requests beyond the bounds. Called with lock_ held.
  void DropBeyondBounds();
  bool SendBody(ZPRKernel::TcpSocket& connection, const platform::Event* stop,
                const FakeHttpResponse& response, uint64_t answerStart);
  // The share of kMaxBodiesInFlight one body holds, given back as it goes.
  class BodyRoom {
   public:
    BodyRoom(FakeHttpServer& server, std::string address) : server_(server), address_(std::move(address)) {}
    ~BodyRoom();
    BodyRoom(const BodyRoom&) = delete;
    BodyRoom& operator=(const BodyRoom&) = delete;
    // Grows the share to `bytes`: false when the server or the address has no room for it.
    bool Hold(size_t bytes);
    void Release();

   private:
    FakeHttpServer& server_;
    const std::string address_;
    size_t held_ = 0;
  };
  // Waits for the server's stop or a release: false when the server stops.
  bool WaitForRelease();

  platform::Event stop_;  // set first as the server goes: ends stalls and trickles
  platform::Event release_;
  std::atomic<int> requests_{0};
  std::atomic<uint32_t> headDeadlineMs_{kHeadDeadlineMs};
  std::atomic<uint32_t> bodyDeadlineMs_{kBodyDeadlineMs};
  std::atomic<uint32_t> readTimeoutMs_{kReadTimeoutMs};
  std::atomic<uint32_t> answerDeadlineMs_{kAnswerDeadlineMs};
  mutable std::mutex bodiesLock_;  // the bodies in flight
  size_t maxBodyBytes_ = kMaxBodiesInFlight;
  size_t bodyBytes_ = 0;
  std::map<std::string, size_t> bodyBytesPerAddress_;
  mutable std::mutex lock_;
  std::map<std::string, Handler> routes_;
  std::deque<FakeHttpRequest> received_;
  size_t receivedBytes_ = 0;  // of the requests in received_
  size_t keptRequests_ = kKeptRequests;
  size_t keptBytes_ = kKeptBytes;
  Watcher watcher_;
  uint64_t completed_ = 0;  // requests read completely
  TargetHandler fallback_;
  Fakes::LoopbackServer server_;  // last: its threads end before the state above goes
};

}  // namespace Fakes
