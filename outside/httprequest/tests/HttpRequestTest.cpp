// The HTTP request object created by class id from its registered module, against a loopback
// HTTP fake: a byte body posts and no body gets, every status comes back to the caller, only
// http and https are fetched, and limits, time-outs and Abort end a request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "outside/httprequest/HttpRequest.h"
#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "tests/fakes/http/FakeHttpServer.h"

using namespace HttpRequestObject::Testing;

namespace HttpRequestObject {
namespace {

using namespace platform;

class HttpRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterHttpRequestForTesting());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_HttpRequest, nullptr, 23, IID_IUnknown, object.OutVoid()), S_OK);
    ASSERT_EQ(OleRun(object.Get()), S_OK);
    ASSERT_EQ(object.As(&request), S_OK);
    ASSERT_TRUE(server.Running());
  }
  void TearDown() override {
    request.Reset();
    CoUninitialize();
  }

  HRESULT Send(const std::string& url, const VARIANT& body, ComPtr<IHttpResponse>* response) {
    OwnedBstr text(url);
    return request->Send(text.Get(), body, response->Out());
  }

  static std::string Body(IHttpResponse* response) {
    SAFEARRAY* array = nullptr;
    EXPECT_EQ(response->GetBody(&array), S_OK);
    int32_t lower = 0, upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::string bytes(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    return bytes;
  }

  Fakes::FakeHttpServer server;
  ComPtr<IHttpRequest> request;
};

TEST_F(HttpRequestTest, ABytesBodyPostsAndNoBodyGets) {
  server.Serve("/t", Fakes::FakeHttpResponse::Body(200, std::string("answer\0with zero", 16)));
  Variant body;
  body.Get()->vt = VT_BYTE_ARRAY;
  body.Get()->parray = SafeArrayCreateVector(VT_UI1, 0, 4);
  std::memcpy(body.Get()->parray->pvData, "\x00\x01\xFE\xFF", 4);
  ComPtr<IHttpResponse> response;
  ASSERT_EQ(Send(server.Url("/t"), *body.Get(), &response), S_OK);
  int32_t status = 0;
  uint32_t length = 0;
  EXPECT_EQ(response->GetStatus(&status), S_OK);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(response->GetBodyLength(&length), S_OK);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(Body(response.Get()), std::string("answer\0with zero", 16));

  ASSERT_EQ(Send(server.Url("/t?q=1"), *Variant().Get(), &response), S_OK);
  const std::vector<Fakes::FakeHttpRequest> received = server.Received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].body, std::string("\x00\x01\xFE\xFF", 4));
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].query, "q=1");
  EXPECT_TRUE(received[1].body.empty());
}

TEST_F(HttpRequestTest, EveryStatusIsTheCallersToJudge) {
  server.Serve("/missing", Fakes::FakeHttpResponse::Body(404, "not here"));
  server.Serve("/empty", Fakes::FakeHttpResponse::Body(200, ""));
  ComPtr<IHttpResponse> response;
  ASSERT_EQ(Send(server.Url("/missing"), *Variant().Get(), &response), S_OK);
  int32_t status = 0;
  response->GetStatus(&status);
  EXPECT_EQ(status, 404);
  ASSERT_EQ(Send(server.Url("/empty"), *Variant().Get(), &response), S_OK);
  EXPECT_EQ(Body(response.Get()), "");
}

TEST_F(HttpRequestTest, RefusalsAndLimits) {
  server.Serve("/big", Fakes::FakeHttpResponse::Body(200, std::string(100, 'b')));
  server.Serve("/stall", Fakes::FakeHttpResponse::Stall());
  ComPtr<IHttpResponse> response;
  EXPECT_EQ(Send("file:///etc/passwd", *Variant().Get(), &response), kRequestRefused);
  EXPECT_EQ(Send("ftp://127.0.0.1/x", *Variant().Get(), &response), kRequestRefused);
  EXPECT_EQ(Send(server.Url("/big"), *Variant(5).Get(), &response), kRequestRefused);  // a number is no body
  EXPECT_FALSE(response);
  EXPECT_EQ(server.Requests(), 0);

  request->SetResponseLimit(99);
  EXPECT_EQ(Send(server.Url("/big"), *Variant().Get(), &response), kRequestTooLarge);
  request->SetResponseLimit(0);
  EXPECT_EQ(Send(server.Url("/big"), *Variant().Get(), &response), S_OK);

  request->SetTimeout(300);
  EXPECT_EQ(Send(server.Url("/stall"), *Variant().Get(), &response), kRequestTimedOut);
  EXPECT_FALSE(response);
}

// How long the abort waits for its request to reach the server.
constexpr uint32_t kAbortWaitMs = 5000;
// How long the test waits for the aborted request to return: well inside the request's own
// time-out, so a request that returns in time was ended by the abort.
constexpr uint32_t kSafetyMs = 30000;
static_assert(kSafetyMs < kDefaultTimeoutMs);

TEST_F(HttpRequestTest, AbortFromAnotherThreadEndsTheRequest) {
  server.Serve("/stall", Fakes::FakeHttpResponse::Stall());
  // Aborted once the request has reached the server, which holds it.
  std::thread aborter([this] {
    platform::Testing::Eventually([this] { return server.Requests() > 0; }, kAbortWaitMs);
    request->Abort();
  });
  ComPtr<IHttpResponse> response;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs, [&] { EXPECT_EQ(Send(server.Url("/stall"), *Variant().Get(), &response), kRequestAborted); }))
      << "the abort did not end the request";
  aborter.join();
  EXPECT_EQ(Send(server.Url("/stall"), *Variant().Get(), &response), kRequestAborted);
}

}  // namespace
}  // namespace HttpRequestObject
