#pragma once
// HTTP requests for the programs' URL calls, downloads and uploads: GET or POST of an http or
// https URL, bounded by a connect time-out, an optional total time-out, an optional stall limit
// and a body size cap, and stoppable at any moment through an event (a stop set from another
// thread ends the transfer within moments: the event's descriptor is part of every wait).
//
// Redirects are followed (at most kHttpMaxRedirects, to http or https only). Proxies come from
// the usual environment variables (http_proxy, https_proxy, all_proxy, no_proxy). A user name
// and password written in the URL ("http://user:pw@host/") are sent as Basic authentication,
// as are the ones a request names explicitly; they are never sent to another host after a
// redirect.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sync/Event.h"

namespace platform {

inline constexpr uint32_t kHttpConnectTimeoutMs = 15000;
inline constexpr uint32_t kHttpTotalTimeoutMs = 60000;
inline constexpr size_t kHttpMaxBodyBytes = size_t{16} << 20;
inline constexpr long kHttpMaxRedirects = 5;

struct HttpLimits {
  uint32_t connectTimeoutMs = kHttpConnectTimeoutMs;
  // The whole transfer; 0 for no limit (long downloads and uploads use the stall limit instead).
  uint32_t totalTimeoutMs = kHttpTotalTimeoutMs;
  // Fails the transfer when nothing moves this long (rounded up to whole seconds); 0 for none.
  uint32_t stallTimeoutMs = 0;
  // The reply body, whether it is kept in memory or handed to a body callback.
  size_t maxBodyBytes = kHttpMaxBodyBytes;
};

// Results.
inline constexpr int kHttpOk = 0;
inline constexpr int kHttpBadUrl = -1;  // not an http or https URL
inline constexpr int kHttpFailed = -2;  // name lookup, connection or transfer failed
inline constexpr int kHttpTimedOut = -3;
inline constexpr int kHttpTooLarge = -4;          // the body exceeds maxBodyBytes
inline constexpr int kHttpStopped = -5;           // the stop event was set
inline constexpr int kHttpRefused = -6;           // a callback asked to end the transfer
inline constexpr int kHttpBodySourceFailed = -7;  // the request body's source failed or ran short

struct HttpResponse {
  long status = 0;  // the server's status code (of the last response after redirects)
  // The reply's header lines in order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // The Content-Length of the reply, or -1 when it has none.
  int64_t contentLength = -1;
  // The body, unless a body callback took it.
  std::vector<uint8_t> body;
  // Why a request failed, in words ("Could not resolve host: mail.example", "Failed to connect
  // to 127.0.0.1 port 9 after 0 ms: Connection refused"); empty when it did not.
  std::string failure;

  // The first header of that name (letter case ignored), or null.
  const std::string* Header(std::string_view name) const;
};

struct HttpRequest {
  std::string url;
  // "GET" or "POST" (any other word is sent as it is).
  std::string method = "GET";
  // Extra request header lines, "Name: value".
  std::vector<std::string> headers;
  // The request body: these bytes, or when bodySource is set, what it yields. The body is sent
  // with a Content-Length, so it is never chunked.
  std::vector<uint8_t> body;
  // Fills up to `capacity` bytes and returns how many; 0 before bodyLength bytes were given, or
  // a negative value, fails the transfer with kHttpBodySourceFailed.
  std::function<int64_t(uint8_t* buffer, size_t capacity)> bodySource;
  uint64_t bodyLength = 0;  // with bodySource
  // Explicit Basic credentials; when empty, those of the URL (if any) are used.
  std::string user;
  std::string password;
  // Sends the request as HTTP/1.0.
  bool http10 = false;
};

// Optional observers of a transfer. Each returns false to end it (kHttpRefused). They run on
// the calling thread.
struct HttpCallbacks {
  // The final reply's status line and headers arrived (redirect replies are not reported).
  std::function<bool(const HttpResponse& head)> onHeaders;
  // Takes the body piece by piece instead of HttpResponse::body.
  std::function<bool(const uint8_t* data, size_t length)> onBody;
  // Bytes sent and received so far, with their totals when known (0 otherwise).
  std::function<bool(uint64_t sent, uint64_t sendTotal, uint64_t received, uint64_t receiveTotal)> onProgress;
};

// Performs the request. kHttpOk means a complete response arrived, whatever its status;
// callers decide which statuses they accept. The stop event (optional) ends the transfer
// within moments of being set.
int HttpSend(const HttpRequest& request, HttpResponse* response, const HttpCallbacks& callbacks = {},
             const HttpLimits& limits = {}, const Event* stop = nullptr);

// Fetches url into *response (a GET without callbacks).
int HttpGet(const std::string& url, HttpResponse* response, const HttpLimits& limits = {},
            const Event* stop = nullptr);

// The URL-encoded form of a query value: every byte other than letters, digits and "-._~" as
// %XX.
std::string PercentEncode(std::string_view value);

}  // namespace platform
