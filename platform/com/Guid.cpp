/*
 * Converts ids between the GUID struct and their braced 38-character text. Parsing checks the
 * length and the fixed punctuation first, then reads each hex field at its known offset into a
 * local GUID, which is copied to the caller only once every field has been read. Printing produces
 * the same layout through one format string.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace platform {
namespace {

constexpr int kNotHexDigit = -1;

// The digit's value, or kNotHexDigit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kNotHexDigit;
}

// Reads `digits` hex digits at text[at]; false when one is not a hex digit.
bool ReadHex(std::string_view text, size_t at, int digits, uint32_t* value) {
  // The caller must have checked that text reaches at + digits. At most 8 digits fit, since a
  // ninth would shift the first one out.
  uint32_t result = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = HexValue(text[at + i]);
    if (digit == kNotHexDigit) return false;
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 | 15 = 31.
    result = (result << 4) | static_cast<uint32_t>(digit);
  }
  *value = result;
  return true;
}

bool ParseGuid(std::string_view text, GUID* id) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  constexpr size_t kLength = 38;
  if (id == nullptr || text.size() != kLength || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-')
    return false;
  GUID parsed{};
  uint32_t value = 0;
  if (!ReadHex(text, 1, 8, &value)) return false;
  parsed.Data1 = value;
  if (!ReadHex(text, 10, 4, &value)) return false;
  parsed.Data2 = static_cast<uint16_t>(value);
  if (!ReadHex(text, 15, 4, &value)) return false;
  parsed.Data3 = static_cast<uint16_t>(value);
  // Data4: two bytes before the last dash, six after it.
  const size_t offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, offsets[i], 2, &value)) return false;
    parsed.Data4[i] = static_cast<uint8_t>(value);
  }
  *id = parsed;
  return true;
}

}  // namespace

std::string GuidToString(REFGUID id) {
  // The text takes 38 characters and a terminating zero, 39 of these 40 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                id.Data4[6], id.Data4[7]);
  return text;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* id) {
  if (id == nullptr) return E_INVALIDARG;
  return ParseGuid(text, id) ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace platform
