/*
 * Sends a binary request over HTTP through a COM object and copies the answer's bytes to the
 * caller. Request runs the whole exchange on the calling thread, and each failing step leaves
 * through Fail with its own code. PostBinary wraps it and turns a failure into a message box, a
 * line on standard error and a log entry. Abort may run on another thread meanwhile; it meets
 * Request through the aborted flag and the active request pointer, both handled under one lock.
 */
#include "rv_pocket/VMail/VMailClient.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outside/httprequest/HttpRequest.h"
#include "platform/com/Runtime.h"
#include "platform/core/Utf16.h"
#include "shared/LogHook.h"

namespace RvPocket {

using namespace platform;
using HttpRequestObject::IHttpRequest;
using HttpRequestObject::IHttpResponse;

namespace {

// Every class context: the platform's component may be served any way.
constexpr uint32_t kAnyContext = 23;

// Initialises the component layer on the calling thread for the length of a request, unless
// the thread already runs in the other model (which serves as well).
class ComScope {
 public:
  ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  // Each successful CoInitializeEx needs one CoUninitialize, also when it reports that the thread
  // was initialised already. RPC_E_CHANGED_MODE took no count, so it must not be balanced.
  ~ComScope() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  bool Usable() const { return SUCCEEDED(m_hr) || m_hr == RPC_E_CHANGED_MODE; }

 private:
  HRESULT m_hr;
};

}  // namespace

int CVMailClient::SetServer(const char16_t* url, VMailProgress callback, void* userData) {
  m_ServerUrl = url ? url : u"";
  m_pCallback = callback;
  m_pUserData = userData;
  return 1;
}

int CVMailClient::Fail(int result, std::vector<uint8_t>& out) {
  out.clear();
  return result;
}

int CVMailClient::Request(const std::string& query, const uint8_t* body, uint32_t length,
                          std::vector<uint8_t>& out) {
  out.clear();
  if (m_pCallback) m_pCallback(kVMailProgressKind, 0, 100, m_pUserData);
  // Set to the error value up front, so every early return below leaves it standing; the last step
  // before success clears it.
  m_nError = kVMailError;
  m_ErrorText.clear();
  std::string url = Utf16ToUtf8(m_ServerUrl);
  if (!query.empty()) url += "?" + query;

  // Declared before the COM pointers: destruction runs in reverse, so they release their objects
  // while the component layer is still initialised.
  ComScope com;
  ComPtr<IUnknown> object;
  ComPtr<IHttpRequest> request;
  if (!com.Usable() ||
      FAILED(CoCreateInstance(HttpRequestObject::CLSID_HttpRequest, nullptr, kAnyContext, IID_IUnknown,
                              object.OutVoid())) ||
      FAILED(OleRun(object.Get())) || FAILED(object.As(&request)))
    return Fail(kVMailNoRequestObject, out);
  request->SetResponseLimit(static_cast<uint32_t>(Transport::kVMailMaxMessageBytes));

  Variant content;
  if (body != nullptr && length > 0) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, length);
    if (array == nullptr) return Fail(kVMailNoBodyArray, out);
    content.Get()->vt = VT_BYTE_ARRAY;
    content.Get()->parray = array;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return Fail(kVMailBodyArrayInaccessible, out);
    std::memcpy(data, body, length);
    if (FAILED(SafeArrayUnaccessData(array))) return Fail(kVMailBodyArrayNotReleased, out);
  }

  {
    // Testing the flag and publishing the pointer under one lock leaves no gap: an Abort that came
    // earlier is seen here, and a later one finds the pointer.
    std::lock_guard<std::mutex> hold(m_AbortLock);
    if (m_bAborted) request->Abort();
    m_pActive = request.Get();
  }
  ComPtr<IHttpResponse> response;
  OwnedBstr target(url);
  const HRESULT sent = request->Send(target.Get(), *content.Get(), response.Out());
  {
    // Withdrawn before the local reference goes away, so Abort cannot reach a released object.
    std::lock_guard<std::mutex> hold(m_AbortLock);
    m_pActive = nullptr;
  }
  if (FAILED(sent) || !response) {
    char text[64];
    std::snprintf(text, sizeof text, "no answer (0x%08x)", static_cast<unsigned>(sent));
    m_FailureReason = text;
    return Fail(kVMailNoResponse, out);
  }
  int32_t status = 0;
  // When the status cannot be read it stays 0, and the text then says that the translator answered
  // 0.
  if (FAILED(response->GetStatus(&status)) || status < 200 || status > 299) {
    char text[64];
    std::snprintf(text, sizeof text, "The translator answered %d.", static_cast<int>(status));
    m_ErrorText = Utf8ToUtf16(text);
    return Fail(kVMailNoResponse, out);
  }

  SAFEARRAY* answer = nullptr;
  if (FAILED(response->GetBody(&answer)) || answer == nullptr) return Fail(kVMailResponseInaccessible, out);
  int32_t lower = 0, upper = -1;
  void* data = nullptr;
  if (FAILED(SafeArrayGetLBound(answer, 1, &lower)) || FAILED(SafeArrayGetUBound(answer, 1, &upper)) ||
      FAILED(SafeArrayAccessData(answer, &data))) {
    SafeArrayDestroy(answer);
    return Fail(kVMailResponseInaccessible, out);
  }
  // Both bounds are inclusive: 0 and 4 give 5 bytes, while 0 and -1, an empty array, give 0 and
  // leave the output empty. The 64-bit sum cannot overflow.
  const int64_t size = int64_t{upper} - lower + 1;
  if (size > 0) out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  SafeArrayUnaccessData(answer);
  SafeArrayDestroy(answer);

  if (m_pCallback) m_pCallback(kVMailProgressKind, 100, 100, m_pUserData);
  m_nError = kVMailNoError;
  return kVMailRequestOk;
}

int CVMailClient::PostBinary(const uint8_t* body, uint32_t length, std::vector<uint8_t>& out) {
  m_FailureReason.clear();
  const int result = Request("", body, length, out);
  if (result < 0) {
    char text[64];
    std::snprintf(text, sizeof text, "Can't load message: %i.", result);
    if (m_ShowMessage) m_ShowMessage(text, "");
    // The box keeps its own words; the link asked and why it failed go to standard error and the log.
    std::string why = m_FailureReason;
    // The transport failure comes first, then the status text; with neither, the step's code is
    // named, such as "request step -1".
    if (why.empty())
      why = m_ErrorText.empty() ? "request step " + std::to_string(result) : Utf16ToUtf8(m_ErrorText);
    const std::string line = "the translator at " + Utf16ToUtf8(m_ServerUrl) + " gave no message: " + why;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
    Shared::LogScope("CVMailClient::PostBinary");
    Shared::LogLine("%s", line.c_str());
    return 0;
  }
  if (m_nError == 0) return 1;
  out.clear();
  return 0;
}

void CVMailClient::Abort() {
  // Held through the call as well, so Request cannot withdraw and release the object while it is
  // being aborted.
  std::lock_guard<std::mutex> hold(m_AbortLock);
  m_bAborted = true;
  if (m_pActive) m_pActive->Abort();
}

}  // namespace RvPocket
