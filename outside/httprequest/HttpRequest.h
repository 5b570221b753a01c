#pragma once
// The HTTP request object: a component that fetches a URL and hands back the answer's body as a
// byte array. An in-process server of ours (httprequest.so, registered by its DllRegisterServer)
// over the platform's HTTP client; callers create it by class id.
//
// Send: a VARIANT holding a non-empty byte array (VT_ARRAY | VT_UI1) is sent as the body of a
// POST; an empty VARIANT (or an empty array) makes a GET. Only http and https URLs are fetched.
// A complete answer gives a response object whatever its status; the caller decides which
// statuses it takes. Every request is bounded by a time-out and a body limit, and Abort, from
// any thread, ends the request in progress and refuses later ones.
#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace HttpRequestObject {

using platform::HRESULT;

// {F16C67B8-CBA8-413C-9BEA-844161D2B880}
inline constexpr platform::CLSID CLSID_HttpRequest = {
    0xF16C67B8, 0xCBA8, 0x413C, {0x9B, 0xEA, 0x84, 0x41, 0x61, 0xD2, 0xB8, 0x80}};
// {641495B8-EE9D-468A-B060-B8D84C095EF3}
inline constexpr platform::IID IID_IHttpRequest = {
    0x641495B8, 0xEE9D, 0x468A, {0xB0, 0x60, 0xB8, 0xD8, 0x4C, 0x09, 0x5E, 0xF3}};
// {FB8CDF4B-855D-4FAC-9DCB-346B3C20878D}
inline constexpr platform::IID IID_IHttpResponse = {
    0xFB8CDF4B, 0x855D, 0x4FAC, {0x9D, 0xCB, 0x34, 0x6B, 0x3C, 0x20, 0x87, 0x8D}};

// Defaults of a new request object.
inline constexpr uint32_t kDefaultTimeoutMs = 60000;
inline constexpr uint32_t kDefaultResponseLimit = 16u << 20;

// Failures of Send besides E_POINTER.
inline constexpr HRESULT kRequestRefused =
    platform::E_INVALIDARG;  // not an http or https URL, or a body that is no byte array
inline constexpr HRESULT kRequestFailed = platform::E_FAIL;  // name look-up, connection or transfer failed
inline constexpr HRESULT kRequestTimedOut = platform::HRESULT_FROM_WIN32(1460);  // ERROR_TIMEOUT
inline constexpr HRESULT kRequestTooLarge =
    platform::HRESULT_FROM_WIN32(234);  // ERROR_MORE_DATA: over the response limit
inline constexpr HRESULT kRequestAborted = platform::E_ABORT;

class IHttpResponse : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_IHttpResponse;
  // The answer's status code.
  virtual HRESULT GetStatus(int32_t* status) = 0;
  virtual HRESULT GetBodyLength(uint32_t* length) = 0;
  // A new array (lower bound 0) with the whole body; the caller destroys it.
  virtual HRESULT GetBody(platform::SAFEARRAY** body) = 0;

 protected:
  ~IHttpResponse() = default;
};

class IHttpRequest : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_IHttpRequest;
  // The longest a whole request may take; 0 restores the default.
  virtual HRESULT SetTimeout(uint32_t milliseconds) = 0;
  // The largest body taken; a longer one fails the request. 0 restores the default.
  virtual HRESULT SetResponseLimit(uint32_t bytes) = 0;
  // Ends the request in progress and every later one with kRequestAborted.
  virtual HRESULT Abort() = 0;
  // Fetches url, posting body when it holds bytes; S_OK with a new response.
  virtual HRESULT Send(platform::BSTR url, platform::VARIANT body, IHttpResponse** response) = 0;

 protected:
  ~IHttpRequest() = default;
};

}  // namespace HttpRequestObject
