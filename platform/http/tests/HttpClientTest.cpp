// Downloads that the URL calls rely on: only http and https, bodies capped, time-outs and stop
// events that end a transfer promptly, all against a server on the loopback interface.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "platform/core/Clock.h"
#include "platform/http/HttpClient.h"
#include "tests/fakes/http/FakeHttpServer.h"

using namespace platform;
using fakes::FakeHttpResponse;

namespace {

class HttpGetTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      unsetenv(name);
    ASSERT_TRUE(server_.Running());
  }
  fakes::FakeHttpServer server_;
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
  for (const std::string& url : {std::string("file:///etc/passwd"), "ftp://" + hostAndPath,
                                 hostAndPath, "gopher://" + hostAndPath, std::string()}) {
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
  const uint64_t start = NowMs();
  EXPECT_EQ(HttpGet(server_.Url("/stall"), &response, TotalTimeout(150)), kHttpTimedOut);
  EXPECT_LT(NowMs() - start, 2000u);
}

TEST_F(HttpGetTest, StopEventEndsTheTransfer) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  Event stop;
  HttpResponse response;
  std::thread stopper([&] {
    while (server_.Requests() == 0) SleepMs(1);
    stop.Set();
  });
  const uint64_t start = NowMs();
  EXPECT_EQ(HttpGet(server_.Url("/stall"), &response, {}, &stop), kHttpStopped);
  EXPECT_LT(NowMs() - start, 2000u);
  stopper.join();
  // A stop set beforehand keeps the request from starting.
  EXPECT_EQ(HttpGet(server_.Url("/stall"), &response, {}, &stop), kHttpStopped);
  EXPECT_EQ(server_.Requests(), 1);
}

TEST_F(HttpGetTest, RefusedConnectionFails) {
  // A port that was just free and has no listener.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(probe);
  HttpResponse response;
  EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", &response),
            kHttpFailed);
}

}  // namespace
