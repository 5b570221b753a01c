#pragma once
// How far two pictures (or planes) lie apart: the mean absolute difference and the root of
// the mean squared difference, both rounded down. The encoders' scene and rate decisions read
// these two figures.
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace Codecs {

struct DifferenceFigures {
  int64_t mean = 0;  // floor(sum |a - b| / n)
  int64_t rms = 0;   // floor(sqrt(sum (a - b)^2 / n))
};

// Sums are kept in 64 bits, so any plane size is safe; n = 0 gives zeros.
template <typename Sample>
DifferenceFigures MeasureDifferenceFigures(const Sample* a, const Sample* b, size_t n) {
  DifferenceFigures figures;
  if (n == 0) return figures;
  uint64_t sumAbs = 0;
  uint64_t sumSquares = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t d = static_cast<int64_t>(a[i]) - static_cast<int64_t>(b[i]);
    const uint64_t magnitude = static_cast<uint64_t>(d < 0 ? -d : d);
    sumAbs += magnitude;
    sumSquares += magnitude * magnitude;
  }
  figures.mean = static_cast<int64_t>(sumAbs / n);
  figures.rms =
      static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(sumSquares) / static_cast<double>(n))));
  return figures;
}

}  // namespace Codecs
