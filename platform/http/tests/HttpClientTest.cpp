// Downloads and uploads that the URL calls, the clip readers and uploaders and the video-mail
// client rely on: only http and https, bodies capped, POST bodies with their length, request
// and reply headers, progress, time-outs and stop events that end a transfer promptly, Basic
// credentials and proxies, all against a server on the loopback interface.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/http/HttpClient.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "tests/support/LoopbackListener.h"

using namespace platform;
using Fakes::FakeHttpResponse;

namespace {

// How long a test waits for a request to come back: well inside the default total time-out, so a
// request that returns in time was ended by its own short time-out or by the stop.
constexpr uint32_t kSafetyMs = 30000;
static_assert(kSafetyMs < kHttpTotalTimeoutMs);

class HttpGetTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy", "no_proxy", "NO_PROXY"})
      unsetenv(name);
    ASSERT_TRUE(server_.Running());
  }
  Fakes::FakeHttpServer server_;
};

HttpLimits BodyCap(size_t bytes) {
  HttpLimits limits;
  limits.maxBodyBytes = bytes;
  return limits;
}

HttpLimits TotalTimeout(uint32_t ms) {
  HttpLimits limits;
  limits.totalTimeoutMs = ms;
  return limits;
}

std::string Text(const HttpResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

TEST_F(HttpGetTest, StatusesBodiesAndRedirects) {
  server_.Serve("/ok", FakeHttpResponse::Body(200, "picture bytes"));
  server_.Serve("/unsized", FakeHttpResponse::Unsized("until close"));
  server_.Serve("/moved", FakeHttpResponse::Redirect(server_.Url("/ok")));
  server_.Serve("/to-file", FakeHttpResponse::Redirect("file:///etc/passwd"));
  const struct {
    std::string path;
    int result;
    long status;
    std::string body;
  } cases[] = {
      {"/ok", kHttpOk, 200, "picture bytes"},  {"/unsized", kHttpOk, 200, "until close"},
      {"/missing", kHttpOk, 404, "not found"}, {"/moved", kHttpOk, 200, "picture bytes"},
      {"/to-file", kHttpBadUrl, 0, ""},
  };
  for (const auto& c : cases) {
    HttpResponse response;
    EXPECT_EQ(HttpGet(server_.Url(c.path), &response), c.result) << c.path;
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(Text(response), c.body) << c.path;
  }
}

TEST_F(HttpGetTest, OnlyHttpAndHttpsAreFetched) {
  const std::string hostAndPath = "127.0.0.1:" + std::to_string(server_.Port()) + "/ok";
  for (const std::string& url : {std::string("file:///etc/passwd"), "ftp://" + hostAndPath, hostAndPath,
                                 "gopher://" + hostAndPath, std::string()}) {
    HttpResponse response;
    EXPECT_EQ(HttpGet(url, &response), kHttpBadUrl) << url;
  }
  HttpResponse response;
  EXPECT_EQ(HttpGet("HTTP://" + hostAndPath, &response), kHttpOk);
  EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(HttpGetTest, BodiesAboveTheCapAreRefused) {
  const std::string body(1000, 'x');
  server_.Serve("/sized", FakeHttpResponse::Body(200, body));
  server_.Serve("/unsized", FakeHttpResponse::Unsized(body));
  for (const char* path : {"/sized", "/unsized"}) {
    HttpResponse response;
    EXPECT_EQ(HttpGet(server_.Url(path), &response, BodyCap(999)), kHttpTooLarge) << path;
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(HttpGet(server_.Url(path), &response, BodyCap(1000)), kHttpOk) << path;
    EXPECT_EQ(response.body.size(), 1000u);
  }
}

TEST_F(HttpGetTest, StalledServerTimesOut) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  HttpResponse response;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] {
    EXPECT_EQ(HttpGet(server_.Url("/stall"), &response, TotalTimeout(150)), kHttpTimedOut);
  })) << "the request ran on to the default time-out";
}

TEST_F(HttpGetTest, StopEventEndsTheTransfer) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  Event stop;
  HttpResponse response;
  std::thread stopper([&] {
    while (server_.Requests() == 0) SleepMs(1);
    stop.Set();
  });
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] {
    EXPECT_EQ(HttpGet(server_.Url("/stall"), &response, {}, &stop), kHttpStopped);
  })) << "the stop did not end the transfer";
  stopper.join();
  // A stop set beforehand keeps the request from starting.
  EXPECT_EQ(HttpGet(server_.Url("/stall"), &response, {}, &stop), kHttpStopped);
  EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(HttpGetTest, RefusedConnectionFails) {
  // A port held by a socket that never listens, so that no other socket can listen there meanwhile.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  HttpResponse response;
  const std::string port = std::to_string(ntohs(address.sin_port));
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + port + "/", &response), kHttpFailed);
  // The failure says where, in words a program can pass on.
  EXPECT_NE(response.failure.find("Failed to connect to 127.0.0.1 port " + port), std::string::npos)
      << response.failure;
  EXPECT_EQ(HttpGet("http://no-such-host.invalid/", &response), kHttpFailed);
  EXPECT_EQ(response.failure, "Could not resolve host: no-such-host.invalid");
  EXPECT_EQ(HttpGet("ftp://127.0.0.1/", &response), kHttpBadUrl);
  EXPECT_EQ(response.failure, "not an http or https address");
  close(probe);
}

// Sends `answer` to the first connection on an ephemeral loopback port, whatever it asks, then
// waits (bounded) for the client to close.
class RawAnswer {
 public:
  explicit RawAnswer(std::string answer) {
    m_listen = ::Testing::ListenOnLoopback(0, 1, &m_port);
    if (m_listen < 0) return;
    m_thread = std::thread([this, answer = std::move(answer)] {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 3000) != 1) return;
      const int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[4096];
      p = {fd, POLLIN, 0};
      if (poll(&p, 1, 3000) == 1) (void)recv(fd, buffer, sizeof buffer, 0);
      (void)send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      while (poll(&p, 1, 3000) == 1 && recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
      close(fd);
    });
  }
  ~RawAnswer() {
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

 private:
  int m_listen = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
};

TEST(HttpAnswerTest, InterimAnswersArePassedOverAndHeadsThatAreNotHttpFail) {
  const struct {
    const char* answer;
    int result;
    long status;
    const char* body;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi", kHttpOk, 200, "hi"},
      {"HTTP/1.1 204\r\n\r\n", kHttpOk, 204, ""},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", kHttpOk, 200, "hi"},
      {"HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", kHttpOk, 404, "no"},
      // The library itself reads each of these as a 200 answer.
      {"HTTP/: \nHTTP//1.1 200 OK\n\r\nhi", kHttpFailed, 0, ""},
      {"HTTP/1.1 500 Error\r\nHTTP/1.1 200 OK\r\n\r\nhi", kHttpFailed, 0, ""},
      {"HTTP/1.1 200 OK\r\n\rX\r\n\r\nhi", kHttpFailed, 0, ""},
  };
  for (const auto& c : cases) {
    RawAnswer server(c.answer);
    HttpResponse response;
    EXPECT_EQ(HttpGet(server.Url(), &response), c.result) << c.answer;
    EXPECT_EQ(response.status, c.status) << c.answer;
    EXPECT_EQ(Text(response), c.body) << c.answer;
  }
}

using HttpSendTest = HttpGetTest;

HttpRequest Post(const std::string& url, const std::string& body) {
  HttpRequest request;
  request.url = url;
  request.method = "POST";
  request.body.assign(body.begin(), body.end());
  return request;
}

TEST_F(HttpSendTest, PostCarriesItsBodyLengthAndHeadersAndTheReplyItsHeaders) {
  server_.Serve(
      "/upload",
      FakeHttpResponse::Body(201, "stored").WithHeader("errCode", "0").WithHeader("errText", "all well"));
  const std::string clip("clip\0bytes", 10);
  HttpRequest request = Post(server_.Url("/upload?who=me"), clip);
  request.headers = {"Content-Type: video/x-rvv", "Content-Transfer-Encoding: binary"};
  request.http10 = true;
  HttpResponse response;
  ASSERT_EQ(HttpSend(request, &response), kHttpOk);
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(Text(response), "stored");
  EXPECT_EQ(response.contentLength, 6);
  ASSERT_NE(response.Header("ERRTEXT"), nullptr);
  EXPECT_EQ(*response.Header("errText"), "all well");
  EXPECT_EQ(response.Header("errCode") ? *response.Header("errCode") : "", "0");
  EXPECT_EQ(response.Header("missing"), nullptr);

  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].query, "who=me");
  EXPECT_EQ(received[0].body, clip);
  EXPECT_EQ(received[0].Header("Content-Length"), "10");
  EXPECT_EQ(received[0].Header("Content-Type"), "video/x-rvv");
  EXPECT_EQ(received[0].Header("Content-Transfer-Encoding"), "binary");
  EXPECT_EQ(received[0].Header("Expect"), "");
}

TEST_F(HttpSendTest, BodyFromASourceAndItsFailures) {
  server_.Serve("/upload", FakeHttpResponse::Body(200, ""));
  const std::string clip(50000, 'c');
  struct Case {
    const char* name;
    uint64_t announced;
    int64_t (*cut)(size_t offered, size_t left);  // what the source yields of what is left
    int result;
  } cases[] = {
      {"whole", clip.size(), [](size_t offered, size_t left) { return int64_t(std::min(offered, left)); },
       kHttpOk},
      {"small pieces", clip.size(), [](size_t, size_t left) { return int64_t(std::min<size_t>(7, left)); },
       kHttpOk},
      {"ends early", clip.size() + 10,
       [](size_t offered, size_t left) { return int64_t(std::min(offered, left)); }, kHttpBodySourceFailed},
      {"read error", clip.size(), [](size_t, size_t) { return int64_t(-1); }, kHttpBodySourceFailed},
  };
  for (const Case& c : cases) {
    size_t given = 0;
    HttpRequest request;
    request.url = server_.Url("/upload");
    request.method = "POST";
    request.bodyLength = c.announced;
    request.bodySource = [&](uint8_t* buffer, size_t capacity) -> int64_t {
      const int64_t n = c.cut(capacity, clip.size() - given);
      if (n > 0) std::copy_n(clip.data() + given, n, buffer), given += n;
      return n;
    };
    HttpResponse response;
    EXPECT_EQ(HttpSend(request, &response), c.result) << c.name;
  }
  const auto received = server_.Received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0].body, clip);
  EXPECT_EQ(received[1].body, clip);
}

TEST_F(HttpSendTest, BodyPiecesAndProgressAsTheyArrive) {
  const std::string body(3000, 'b');
  server_.Serve("/trickle", FakeHttpResponse::Trickle(body, 1000, 20));
  std::string taken;
  std::vector<uint64_t> receivedSteps;
  long statusSeen = 0;
  HttpCallbacks callbacks;
  callbacks.onHeaders = [&](const HttpResponse& head) {
    statusSeen = head.status;
    EXPECT_EQ(head.contentLength, 3000);
    return true;
  };
  callbacks.onBody = [&](const uint8_t* data, size_t length) {
    taken.append(reinterpret_cast<const char*>(data), length);
    return true;
  };
  callbacks.onProgress = [&](uint64_t, uint64_t, uint64_t received, uint64_t) {
    if (receivedSteps.empty() || receivedSteps.back() != received) receivedSteps.push_back(received);
    return true;
  };
  HttpRequest request;
  request.url = server_.Url("/trickle");
  HttpResponse response;
  ASSERT_EQ(HttpSend(request, &response, callbacks), kHttpOk);
  EXPECT_EQ(statusSeen, 200);
  EXPECT_EQ(taken, body);
  EXPECT_TRUE(response.body.empty());
  EXPECT_TRUE(std::is_sorted(receivedSteps.begin(), receivedSteps.end()));
  EXPECT_GE(receivedSteps.size(), 3u);  // the pieces show separately
  EXPECT_EQ(receivedSteps.back(), 3000u);
}

TEST_F(HttpSendTest, CallbacksCanEndTheTransfer) {
  server_.Serve("/refused", FakeHttpResponse::Body(500, "server broke"));
  server_.Serve("/trickle", FakeHttpResponse::Trickle(std::string(3000, 'b'), 500, 10));
  HttpRequest request;
  request.url = server_.Url("/refused");
  HttpCallbacks onlyOk;
  size_t bodyBytes = 0;
  onlyOk.onHeaders = [](const HttpResponse& head) { return head.status == 200; };
  onlyOk.onBody = [&](const uint8_t*, size_t length) { return (bodyBytes += length) < 1000; };
  HttpResponse response;
  EXPECT_EQ(HttpSend(request, &response, onlyOk), kHttpRefused);
  EXPECT_EQ(bodyBytes, 0u);
  request.url = server_.Url("/trickle");
  EXPECT_EQ(HttpSend(request, &response, onlyOk), kHttpRefused);
  // The transfer ends at the first piece that reaches 1000 bytes; on a slow run two 500-byte
  // pieces may come in one read, so it may pass 1000 but never takes the whole body.
  EXPECT_GE(bodyBytes, 1000u);
  EXPECT_LT(bodyBytes, 3000u);
}

TEST_F(HttpSendTest, StopFromAnotherThreadEndsAnUploadWithin100Ms) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  Event stop;
  uint64_t setAt = 0;
  std::thread stopper([&] {
    while (server_.Received().empty()) SleepMs(1);
    setAt = NowMs();
    stop.Set();
  });
  HttpResponse response;
  EXPECT_EQ(HttpSend(Post(server_.Url("/stall"), "clip"), &response, {}, {}, &stop), kHttpStopped);
  const uint64_t ended = NowMs();
  stopper.join();
  EXPECT_LT(ended - setAt, 100u);
}

TEST_F(HttpSendTest, BasicCredentialsFromTheUrlOrTheRequest) {
  server_.Serve("/private", FakeHttpResponse::Body(200, "ok"));
  const std::string hostAndPath = "127.0.0.1:" + std::to_string(server_.Port()) + "/private";
  HttpRequest fromUrl;
  fromUrl.url = "http://clipper:s3cret@" + hostAndPath;
  HttpRequest named;
  named.url = "http://" + hostAndPath;
  named.user = "clipper";
  named.password = "s3cret";
  HttpRequest none;
  none.url = "http://" + hostAndPath;
  for (const HttpRequest* request : {&fromUrl, &named, &none}) {
    HttpResponse response;
    EXPECT_EQ(HttpSend(*request, &response), kHttpOk);
  }
  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 3u);
  // base64("clipper:s3cret")
  EXPECT_EQ(received[0].Header("Authorization"), "Basic Y2xpcHBlcjpzM2NyZXQ=");
  EXPECT_EQ(received[1].Header("Authorization"), "Basic Y2xpcHBlcjpzM2NyZXQ=");
  EXPECT_EQ(received[2].Header("Authorization"), "");
}

TEST_F(HttpSendTest, ProxyFromTheEnvironment) {
  server_.Serve("/clip.rvv", FakeHttpResponse::Body(200, "through the proxy"));
  setenv("http_proxy", server_.Url("").c_str(), 1);
  HttpResponse response;
  EXPECT_EQ(HttpGet("http://clips.invalid/clip.rvv", &response), kHttpOk);
  unsetenv("http_proxy");
  EXPECT_EQ(Text(response), "through the proxy");
  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "http://clips.invalid/clip.rvv");
}

TEST(PercentEncodeTest, OnlyUnreservedBytesStay) {
  const struct {
    std::string value, encoded;
  } cases[] = {
      {"12345", "12345"},         {"a-b.c_d~e", "a-b.c_d~e"},
      {"a&uid=1", "a%26uid%3D1"}, {"x y/z?#", "x%20y%2Fz%3F%23"},
      {"\xC3\xA9", "%C3%A9"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.value), c.encoded) << c.value;
}

}  // namespace
