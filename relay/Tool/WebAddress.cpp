/*
 * Cuts an address text into a host part and a port part, then accepts each only in a strict form,
 * without looking any name up. ParseWebAddress splits at the closing bracket or the first colon,
 * checks the host and hands the digits to ReadPort; the results are stored after the last check.
 */
#include "relay/Tool/WebAddress.h"

#include <arpa/inet.h>

#include <cctype>

namespace ZPRRelay {
namespace {

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// At most five digits keep value within 99999, so it cannot overflow before the range check.
// Leading zeros count as digits: "00080" gives 80.
bool ReadPort(std::string_view text, uint32_t& port) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

}  // namespace

bool ParseWebAddress(std::string_view text, std::string& host, uint32_t& port, std::string& why) {
  std::string_view name, rest;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      why = "an IPv6 address has no closing bracket";
      return false;
    }
    const std::string address(text.substr(1, close - 1));
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
      why = "\"" + address + "\" between the brackets is no IPv6 address";
      return false;
    }
    // The brackets stay in name; its leading '[' is what lets it skip the IPv4 check further down.
    name = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else {
    const size_t colon = text.find(':');
    name = text.substr(0, colon);
    // rest keeps its colon, so "host" (empty rest) and "host:" (rest ":") get different reasons.
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    // The search starts past the separator. It precedes the empty-name check so that "::1:8580" is
    // told about brackets.
    if (rest.find(':', 1) != std::string_view::npos) {
      why = "an IPv6 address goes in brackets: [ADDRESS]:PORT";
      return false;
    }
    if (name.empty()) {
      why = "no host before the port";
      return false;
    }
    for (const char c : name) {
      if (!IsNameCharacter(c)) {
        why = "the host \"" + std::string(name) + "\" holds a character no host name has";
        return false;
      }
    }
  }
  // A host of digits and dots alone is an IPv4 address, never a name: one with a part over 255
  // (or too few parts) is refused rather than looked up.
  if (name.front() != '[' && name.find_first_not_of("0123456789.") == std::string_view::npos) {
    const std::string address(name);
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
      why = "\"" + address + "\" is no IPv4 address (four numbers from 0 to 255)";
      return false;
    }
  }
  if (rest.empty()) {
    why = "no port after the host (HOST:PORT)";
    return false;
  }
  uint32_t number = 0;
  if (rest.front() != ':' || !ReadPort(rest.substr(1), number)) {
    why = "\"" + std::string(rest) + "\" after the host is no port from 1 to 65535";
    return false;
  }
  host = name;
  port = number;
  return true;
}

}  // namespace ZPRRelay
