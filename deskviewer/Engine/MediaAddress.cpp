/*
 * Splits a typed media address into host and port, writing the results after the checks have
 * passed.
 */
#include "deskviewer/Engine/MediaAddress.h"

#include <cstring>

namespace DeskViewer {

bool ParseMediaAddress(const char* text, std::string& host, int& port) {
  if (text == nullptr || *text == 0) return false;
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) {
    host = text;
    port = kDefaultMediaPort;
    return true;
  }
  if (colon == text) return false;
  const char* digits = colon + 1;
  // Five digits at most keep the value at 99999 or below, so it cannot overflow; the range check
  // then refuses 65536 and up.
  if (*digits == 0 || std::strlen(digits) > 5) return false;
  int value = 0;
  for (const char* p = digits; *p != 0; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  if (value > 65535) return false;
  host.assign(text, colon);
  port = value;
  return true;
}

}  // namespace DeskViewer
