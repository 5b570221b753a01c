#pragma once
// A 24-bit device-independent bitmap as the programs keep pictures: rows stored bottom-up (the
// picture's last row first), pixels as blue, green, red bytes, each row padded with zero bytes
// to a multiple of 4. Decoders write into it and drawing code reads it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The largest picture the type allocates: 256 MiB of pixels.
inline constexpr size_t kMaxDibBytes = size_t{256} << 20;

class Dib24 {
 public:
  // Bytes of one stored row: width x 3 rounded up to a multiple of 4.
  static constexpr size_t RowBytes(uint32_t width) { return (size_t{width} * 3 + 3) & ~size_t{3}; }

  // The bytes of a width x height picture, or 0 when either side is 0 or the picture exceeds
  // maxBytes (the arithmetic cannot overflow for 32-bit sides).
  static size_t ImageBytes(uint32_t width, uint32_t height, size_t maxBytes = kMaxDibBytes);

  Dib24() = default;

  // Makes a zero-filled picture (padding included); false, leaving the picture empty, when
  // ImageBytes refuses the size.
  bool Create(uint32_t width, uint32_t height, size_t maxBytes = kMaxDibBytes);
  void Reset();
  // Hands the stored rows over (bottom-up, padded) and leaves the picture empty.
  std::vector<uint8_t> ReleaseBits();

  bool Empty() const { return bits_.empty(); }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  size_t Stride() const { return RowBytes(width_); }
  size_t Size() const { return bits_.size(); }
  uint8_t* Bits() { return bits_.data(); }
  const uint8_t* Bits() const { return bits_.data(); }

  // The row y counted from the top of the picture, which is stored at height - 1 - y.
  uint8_t* TopDownRow(uint32_t y) { return bits_.data() + (size_t{height_} - 1 - y) * Stride(); }
  const uint8_t* TopDownRow(uint32_t y) const { return bits_.data() + (size_t{height_} - 1 - y) * Stride(); }

 private:
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  std::vector<uint8_t> bits_;
};

}  // namespace platform
