#include "codecs/Image/DibHeader.h"

#include <cstring>

namespace Codecs {
namespace {

void Store32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace

void WriteDibHeader24(uint8_t* header, int width, int height) {
  std::memset(header, 0, kDibHeaderSize);
  Store32(header, kDibHeaderSize);
  Store32(header + 4, static_cast<uint32_t>(width));
  Store32(header + 8, static_cast<uint32_t>(height));
  header[12] = 1;   // planes
  header[14] = 24;  // bits per pixel
}

}  // namespace Codecs
