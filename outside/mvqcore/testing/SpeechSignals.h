#pragma once
// Speech-like test sound for the speech codecs and everything that carries their blocks: a
// voiced buzz at a chosen pitch, and the measures a test reads back from decoded sound (its
// pitch and its level). 16-bit mono PCM at 8000 samples per second, host byte order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Mvq::Testing {

inline constexpr int kSampleRate = 8000;

// Glottal pulses at pitchHz through two vowel resonances, continuing from block to block.
class SyntheticVoice {
 public:
  explicit SyntheticVoice(double pitchHz, double level = 4000.0)
      : m_period(kSampleRate / pitchHz), m_level(level), m_phase(m_period) {}

  std::vector<uint8_t> Next(int samples) {
    std::vector<uint8_t> bytes(static_cast<size_t>(samples) * 2);
    for (int i = 0; i < samples; ++i) {
      double pulse = 0.0;
      if (m_phase >= m_period) {
        m_phase -= m_period;
        pulse = m_level;
      }
      m_phase += 1.0;
      // Resonances near 700 Hz and 1200 Hz, each with a bandwidth of about 100 Hz.
      const double a = pulse + 1.6 * m_a1 - 0.925 * m_a2;
      m_a2 = m_a1;
      m_a1 = a;
      const double b = 0.3 * a + 1.2 * m_b1 - 0.925 * m_b2;
      m_b2 = m_b1;
      m_b1 = b;
      const auto s = static_cast<int16_t>(std::clamp(b, -32768.0, 32767.0));
      std::memcpy(&bytes[static_cast<size_t>(i) * 2], &s, 2);
    }
    return bytes;
  }

 private:
  double m_period;
  double m_level;
  double m_phase;  // samples since the last pulse; the first sample is one
  double m_a1 = 0, m_a2 = 0, m_b1 = 0, m_b2 = 0;
};

inline std::vector<double> Samples(const uint8_t* pcm, size_t bytes) {
  std::vector<double> x(bytes / 2);
  for (size_t i = 0; i < x.size(); ++i) {
    int16_t s;
    std::memcpy(&s, pcm + 2 * i, 2);
    x[i] = s;
  }
  return x;
}

inline double RmsOf(const uint8_t* pcm, size_t bytes) {
  const std::vector<double> x = Samples(pcm, bytes);
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// The pitch between 60 and 400 Hz: the shortest lag whose correlation is a peak close to the
// best one, so that a multiple of the period never wins. 0 for silence.
inline double EstimatePitchHz(const uint8_t* pcm, size_t bytes) {
  const std::vector<double> x = Samples(pcm, bytes);
  const int shortest = kSampleRate / 400, longest = kSampleRate / 60;
  if (x.size() < static_cast<size_t>(2 * longest) || RmsOf(pcm, bytes) < 1.0) return 0.0;
  std::vector<double> r(longest + 2, 0.0);
  double best = 0.0;
  for (int lag = shortest - 1; lag <= longest + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i + lag < x.size(); ++i) {
      xy += x[i] * x[i + lag];
      xx += x[i] * x[i];
      yy += x[i + lag] * x[i + lag];
    }
    r[std::min(lag, longest + 1)] = xy / std::sqrt(xx * yy + 1e-9);
    if (lag >= shortest && lag <= longest) best = std::max(best, r[lag]);
  }
  for (int lag = shortest; lag <= longest; ++lag)
    if (r[lag] >= 0.85 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
      return static_cast<double>(kSampleRate) / lag;
  return 0.0;
}

}  // namespace Mvq::Testing
