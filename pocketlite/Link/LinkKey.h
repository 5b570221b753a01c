#pragma once
// The key material of the link cipher, shared by the client, the messaging server and every peer.
// It is a setting with a default that every installation shares: the cipher keeps the traffic
// from being read at a glance, nothing more (see BlowfishStream.h).
#include <string>
#include <string_view>

#include "pocketlite/Link/BlowfishStream.h"

namespace PocketLite {

// The value in the client's "Settings" section: the 16 bytes as 32 hexadecimal digits.
inline constexpr const char* kLinkKeySetting = "LinkKey";

LinkKey DefaultLinkKey();
// Exactly 32 hexadecimal digits (either case); false leaves `key` unchanged.
bool ParseLinkKey(std::string_view hex, LinkKey& key);
std::string LinkKeyToHex(const LinkKey& key);
// The setting of the current device root, or the default when it is missing or malformed.
LinkKey ReadLinkKeySetting();

}  // namespace PocketLite
