// The HTTP request object's in-process server: its class over the platform's HTTP client, and
// its registration under HKEY_CLASSES_ROOT\CLSID with the module's own absolute path.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "outside/httprequest/HttpRequest.h"
#include "platform/com/Registration.h"
#include "platform/com/Runtime.h"
#include "platform/core/Paths.h"
#include "platform/core/UrlScheme.h"
#include "platform/http/HttpClient.h"

using namespace platform;
using namespace HttpRequestObject;

namespace {

// Both object classes hand this count to CUnknown, and DllCanUnloadNow answers from it. Its
// address also serves Script, as a place inside this module.
ModuleLockCount g_locks;

// One complete answer, fixed at construction: the getters only read, so they need no lock. The
// null outer means it is not made as part of an aggregate.
class ResponseObject final : public CUnknown, public IHttpResponse {
 public:
  ResponseObject(int32_t status, std::vector<uint8_t> body)
      : CUnknown(nullptr, &g_locks), m_nStatus(status), m_Body(std::move(body)) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IHttpResponse) return GetInterface(static_cast<IHttpResponse*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT GetStatus(int32_t* status) override {
    if (status == nullptr) return E_POINTER;
    *status = m_nStatus;
    return S_OK;
  }
  HRESULT GetBodyLength(uint32_t* length) override {
    if (length == nullptr) return E_POINTER;
    *length = static_cast<uint32_t>(m_Body.size());
    return S_OK;
  }
  HRESULT GetBody(SAFEARRAY** body) override {
    if (body == nullptr) return E_POINTER;
    *body = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(m_Body.size()));
    if (*body == nullptr) return E_OUTOFMEMORY;
    // Each call copies the body into a fresh array, so callers cannot change the stored bytes. An
    // empty body gives an array of no elements and skips the copy, as the vector's data may then
    // be null.
    if (!m_Body.empty()) std::memcpy((*body)->pvData, m_Body.data(), m_Body.size());
    return S_OK;
  }

 private:
  int32_t m_nStatus;
  std::vector<uint8_t> m_Body;
};

class RequestObject final : public CUnknown, public IHttpRequest {
 public:
  explicit RequestObject(IUnknown* outer) : CUnknown(outer, &g_locks) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IHttpRequest) return GetInterface(static_cast<IHttpRequest*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT SetTimeout(uint32_t milliseconds) override {
    m_nTimeoutMs = milliseconds ? milliseconds : kDefaultTimeoutMs;
    return S_OK;
  }
  HRESULT SetResponseLimit(uint32_t bytes) override {
    m_nLimit = bytes ? bytes : kDefaultResponseLimit;
    return S_OK;
  }
  HRESULT Abort() override {
    m_Abort.Set();
    return S_OK;
  }
  HRESULT Send(BSTR url, VARIANT body, IHttpResponse** response) override;

 private:
  // Atomic because a setter may run on another thread during Send. Send loads each once, so a
  // change made after that counts from the next request.
  std::atomic<uint32_t> m_nTimeoutMs{kDefaultTimeoutMs};
  std::atomic<uint32_t> m_nLimit{kDefaultResponseLimit};
  // Manual, so it stays set after ending a wait; nothing here resets it, which is what makes an
  // abort permanent for the object.
  Event m_Abort{EventKind::Manual};
};

// The body's bytes: true with none for an empty VARIANT, false for anything but bytes.
bool BodyBytes(const VARIANT& body, std::vector<uint8_t>* bytes) {
  if (body.vt == VT_EMPTY) return true;
  // The type must match exactly. The bytes are copied out, so the array is locked only for the
  // copy and not while the request runs.
  if (body.vt != VT_BYTE_ARRAY || body.parray == nullptr) return false;
  SAFEARRAY* array = body.parray;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return false;
  const uint32_t count = array->rgsabound[0].cElements;
  bytes->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + count);
  SafeArrayUnaccessData(array);
  return true;
}

HRESULT RequestObject::Send(BSTR url, VARIANT body, IHttpResponse** response) {
  if (response == nullptr) return E_POINTER;
  *response = nullptr;
  // Tested before the URL and body, so an aborted object gives kRequestAborted even for a bad URL.
  // The same event goes to HttpSend to end a request already under way.
  if (m_Abort.IsSet()) return kRequestAborted;
  platform::HttpRequest request;
  request.url = Utf8FromBstr(url);
  if (!platform::IsWebUrl(request.url)) return kRequestRefused;
  if (!BodyBytes(body, &request.body)) return kRequestRefused;
  // The byte count decides, not the VARIANT's type: an array of no elements leaves the method at
  // its default, just as VT_EMPTY does.
  if (!request.body.empty()) {
    request.method = "POST";
    request.headers = {"Content-Type: application/octet-stream"};
  }
  HttpLimits limits;
  limits.totalTimeoutMs = m_nTimeoutMs.load();
  limits.maxBodyBytes = m_nLimit.load();
  platform::HttpResponse answer;
  switch (HttpSend(request, &answer, {}, limits, &m_Abort)) {
    case kHttpOk: break;
    case kHttpBadUrl: return kRequestRefused;
    case kHttpTimedOut: return kRequestTimedOut;
    case kHttpTooLarge: return kRequestTooLarge;
    case kHttpStopped: return kRequestAborted;
    default: return kRequestFailed;
  }
  auto* object =
      new (std::nothrow) ResponseObject(static_cast<int32_t>(answer.status), std::move(answer.body));
  if (object == nullptr) return E_OUTOFMEMORY;
  // This reference holds the object through the query, which takes the caller's own on success.
  // The release below then leaves the caller's alone, or destroys the object if the query failed.
  object->NonDelegatingAddRef();
  const HRESULT hr =
      object->NonDelegatingQueryInterface(IID_IHttpResponse, reinterpret_cast<void**>(response));
  object->NonDelegatingRelease();
  return hr;
}

const ServedClass kClasses[] = {{&CLSID_HttpRequest, CreateComObject<RequestObject>}};

// Registration and removal use this one description, so they cover the same keys. CLSID itself is
// marked NoRemove because other classes register under it too. The server path is found from the
// address of g_locks, so it follows the module to wherever it was loaded from.
std::vector<RegistryScriptKey> Script() {
  const std::string key = "CLSID\\" + GuidToString(CLSID_HttpRequest);
  return {{"CLSID", KeyRemoval::NoRemove, {}},
          {key, KeyRemoval::ForceRemove, {{"", "HTTP request"}}},
          {key + "\\InprocServer32",
           KeyRemoval::Remove,
           {{"", ModulePathOf(reinterpret_cast<const void*>(&g_locks))}, {"ThreadingModel", "Both"}}}};
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return GetServedClassObject(kClasses, &g_locks, clsid, iid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_locks.CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterScript(HKEY_CLASSES_ROOT, Script());
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterScript(HKEY_CLASSES_ROOT, Script());
}

}  // extern "C"
