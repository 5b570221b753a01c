#include "codecs/Video/Wrappers/testing/Mpeg4Streams.h"

#include <cstddef>

namespace Codecs::Testing {
namespace {

// The header's width and height: 13 bits each, each followed by a marker bit of 1.
constexpr int kSideBits = 13;
constexpr int kSideAndMarker = kSideBits + 1;
constexpr unsigned kEightAndMarker = 8u << 1 | 1;

unsigned ReadBits(const std::string& bytes, size_t at, int count) {
  unsigned value = 0;
  for (int i = 0; i < count; ++i, ++at)
    value = value << 1 | ((static_cast<uint8_t>(bytes[at / 8]) >> (7 - at % 8)) & 1);
  return value;
}

void WriteBits(std::string& bytes, size_t at, int count, unsigned value) {
  for (int i = 0; i < count; ++i, ++at) {
    const auto mask = static_cast<uint8_t>(1 << (7 - at % 8));
    auto byte = static_cast<uint8_t>(bytes[at / 8]);
    byte = (value >> (count - 1 - i) & 1) ? byte | mask : byte & static_cast<uint8_t>(~mask);
    bytes[at / 8] = static_cast<char>(byte);
  }
}

}  // namespace

bool AnnounceMpeg4Size(std::string& frame, int width, int height) {
  for (size_t at = 0; at + 2 * kSideAndMarker <= frame.size() * 8; ++at) {
    if (ReadBits(frame, at, kSideAndMarker) != kEightAndMarker ||
        ReadBits(frame, at + kSideAndMarker, kSideAndMarker) != kEightAndMarker)
      continue;
    WriteBits(frame, at, kSideBits, static_cast<unsigned>(width));
    WriteBits(frame, at + kSideAndMarker, kSideBits, static_cast<unsigned>(height));
    return true;
  }
  return false;
}

}  // namespace Codecs::Testing
