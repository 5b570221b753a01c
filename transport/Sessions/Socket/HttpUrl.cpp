/*
 * Cuts an http URL at its delimiters to get the host text and the port number, decoding and
 * resolving nothing.
 */
#include "transport/Sessions/Socket/HttpUrl.h"

#include <strings.h>

#include <cctype>

namespace Transport {
namespace {

constexpr char kScheme[] = "http://";
constexpr uint32_t kDefaultPort = 80;

}  // namespace

// On false, host may already hold the parsed name while port is still 80, so the result has to be
// checked first.
bool SplitHttpUrl(const char* url, std::string& host, uint32_t& port) {
  host.clear();
  port = kDefaultPort;
  if (url == nullptr || strncasecmp(url, kScheme, sizeof kScheme - 1) != 0) return false;
  const std::string rest(url + sizeof kScheme - 1);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string::npos) return false;
  const size_t colon = authority.find(':');
  host = authority.substr(0, colon);
  if (host.empty()) return false;
  if (colon == std::string::npos) return true;
  const std::string digits = authority.substr(colon + 1);
  // Five digits keep value at 99999 or less, so it cannot overflow: "00080" gives 80, "000080" is
  // refused.
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace Transport
