#pragma once
// Small synthetic pictures for the codec tests: smooth colour ramps with a square that moves
// with the frame number, so that key and delta frames both have something to code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Codecs::Testing {

inline std::vector<uint8_t> SyntheticPicture(uint32_t width, uint32_t height, uint32_t frame = 0) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3);
  const uint32_t side = std::max<uint32_t>(2, width / 5);
  const uint32_t left = (frame * 3) % std::max<uint32_t>(1, width - side);
  const uint32_t top = height / 4;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* px = &p[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(40 + 160 * x / width);
      px[1] = static_cast<uint8_t>(30 + 180 * y / height);
      px[2] = static_cast<uint8_t>(200 - 120 * (x + y) / (width + height));
      if (x >= left && x < left + side && y >= top && y < top + side) {
        px[0] = 230;
        px[1] = 220;
        px[2] = 40;
      }
    }
  }
  return p;
}

// Peak signal-to-noise ratio in dB of b against a over n bytes (99 for identical data).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Turns a bottom-up picture (last row first) into a top-down one, or back.
inline std::vector<uint8_t> FlipRows(const uint8_t* p, uint32_t width, uint32_t height) {
  const size_t row = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> out(row * height);
  for (uint32_t y = 0; y < height; ++y)
    std::copy(p + (height - 1 - y) * row, p + (height - y) * row, out.begin() + y * row);
  return out;
}

}  // namespace Codecs::Testing
