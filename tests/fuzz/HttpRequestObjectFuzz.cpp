// Answers to the HTTP request object, the component the handheld programs create by class id to
// fetch a URL: a loopback peer answers a GET or a POST with the input (a whole HTTP answer:
// status line, header lines, body). The first input byte picks the method and the response
// limit; the rest is the answer.
//
// Checks: a request either gives a response or fails with one of the object's failures; a
// response's body length, its body array's bounds and its bytes agree, and the body never
// exceeds the limit and, unless chunked or coded, is bytes of the answer as they stand.
#include <cctype>
#include <cstring>
#include <string>

#include "outside/httprequest/HttpRequest.h"
#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "platform/com/Runtime.h"
#include "platform/core/Utf16.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReplyingPeer.h"

using namespace HttpRequestObject::Testing;

namespace {

using namespace platform;
using HttpRequestObject::IHttpRequest;
using HttpRequestObject::IHttpResponse;

constexpr uint32_t kAnyContext = 23;
constexpr uint32_t kSmallLimit = 64;
constexpr uint32_t kTimeoutMs = 3000;
const std::string kPostBody = "request body";

struct Registered {
  Registered() {
    Testing::KeepHttpOnLoopback();
    FUZZ_CHECK(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
    FUZZ_CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Registered registered;
  Testing::InputReader input(data, size);
  const uint8_t setup = input.Byte();
  const bool post = (setup & 1) != 0;
  const uint32_t limit = (setup & 2) != 0 ? kSmallLimit : HttpRequestObject::kDefaultResponseLimit;
  const std::string answer(input.Rest());
  Testing::ReplyingPeer server(answer, post ? kPostBody.size() : 0);

  ComPtr<IUnknown> object;
  ComPtr<IHttpRequest> request;
  FUZZ_CHECK(SUCCEEDED(CoCreateInstance(HttpRequestObject::CLSID_HttpRequest, nullptr, kAnyContext, IID_IUnknown,
                                        object.OutVoid())));
  FUZZ_CHECK(SUCCEEDED(OleRun(object.Get())) && SUCCEEDED(object.As(&request)));
  request->SetTimeout(kTimeoutMs);
  request->SetResponseLimit(limit);
  Variant content;
  if (post) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(kPostBody.size()));
    FUZZ_CHECK(array != nullptr);
    content.Get()->vt = VT_BYTE_ARRAY;
    content.Get()->parray = array;
    void* bytes = nullptr;
    FUZZ_CHECK(SUCCEEDED(SafeArrayAccessData(array, &bytes)));
    std::memcpy(bytes, kPostBody.data(), kPostBody.size());
    SafeArrayUnaccessData(array);
  }
  ComPtr<IHttpResponse> response;
  OwnedBstr url("http://" + server.Address() + "/translate");
  const HRESULT sent = request->Send(url.Get(), *content.Get(), response.Out());
  if (FAILED(sent)) {
    // An answer that is no HTTP reads to the HTTP client as a protocol it does not take, which
    // the object reports as it reports a URL of one.
    FUZZ_CHECK(sent == HttpRequestObject::kRequestFailed || sent == HttpRequestObject::kRequestTimedOut ||
               sent == HttpRequestObject::kRequestTooLarge || sent == HttpRequestObject::kRequestRefused);
    return 0;
  }
  FUZZ_CHECK(response);
  int32_t status = 0;
  uint32_t length = 0;
  FUZZ_CHECK(SUCCEEDED(response->GetStatus(&status)) && SUCCEEDED(response->GetBodyLength(&length)));
  FUZZ_CHECK(length <= limit);
  SAFEARRAY* body = nullptr;
  FUZZ_CHECK(SUCCEEDED(response->GetBody(&body)) && body != nullptr);
  int32_t lower = -1, upper = -1;
  FUZZ_CHECK(SUCCEEDED(SafeArrayGetLBound(body, 1, &lower)) && SUCCEEDED(SafeArrayGetUBound(body, 1, &upper)));
  FUZZ_CHECK(lower == 0 && static_cast<int64_t>(upper) + 1 == static_cast<int64_t>(length));
  void* bytes = nullptr;
  FUZZ_CHECK(SUCCEEDED(SafeArrayAccessData(body, &bytes)));
  const std::string taken(static_cast<const char*>(bytes), length);
  SafeArrayUnaccessData(body);
  SafeArrayDestroy(body);
  // Unless chunked or coded, the body is bytes the answer holds as they stand.
  std::string folded = answer;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (folded.find("chunked") == std::string::npos && folded.find("encoding") == std::string::npos)
    FUZZ_CHECK(answer.find(taken) != std::string::npos);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  const std::string mail = "VA\x01\x08" + std::string(4, '\0');
  return {
      std::string(1, '\0') + Testing::HttpAnswer(200, "Content-Length: 8\r\n", mail),
      std::string(1, '\1') + Testing::HttpAnswer(200, "Content-Type: application/octet-stream\r\nContent-Length: 8\r\n", mail),
      std::string(1, '\2') + Testing::HttpAnswer(200, "Transfer-Encoding: chunked\r\n", "4\r\nVA\x01\x08\r\n0\r\n\r\n"),
      std::string(1, '\3') + Testing::HttpAnswer(200, "", std::string(100, 'x')),
      std::string(1, '\0') + Testing::HttpAnswer(500, "Content-Length: 5\r\n", "error"),
      std::string(1, '\0') + Testing::HttpAnswer(302, "Location: /elsewhere\r\nContent-Length: 0\r\n", ""),
  };
}
