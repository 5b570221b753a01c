#pragma once
// A hash that every process and every build computes alike (64-bit FNV-1a), for numbers and
// names that several processes must agree on.
#include <cstdint>
#include <string_view>

namespace platform {

inline uint64_t StableHash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace platform
