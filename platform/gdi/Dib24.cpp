/*
 * Manages the pixel storage of a bottom-up 24-bit picture, keeping the sides at 0 whenever the
 * buffer is empty.
 */
#include "platform/gdi/Dib24.h"

#include <new>

namespace platform {

size_t Dib24::ImageBytes(uint32_t width, uint32_t height, size_t maxBytes) {
  if (width == 0 || height == 0) return 0;
  // A row is below 2^34 bytes, so dividing first keeps the product in range.
  const size_t row = RowBytes(width);
  if (row > maxBytes / height) return 0;
  return row * height;
}

bool Dib24::Create(uint32_t width, uint32_t height, size_t maxBytes) {
  // The old picture goes first, so a refused size or a failed allocation leaves an empty one.
  Reset();
  const size_t bytes = ImageBytes(width, height, maxBytes);
  if (bytes == 0) return false;
  try {
    bits_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

std::vector<uint8_t> Dib24::ReleaseBits() {
  std::vector<uint8_t> bits = std::move(bits_);
  Reset();
  return bits;
}

void Dib24::Reset() {
  // Swapping with a temporary frees the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(bits_);
  width_ = height_ = 0;
}

}  // namespace platform
