#pragma once
// The names behind a contact's country and category numbers, for its profile text.
//
// A country key is the two letters of its code as one 16-bit number, c0 + c1 * 256, so that the
// country field of a user details message carries the two letters in order on the wire.
#include <cstdint>
#include <span>

namespace PocketLite {

struct CountryEntry {
  char code[3];
  const char* name;
};

inline constexpr uint16_t CountryKey(char first, char second) {
  return static_cast<uint16_t>(static_cast<uint8_t>(first) + static_cast<uint8_t>(second) * 256);
}

// Every country, in the order the client lists them (239 entries).
std::span<const CountryEntry> Countries();
// The name of a country key, or null when the table has no such country.
const char* CountryName(uint16_t key);
// The name of a category (1 Family, 2 Adult, 3 Business, 4 Advertisement, 5 Entertainment), or
// null for any other number.
const char* CategoryName(uint16_t number);

}  // namespace PocketLite
