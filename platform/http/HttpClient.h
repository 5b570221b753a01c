#pragma once
// HTTP downloads for the programs' URL calls: a GET of an http or https URL into memory, bounded
// by a connect time-out, a total time-out and a body size cap, and stoppable at any moment
// through an event. Redirects are followed (at most kHttpMaxRedirects, to http or https only).
// Proxies come from the usual environment variables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/Event.h"

namespace platform {

inline constexpr uint32_t kHttpConnectTimeoutMs = 15000;
inline constexpr uint32_t kHttpTotalTimeoutMs = 60000;
inline constexpr size_t kHttpMaxBodyBytes = size_t{16} << 20;
inline constexpr long kHttpMaxRedirects = 5;

struct HttpLimits {
  uint32_t connectTimeoutMs = kHttpConnectTimeoutMs;
  uint32_t totalTimeoutMs = kHttpTotalTimeoutMs;
  size_t maxBodyBytes = kHttpMaxBodyBytes;
};

// Results of HttpGet.
inline constexpr int kHttpOk = 0;
inline constexpr int kHttpBadUrl = -1;  // not an http or https URL
inline constexpr int kHttpFailed = -2;  // name lookup, connection or transfer failed
inline constexpr int kHttpTimedOut = -3;
inline constexpr int kHttpTooLarge = -4;  // the body exceeds maxBodyBytes
inline constexpr int kHttpStopped = -5;   // the stop event was set

struct HttpResponse {
  long status = 0;  // the server's status code (of the last response after redirects)
  std::vector<uint8_t> body;
};

// Fetches url into *response. kHttpOk means a complete response arrived, whatever its status;
// callers decide which statuses they accept. The stop event (optional) ends the transfer
// within moments of being set.
int HttpGet(const std::string& url, HttpResponse* response, const HttpLimits& limits = {},
            const Event* stop = nullptr);

}  // namespace platform
