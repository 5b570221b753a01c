#pragma once
// Reading the order of the capture graph's synthetic pictures after they were coded and decoded:
// the synthetic camera (and the test clips) draw picture n with a white row at n mod the
// picture's height, which stays the brightest row through coding. The synthetic tone is read back
// by its loudest sample.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/Image/DibHeader.h"
#include "transport/Loader/testing/RecordingPlayerSite.h"

namespace Testing {

// The brightest row of a decoded picture, in the order the picture stores its rows.
inline int BrightestRow(const Transport::Testing::CRecordingPlayerSite::Picture& picture) {
  const int stride = Codecs::DibStride24(picture.width);
  const int rows = std::abs(picture.height);
  int best = -1;
  long bestSum = -1;
  for (int y = 0; y < rows; ++y) {
    long sum = 0;
    for (int x = 0; x < picture.width * 3; ++x) sum += picture.bits[static_cast<size_t>(y) * stride + x];
    if (sum > bestSum) {
      bestSum = sum;
      best = y;
    }
  }
  return best;
}

// Whether every picture's white row lies 1 to maxStep rows on from the one before, always the
// same way round (which way depends on the row order the player stores).
inline bool PicturesInOrder(const std::vector<int>& rows, int height, int maxStep) {
  int forward = 0;
  int backward = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    const int step = (rows[i] - rows[i - 1] + height) % height;
    if (step >= 1 && step <= maxStep) ++forward;
    if (step >= height - maxStep && step <= height - 1) ++backward;
  }
  const int steps = static_cast<int>(rows.size()) - 1;
  return forward == steps || backward == steps;
}

// The largest magnitude of 16-bit PCM: the tone reaches well over 500, silence stays near 0.
inline int SoundPeak(const std::vector<uint8_t>& pcm) {
  int peak = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    int16_t sample = 0;
    std::memcpy(&sample, &pcm[i], 2);
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

}  // namespace Testing
