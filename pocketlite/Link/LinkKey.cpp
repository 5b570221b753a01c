/*
 * Converts the link key between its 16 bytes and hexadecimal text, and reads it from the client's
 * settings with a built-in key to fall back on.
 */
#include "pocketlite/Link/LinkKey.h"

#include <openssl/crypto.h>

#include "pocketlite/Link/ClientProfile.h"

namespace PocketLite {

LinkKey DefaultLinkKey() {
  return {0x54, 0x61, 0x52, 0x76, 0x6F, 0x00, 0x00, 0x00, 0x3A, 0x91, 0xC4, 0x0E, 0x5B, 0x27, 0xD8, 0x66};
}

bool ParseLinkKey(std::string_view hex, LinkKey& key) {
  if (hex.size() != 2 * kKeyMaterialBytes) return false;
  LinkKey parsed{};
  for (size_t i = 0; i < kKeyMaterialBytes; ++i) {
    // OPENSSL_hexchar2int gives -1 for a character that is no digit. The pair "3A" becomes 3 << 4
    // | 10 = 58.
    const int high = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[2 * i]));
    const int low = OPENSSL_hexchar2int(static_cast<unsigned char>(hex[2 * i + 1]));
    if (high < 0 || low < 0) return false;
    parsed[i] = static_cast<uint8_t>(high << 4 | low);
  }
  key = parsed;
  return true;
}

std::string LinkKeyToHex(const LinkKey& key) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : key) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

LinkKey ReadLinkKeySetting() {
  LinkKey key = DefaultLinkKey();
  // The result can be ignored: a failed parse leaves the default in place.
  ParseLinkKey(ClientProfile().GetString(kSettingsSection, kLinkKeySetting, ""), key);
  return key;
}

}  // namespace PocketLite
