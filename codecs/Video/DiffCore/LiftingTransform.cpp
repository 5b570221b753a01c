#include "codecs/Video/DiffCore/LiftingTransform.h"

#include <algorithm>

namespace Codecs {
namespace {

constexpr uint32_t kComponents = 3;

int16_t Wrap(int32_t v) { return static_cast<int16_t>(v); }

// Lifts an even number m of samples in place (natural order).
void LiftForward(int16_t* x, uint32_t m) {
  for (uint32_t i = 1; i < m; i += 2) {
    const int32_t right = (i + 1 < m) ? x[i + 1] : x[i - 1];
    x[i] = Wrap(x[i] - ((x[i - 1] + right) >> 1));
  }
  for (uint32_t i = 0; i < m; i += 2) {
    const int32_t left = (i == 0) ? x[1] : x[i - 1];
    x[i] = Wrap(x[i] + ((left + x[i + 1] + 2) >> 2));
  }
}

void LiftInverse(int16_t* x, uint32_t m) {
  for (uint32_t i = 0; i < m; i += 2) {
    const int32_t left = (i == 0) ? x[1] : x[i - 1];
    x[i] = Wrap(x[i] - ((left + x[i + 1] + 2) >> 2));
  }
  for (uint32_t i = 1; i < m; i += 2) {
    const int32_t right = (i + 1 < m) ? x[i + 1] : x[i - 1];
    x[i] = Wrap(x[i] + ((x[i - 1] + right) >> 1));
  }
}

// The same steps on `lanes` lines side by side, sample i of line b at x[i * lanes + b], so that
// every step runs along whole rows and the compiler vectorises it.
void LiftForwardLanes(int16_t* x, uint32_t m, uint32_t lanes) {
  auto row = [&](uint32_t i) { return x + static_cast<size_t>(i) * lanes; };
  for (uint32_t i = 1; i < m; i += 2) {
    int16_t* r = row(i);
    const int16_t *p = row(i - 1), *q = row(i + 1 < m ? i + 1 : i - 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Wrap(r[b] - ((p[b] + q[b]) >> 1));
  }
  for (uint32_t i = 0; i < m; i += 2) {
    int16_t* r = row(i);
    const int16_t *p = row(i == 0 ? 1 : i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Wrap(r[b] + ((p[b] + q[b] + 2) >> 2));
  }
}

void LiftInverseLanes(int16_t* x, uint32_t m, uint32_t lanes) {
  auto row = [&](uint32_t i) { return x + static_cast<size_t>(i) * lanes; };
  for (uint32_t i = 0; i < m; i += 2) {
    int16_t* r = row(i);
    const int16_t *p = row(i == 0 ? 1 : i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Wrap(r[b] - ((p[b] + q[b] + 2) >> 2));
  }
  for (uint32_t i = 1; i < m; i += 2) {
    int16_t* r = row(i);
    const int16_t *p = row(i - 1), *q = row(i + 1 < m ? i + 1 : i - 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Wrap(r[b] + ((p[b] + q[b]) >> 1));
  }
}

// The same steps on one line held as its even samples e and its odd samples o, h of each (the
// natural order's sample 2k is e[k], 2k + 1 is o[k]): unit strides that the compiler vectorises,
// with the mirrored ends taken out of the loops.
void LiftForwardSplit(int16_t* e, int16_t* o, uint32_t h) {
  for (uint32_t k = 0; k + 1 < h; ++k) o[k] = Wrap(o[k] - ((e[k] + e[k + 1]) >> 1));
  o[h - 1] = Wrap(o[h - 1] - ((e[h - 1] + e[h - 1]) >> 1));
  e[0] = Wrap(e[0] + ((o[0] + o[0] + 2) >> 2));
  for (uint32_t k = 1; k < h; ++k) e[k] = Wrap(e[k] + ((o[k - 1] + o[k] + 2) >> 2));
}

void LiftInverseSplit(int16_t* e, int16_t* o, uint32_t h) {
  e[0] = Wrap(e[0] - ((o[0] + o[0] + 2) >> 2));
  for (uint32_t k = 1; k < h; ++k) e[k] = Wrap(e[k] - ((o[k - 1] + o[k] + 2) >> 2));
  for (uint32_t k = 0; k + 1 < h; ++k) o[k] = Wrap(o[k] + ((e[k] + e[k + 1]) >> 1));
  o[h - 1] = Wrap(o[h - 1] + ((e[h - 1] + e[h - 1]) >> 1));
}

}  // namespace

CLiftingTransform::CLiftingTransform(uint32_t width, uint32_t height)
    : width_(width), height_(height), layout_(width, height) {
  block_.resize(static_cast<size_t>(width) * height * kComponents);
  evens_.resize(size_t{kComponents} * ((width + 1) / 2));
  odds_.resize(size_t{kComponents} * (width / 2));
}

// Row samples of w pixels in natural order into each component's even and odd samples.
void CLiftingTransform::SplitRow(const int16_t* row, uint32_t w) {
  const uint32_t half = w / 2;
  int16_t *e0 = Evens(0), *e1 = Evens(1), *e2 = Evens(2), *o0 = Odds(0), *o1 = Odds(1), *o2 = Odds(2);
  for (uint32_t k = 0; k < half; ++k, row += 2 * kComponents) {
    e0[k] = row[0];
    e1[k] = row[1];
    e2[k] = row[2];
    o0[k] = row[3];
    o1[k] = row[4];
    o2[k] = row[5];
  }
  if (w % 2 != 0) {
    e0[half] = row[0];
    e1[half] = row[1];
    e2[half] = row[2];
  }
}

void CLiftingTransform::MergeRow(int16_t* row, uint32_t w) {
  const uint32_t half = w / 2;
  const int16_t *e0 = Evens(0), *e1 = Evens(1), *e2 = Evens(2), *o0 = Odds(0), *o1 = Odds(1), *o2 = Odds(2);
  for (uint32_t k = 0; k < half; ++k, row += 2 * kComponents) {
    row[0] = e0[k];
    row[1] = e1[k];
    row[2] = e2[k];
    row[3] = o0[k];
    row[4] = o1[k];
    row[5] = o2[k];
  }
  if (w % 2 != 0) {
    row[0] = e0[half];
    row[1] = e1[half];
    row[2] = e2[half];
  }
}

void CLiftingTransform::ForwardLine(int16_t* samples, uint32_t n, uint32_t stride, int16_t* scratch) {
  for (uint32_t i = 0; i < n; ++i) scratch[i] = samples[i * stride];
  // An odd last sample is set aside and becomes the last low output unchanged.
  LiftForward(scratch, n & ~1u);
  const uint32_t lows = (n + 1) / 2;
  for (uint32_t i = 0; i < lows; ++i) samples[i * stride] = scratch[2 * i];
  for (uint32_t i = 0; i < n / 2; ++i) samples[(lows + i) * stride] = scratch[2 * i + 1];
}

void CLiftingTransform::InverseLine(int16_t* samples, uint32_t n, uint32_t stride, int16_t* scratch) {
  const uint32_t lows = (n + 1) / 2;
  for (uint32_t i = 0; i < lows; ++i) scratch[2 * i] = samples[i * stride];
  for (uint32_t i = 0; i < n / 2; ++i) scratch[2 * i + 1] = samples[(lows + i) * stride];
  LiftInverse(scratch, n & ~1u);
  for (uint32_t i = 0; i < n; ++i) samples[i * stride] = scratch[i];
}

// A level lifts every row, the three components of a pixel side by side, then every column, the
// whole row of samples side by side; each pass lifts a copy in natural order and writes the low
// outputs first and the high outputs after them. An odd last sample is set aside (not lifted) and
// becomes the last low output unchanged.
void CLiftingTransform::ForwardLevel(int16_t* planes, uint32_t w, uint32_t h) {
  const size_t rowPitch = size_t{width_} * kComponents;
  const size_t rowSamples = size_t{w} * kComponents;
  int16_t* block = block_.data();
  const uint32_t lowsAcross = (w + 1) / 2, lowsDown = (h + 1) / 2;
  const uint32_t half = w / 2;
  for (uint32_t y = 0; y < h && half > 0; ++y) {
    int16_t* row = planes + y * rowPitch;
    SplitRow(row, w);
    for (uint32_t c = 0; c < kComponents; ++c) LiftForwardSplit(Evens(c), Odds(c), half);
    for (uint32_t k = 0; k < lowsAcross; ++k)
      for (uint32_t c = 0; c < kComponents; ++c) row[k * kComponents + c] = Evens(c)[k];
    int16_t* highs = row + lowsAcross * kComponents;
    for (uint32_t k = 0; k < half; ++k)
      for (uint32_t c = 0; c < kComponents; ++c) highs[k * kComponents + c] = Odds(c)[k];
  }
  for (uint32_t y = 0; y < h; ++y) std::copy(planes + y * rowPitch, planes + y * rowPitch + rowSamples, block + y * rowSamples);
  LiftForwardLanes(block, h & ~1u, static_cast<uint32_t>(rowSamples));
  for (uint32_t i = 0; i < lowsDown; ++i)
    std::copy(block + 2 * i * rowSamples, block + (2 * i + 1) * rowSamples, planes + i * rowPitch);
  for (uint32_t i = 0; i < h / 2; ++i)
    std::copy(block + (2 * i + 1) * rowSamples, block + (2 * i + 2) * rowSamples, planes + (lowsDown + i) * rowPitch);
}

void CLiftingTransform::InverseLevel(int16_t* planes, uint32_t w, uint32_t h) {
  const size_t rowPitch = size_t{width_} * kComponents;
  const size_t rowSamples = size_t{w} * kComponents;
  int16_t* block = block_.data();
  const uint32_t lowsAcross = (w + 1) / 2, lowsDown = (h + 1) / 2;
  for (uint32_t i = 0; i < lowsDown; ++i)
    std::copy(planes + i * rowPitch, planes + i * rowPitch + rowSamples, block + 2 * i * rowSamples);
  for (uint32_t i = 0; i < h / 2; ++i)
    std::copy(planes + (lowsDown + i) * rowPitch, planes + (lowsDown + i) * rowPitch + rowSamples,
              block + (2 * i + 1) * rowSamples);
  LiftInverseLanes(block, h & ~1u, static_cast<uint32_t>(rowSamples));
  for (uint32_t y = 0; y < h; ++y) std::copy(block + y * rowSamples, block + (y + 1) * rowSamples, planes + y * rowPitch);
  const uint32_t half = w / 2;
  for (uint32_t y = 0; y < h && half > 0; ++y) {
    int16_t* row = planes + y * rowPitch;
    for (uint32_t k = 0; k < lowsAcross; ++k)
      for (uint32_t c = 0; c < kComponents; ++c) Evens(c)[k] = row[k * kComponents + c];
    const int16_t* highs = row + lowsAcross * kComponents;
    for (uint32_t k = 0; k < half; ++k)
      for (uint32_t c = 0; c < kComponents; ++c) Odds(c)[k] = highs[k * kComponents + c];
    for (uint32_t c = 0; c < kComponents; ++c) LiftInverseSplit(Evens(c), Odds(c), half);
    MergeRow(row, w);
  }
}

void CLiftingTransform::Forward(int16_t* planes) {
  for (uint32_t i = layout_.Count(); i-- > 0;) {
    const SubbandLevel& level = layout_[i];
    ForwardLevel(planes, level.lowWidth + level.highWidth, level.lowHeight + level.highHeight);
  }
}

void CLiftingTransform::Inverse(int16_t* planes) {
  for (uint32_t i = 0; i < layout_.Count(); ++i) {
    const SubbandLevel& level = layout_[i];
    InverseLevel(planes, level.lowWidth + level.highWidth, level.lowHeight + level.highHeight);
  }
}

}  // namespace Codecs
