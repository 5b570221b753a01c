#pragma once
// A camera and a microphone without devices: numbered pictures and a steady tone, for tests and
// for running the capture side on machines without capture hardware.
#include <cstdint>
#include <vector>

namespace Transport::Testing {

// Pictures of 3-byte pixels (blue, green, red), rows packed, top row first. Each picture carries
// its number (modulo 16) as four wide black or white bars across its upper half, coarse enough
// to survive lossy coding; the lower half is a gradient that moves with the number.
class SyntheticPictureSource {
 public:
  static constexpr int kNumberBits = 4;

  SyntheticPictureSource(int width, int height) : m_width(width), m_height(height) {}

  std::vector<uint8_t> Picture(uint32_t number) const;

  // The number shown by a decoded picture whose rows are `stride` bytes apart, the top row
  // first unless bottomUp is set; kUnreadable when a bar is neither clearly dark nor clearly
  // bright.
  static constexpr int kUnreadable = -1;
  static int ReadNumber(const uint8_t* picture, int width, int height, int stride, bool bottomUp);

  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  int m_width;
  int m_height;
};

// 16-bit mono PCM (host byte order) of a sine tone, continuing from block to block.
class SyntheticSoundSource {
 public:
  explicit SyntheticSoundSource(int frequency = 440, int sampleRate = 8000, int amplitude = 8000)
      : m_frequency(frequency), m_sampleRate(sampleRate), m_amplitude(amplitude) {}

  // The next `samples` samples as bytes.
  std::vector<uint8_t> Next(int samples);

 private:
  int m_frequency;
  int m_sampleRate;
  int m_amplitude;
  uint64_t m_position = 0;
};

}  // namespace Transport::Testing
