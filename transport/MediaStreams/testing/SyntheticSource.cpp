/*
 * Writes a number into a picture as bright and dark bars, reads it back from a decoded copy, and
 * generates a sine tone in blocks. Picture and ReadNumber depend on one layout, with kNumberBits
 * equal columns across the upper half and the highest bit on the left, so a change to one needs
 * the same change in the other. Only the tone generator keeps state between calls: its sample
 * position.
 */
#include "transport/MediaStreams/testing/SyntheticSource.h"

#include <cmath>
#include <cstring>

namespace Transport::Testing {
namespace {

constexpr uint8_t kDark = 16;
constexpr uint8_t kBright = 240;
// Bars read as a bit only when their mean is this far from mid-grey.
constexpr int kReadMargin = 48;

}  // namespace

std::vector<uint8_t> SyntheticPictureSource::Picture(uint32_t number) const {
  std::vector<uint8_t> picture(static_cast<size_t>(m_width) * m_height * 3);
  const int barRows = m_height / 2;
  for (int y = 0; y < m_height; ++y) {
    uint8_t* row = picture.data() + static_cast<size_t>(y) * m_width * 3;
    for (int x = 0; x < m_width; ++x) {
      uint8_t* pixel = row + x * 3;
      if (y < barRows) {
        // Every x below m_width gives a bit from 0 to 3: at width 64, x = 15 gives 0, x = 16 gives
        // 1 and x = 63 gives 3.
        const int bit = (x * kNumberBits) / m_width;
        const bool set = ((number >> (kNumberBits - 1 - bit)) & 1u) != 0;
        std::memset(pixel, set ? kBright : kDark, 3);
      } else {
        pixel[0] = static_cast<uint8_t>((x * 4 + number * 8) & 0xFF);
        pixel[1] = static_cast<uint8_t>(y * 4);
        pixel[2] = static_cast<uint8_t>(128 + ((x + y) & 63));
      }
    }
  }
  return picture;
}

int SyntheticPictureSource::ReadNumber(const uint8_t* picture, int width, int height, int stride,
                                       bool bottomUp) {
  int number = 0;
  const int barRows = height / 2;
  for (int bit = 0; bit < kNumberBits; ++bit) {
    // The middle half of each bar, away from edges that coding blurs.
    const int x0 = bit * width / kNumberBits + width / (kNumberBits * 4);
    // At width 64, bit 1 covers columns 16 to 31 and is sampled from 20 to 27.
    const int x1 = (bit + 1) * width / kNumberBits - width / (kNumberBits * 4);
    int64_t sum = 0;
    int64_t samples = 0;
    for (int y = barRows / 4; y < barRows * 3 / 4; ++y) {
      const int storedRow = bottomUp ? height - 1 - y : y;
      const uint8_t* row = picture + static_cast<size_t>(storedRow) * stride;
      for (int x = x0; x < x1; ++x) {
        sum += row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2];
        samples += 3;
      }
    }
    // A height below 4 leaves no rows to sample, and this return keeps the division below from
    // dividing by zero.
    if (samples == 0) return kUnreadable;
    const int mean = static_cast<int>(sum / samples);
    if (mean > 128 + kReadMargin) {
      number = number * 2 + 1;
    } else if (mean < 128 - kReadMargin) {
      number = number * 2;
    } else {
      return kUnreadable;
    }
  }
  return number;
}

std::vector<uint8_t> SyntheticSoundSource::Next(int samples) {
  std::vector<uint8_t> pcm(static_cast<size_t>(samples > 0 ? samples : 0) * 2);
  const double step = 2.0 * M_PI * m_frequency / m_sampleRate;
  for (int i = 0; i < samples; ++i) {
    // m_position runs on across calls, so two blocks of 80 samples equal one block of 160, with no
    // jump in phase between them.
    const auto value =
        static_cast<int16_t>(std::lround(m_amplitude * std::sin(step * static_cast<double>(m_position++))));
    std::memcpy(pcm.data() + i * 2, &value, 2);
  }
  return pcm;
}

}  // namespace Transport::Testing
