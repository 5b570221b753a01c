/*
 * Smooths a picture channel by channel from weights that the constructor tabulates once. Apply
 * first copies the picture into a work buffer with a mirrored border, then filters each pixel from
 * that copy, so results written back into the picture never feed a later pixel and no pixel needs
 * an edge case. The buffer belongs to the object and is rewritten by each Apply, so calls on one
 * filter must not overlap.
 */
#include "codecs/Video/Diff/BilateralFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Codecs {
namespace {
constexpr int kBorder = 2;
constexpr int kSelfWeight = 128 * 128;  // spatial(centre) x range(0)

// Index into the picture of work-copy position `p` (-2 .. n + 1), mirrored without
// repeating the edge twice: -1 -> 0, -2 -> 1, n -> n - 1, n + 1 -> n - 2.
int Mirror(int p, int n) {
  if (p < 0) return -p - 1;
  if (p >= n) return 2 * n - p - 1;
  return p;
}
}  // namespace

CBilateralFilter::CBilateralFilter(uint16_t width, uint16_t height, uint8_t sigma)
    : width_(width), height_(height) {
  // The floor cuts the tail off: a difference of 0 weighs 128, 32 weighs 47, and from 71 on the
  // weight is 0, so such a neighbour has no say at all.
  for (int d = -256; d <= 256; ++d) {
    const double x = d / 32.0;
    range_[d + 256] = static_cast<uint8_t>(std::floor(128.0 * std::exp(-x * x)));
  }
  const double s2 = sigma > 0 ? double(sigma) * sigma : 1.0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) {
      const double r2 = double((i - 2) * (i - 2) + (j - 2) * (j - 2));
      spatial_[i * 5 + j] = static_cast<uint8_t>(std::floor(128.0 * std::exp(-r2 / s2)));
    }
  // Leaving work_ empty is what makes IsValid() false; the two weight tables are filled all the
  // same.
  if (width < 2 || height < 2 || sigma == 0) return;
  workStride_ = (size_t{width} + 2 * kBorder) * 3;
  work_.assign(workStride_ * (size_t{height} + 2 * kBorder), 0);
}

void CBilateralFilter::FillWorkCopy(const uint8_t* picture) {
  const int w = width_, h = height_;
  for (int wy = 0; wy < h + 2 * kBorder; ++wy) {
    const uint8_t* src = picture + size_t(Mirror(wy - kBorder, h)) * w * 3;
    uint8_t* dst = work_.data() + size_t(wy) * workStride_;
    std::memcpy(dst + kBorder * 3, src, size_t(w) * 3);
    for (int b = 1; b <= kBorder; ++b) {
      std::memcpy(dst + (kBorder - b) * 3, src + Mirror(-b, w) * 3, 3);
      std::memcpy(dst + (kBorder + w - 1 + b) * 3, src + Mirror(w - 1 + b, w) * 3, 3);
    }
  }
}

void CBilateralFilter::FilterPixel(const uint8_t* centre, uint8_t* out) const {
  int sum[3] = {0, 0, 0};
  int total[3] = {0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    const uint8_t* row = centre + (i - kBorder) * static_cast<ptrdiff_t>(workStride_) - kBorder * 3;
    for (int j = 0; j < 5; ++j) {
      const int spatial = spatial_[i * 5 + j];
      for (int ch = 0; ch < 3; ++ch) {
        const int n = row[j * 3 + ch];
        const int weight = spatial * range_[centre[ch] - n + 256];
        sum[ch] += weight * n;
        total[ch] += weight;
      }
    }
  }
  // A total equal to the centre's own weight means that all 24 neighbours weighed 0 in that
  // channel, which would make the divisor below 0. One such channel sends all three to the median.
  const bool isolated = total[0] == kSelfWeight || total[1] == kSelfWeight || total[2] == kSelfWeight;
  if (!isolated) {
    // The centre's share is taken out of both sums, so the result is the weighted mean of the
    // neighbours alone.
    for (int ch = 0; ch < 3; ++ch)
      out[ch] = static_cast<uint8_t>((sum[ch] - centre[ch] * kSelfWeight) / (total[ch] - kSelfWeight));
    return;
  }
  // No neighbour resembles the pixel: take the middle of its eight nearest neighbours.
  for (int ch = 0; ch < 3; ++ch) {
    int values[8];
    int k = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) values[k++] = centre[dy * static_cast<ptrdiff_t>(workStride_) + dx * 3 + ch];
    std::sort(values, values + 8);
    out[ch] = static_cast<uint8_t>((values[3] + values[4]) >> 1);
  }
}

bool CBilateralFilter::Apply(uint8_t* picture, size_t bytes) {
  if (!IsValid() || picture == nullptr || bytes < size_t{width_} * height_ * 3) return false;
  FillWorkCopy(picture);
  for (int y = 0; y < height_; ++y) {
    const uint8_t* workRow = work_.data() + size_t(y + kBorder) * workStride_ + kBorder * 3;
    uint8_t* outRow = picture + size_t(y) * width_ * 3;
    for (int x = 0; x < width_; ++x) FilterPixel(workRow + x * 3, outRow + x * 3);
  }
  return true;
}

}  // namespace Codecs
