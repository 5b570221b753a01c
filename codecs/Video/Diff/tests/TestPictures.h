#pragma once
// Synthetic pictures for the difference codec's tests: textures that motion searches can lock
// onto, and the moves applied to them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Codecs::Testing {

// Smooth texture of an endless plane with a little fine grain, so that a window moved by
// (dx, dy) shows exactly the neighbouring part of the same plane and a motion search that
// walks downhill finds the move.
inline uint8_t TextureAt(int x, int y, int channel = 0) {
  const double v = 128 + 55 * std::sin(x / 5.0 + channel) + 45 * std::cos(y / 4.0 + x / 9.0 - channel);
  const uint32_t h = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u) ^ (uint32_t(channel) * 83492791u);
  const int grain = int((h * 2654435761u) >> 30);  // 0 .. 3
  return static_cast<uint8_t>(std::clamp(int(v) + grain, 0, 255));
}

// A plane of width x height bytes cut from the texture at (originX, originY).
inline std::vector<uint8_t> TexturePlane(int width, int height, int originX, int originY) {
  std::vector<uint8_t> p(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[size_t(y) * width + x] = TextureAt(x + originX, y + originY);
  return p;
}

// The same for 3-byte pixels.
inline std::vector<uint8_t> TexturePicture(int width, int height, int originX, int originY) {
  std::vector<uint8_t> p(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) p[(size_t(y) * width + x) * 3 + c] = TextureAt(x + originX, y + originY, c);
  return p;
}

inline std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng() & 0xFF);
  return v;
}

}  // namespace Codecs::Testing
