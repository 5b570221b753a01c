#pragma once
// Test sound for the Ogg tests: 8000 samples per second, mono, 16-bit little-endian, whose
// loudness steps every half second, and the loudness measure used to compare it after a round trip.
#include <cmath>
#include <cstdint>
#include <vector>

namespace Codecs {
namespace Testing {

constexpr int kRate = 8000;
constexpr int kStepSamples = kRate / 2;
constexpr float kLevels[] = {0.5f, 0.05f, 0.3f, 0.0f, 0.4f, 0.1f};

inline std::vector<uint8_t> SteppedTones(int seconds) {
  std::vector<uint8_t> pcm;
  const int n = seconds * kRate;
  for (int i = 0; i < n; ++i) {
    const float level = kLevels[(i / kStepSamples) % (sizeof(kLevels) / sizeof(kLevels[0]))];
    const float t = static_cast<float>(i) / kRate;
    const float v =
        level * (0.6f * std::sin(2 * 3.14159265f * 330 * t) + 0.4f * std::sin(2 * 3.14159265f * 710 * t));
    const int16_t s = static_cast<int16_t>(v * 32767);
    pcm.push_back(static_cast<uint8_t>(s & 0xFF));
    pcm.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
  }
  return pcm;
}

inline std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> out(pcm.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
  return out;
}

// Root mean square of count samples from start (0 when out of range).
inline double Rms(const std::vector<int16_t>& s, size_t start, size_t count) {
  if (start + count > s.size()) return 0;
  double sum = 0;
  for (size_t i = start; i < start + count; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / count);
}

}  // namespace Testing
}  // namespace Codecs
