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

}  // namespace

CLiftingTransform::CLiftingTransform(uint32_t width, uint32_t height)
    : width_(width), height_(height), layout_(width, height) {
  block_.resize(static_cast<size_t>(width) * height * kComponents);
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
  for (uint32_t y = 0; y < h; ++y) {
    int16_t* row = planes + y * rowPitch;
    std::copy(row, row + rowSamples, block);
    LiftForwardLanes(block, w & ~1u, kComponents);
    for (uint32_t i = 0; i < lowsAcross; ++i)
      for (uint32_t c = 0; c < kComponents; ++c) row[i * kComponents + c] = block[2 * i * kComponents + c];
    for (uint32_t i = 0; i < w / 2; ++i)
      for (uint32_t c = 0; c < kComponents; ++c)
        row[(lowsAcross + i) * kComponents + c] = block[(2 * i + 1) * kComponents + c];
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
  for (uint32_t y = 0; y < h; ++y) {
    int16_t* row = planes + y * rowPitch;
    for (uint32_t i = 0; i < lowsAcross; ++i)
      for (uint32_t c = 0; c < kComponents; ++c) block[2 * i * kComponents + c] = row[i * kComponents + c];
    for (uint32_t i = 0; i < w / 2; ++i)
      for (uint32_t c = 0; c < kComponents; ++c)
        block[(2 * i + 1) * kComponents + c] = row[(lowsAcross + i) * kComponents + c];
    LiftInverseLanes(block, w & ~1u, kComponents);
    std::copy(block, block + rowSamples, row);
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
