#pragma once
// Pictures fetched by URL or file path and decoded from JPEG, as the skins and logos load them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gdi/Dib24.h"
#include "platform/sync/Event.h"

namespace ZPRRelay {

// Limits of one picture download.
inline constexpr size_t kBitmapMaxBytes = size_t{8} << 20;
inline constexpr uint32_t kBitmapConnectTimeoutMs = 10000;
inline constexpr uint32_t kBitmapTotalTimeoutMs = 30000;

struct BitmapSourceLimits {
  size_t maxBytes = kBitmapMaxBytes;
  uint32_t connectTimeoutMs = kBitmapConnectTimeoutMs;
  uint32_t totalTimeoutMs = kBitmapTotalTimeoutMs;
};

// Reads the resource at url whole: an http or https URL (a 2xx answer), a file URL
// ("file:///path" or "file://localhost/path", %XX escapes decoded) or a plain path ('\' and
// drive letters accepted, see platform::LocalPath). Other schemes, other files than regular
// files, and resources above maxBytes give nothing. The stop event (optional) ends a download.
std::optional<std::string> ReadUrlResource(const std::string& url, const BitmapSourceLimits& limits = {},
                                           const platform::Event* stop = nullptr);

// The picture at url (see ReadUrlResource), decoded from JPEG into a 24-bit picture; nothing
// when reading or decoding fails. Pictures are device-independent here, so no window is needed
// to make one.
std::optional<platform::Dib24> LoadBitmapFromUrl(const std::string& url,
                                                 const BitmapSourceLimits& limits = {},
                                                 const platform::Event* stop = nullptr);

}  // namespace ZPRRelay
