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

}  // namespace

CLiftingTransform::CLiftingTransform(uint32_t width, uint32_t height)
    : width_(width), height_(height), layout_(width, height) {
  scratch_.resize(std::max(width, height));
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

void CLiftingTransform::ForwardLevel(int16_t* planes, uint32_t w, uint32_t h) {
  const uint32_t rowPitch = width_ * kComponents;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t c = 0; c < kComponents; ++c)
      ForwardLine(planes + y * rowPitch + c, w, kComponents, scratch_.data());
  for (uint32_t x = 0; x < w; ++x)
    for (uint32_t c = 0; c < kComponents; ++c)
      ForwardLine(planes + x * kComponents + c, h, rowPitch, scratch_.data());
}

void CLiftingTransform::InverseLevel(int16_t* planes, uint32_t w, uint32_t h) {
  const uint32_t rowPitch = width_ * kComponents;
  for (uint32_t x = 0; x < w; ++x)
    for (uint32_t c = 0; c < kComponents; ++c)
      InverseLine(planes + x * kComponents + c, h, rowPitch, scratch_.data());
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t c = 0; c < kComponents; ++c)
      InverseLine(planes + y * rowPitch + c, w, kComponents, scratch_.data());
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
