#include "codecs/Video/Wavelet/WaveletTransform.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Codecs {
namespace {

// Lines are lifted in 64 bits; hostile coefficients could otherwise overflow across the levels.
// Values from real pictures never come near the 32-bit limits, so saturating changes nothing for
// them and keeps a damaged frame's result defined.
int32_t Saturate(int64_t v) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(v, lo, hi));
}

int64_t Scale(int64_t t) { return t + (t >> 1); }

void SaturateRow(const int64_t* from, int32_t* to, uint32_t n) {
  for (uint32_t b = 0; b < n; ++b) to[b] = Saturate(from[b]);
}

}  // namespace

void ForwardLift(int64_t* x, uint32_t n) {
  for (uint32_t i = 1; i + 1 < n; i += 2) x[i] -= (x[i - 1] + x[i + 1]) >> 1;
  x[n - 1] -= x[n - 2];
  x[0] = Scale(x[0] + ((x[1] + 1) >> 1));
  for (uint32_t i = 2; i + 1 < n; i += 2) x[i] = Scale(x[i] + ((x[i - 1] + x[i + 1] + 2) >> 2));
  for (uint32_t i = 1; i + 1 < n; i += 2) x[i] = (2 * x[i]) / 3;
}

void InverseLift(int64_t* x, uint32_t n) {
  for (uint32_t i = 1; i + 1 < n; i += 2) x[i] += x[i] >> 1;
  x[0] = (2 * x[0]) / 3 - ((x[1] + 1) >> 1);
  for (uint32_t i = 2; i + 1 < n; i += 2) x[i] = (2 * x[i]) / 3 - ((x[i - 1] + x[i + 1] + 2) >> 2);
  for (uint32_t i = 1; i + 1 < n; i += 2) x[i] += (x[i - 1] + x[i + 1]) >> 1;
  if (n % 2 == 0) x[n - 1] += x[n - 2];
}

// The same steps as ForwardLift and InverseLift, on `lanes` lines side by side: value i of line b
// is x[i * lanes + b]. Each step runs along whole rows of lanes, which the compiler vectorises.
void ForwardLiftLanes(int64_t* x, uint32_t n, uint32_t lanes) {
  auto row = [&](uint32_t i) { return x + static_cast<size_t>(i) * lanes; };
  for (uint32_t i = 1; i + 1 < n; i += 2) {
    int64_t* r = row(i);
    const int64_t *p = row(i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] -= (p[b] + q[b]) >> 1;
  }
  {
    int64_t* r = row(n - 1);
    const int64_t* p = row(n - 2);
    for (uint32_t b = 0; b < lanes; ++b) r[b] -= p[b];
  }
  {
    int64_t* r = row(0);
    const int64_t* q = row(1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Scale(r[b] + ((q[b] + 1) >> 1));
  }
  for (uint32_t i = 2; i + 1 < n; i += 2) {
    int64_t* r = row(i);
    const int64_t *p = row(i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Scale(r[b] + ((p[b] + q[b] + 2) >> 2));
  }
  for (uint32_t i = 1; i + 1 < n; i += 2) {
    int64_t* r = row(i);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = (2 * r[b]) / 3;
  }
}

void InverseLiftLanes(int64_t* x, uint32_t n, uint32_t lanes) {
  auto row = [&](uint32_t i) { return x + static_cast<size_t>(i) * lanes; };
  for (uint32_t i = 1; i + 1 < n; i += 2) {
    int64_t* r = row(i);
    for (uint32_t b = 0; b < lanes; ++b) r[b] += r[b] >> 1;
  }
  {
    int64_t* r = row(0);
    const int64_t* q = row(1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = (2 * r[b]) / 3 - ((q[b] + 1) >> 1);
  }
  for (uint32_t i = 2; i + 1 < n; i += 2) {
    int64_t* r = row(i);
    const int64_t *p = row(i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = (2 * r[b]) / 3 - ((p[b] + q[b] + 2) >> 2);
  }
  for (uint32_t i = 1; i + 1 < n; i += 2) {
    int64_t* r = row(i);
    const int64_t *p = row(i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] += (p[b] + q[b]) >> 1;
  }
  if (n % 2 == 0) {
    int64_t* r = row(n - 1);
    const int64_t* p = row(n - 2);
    for (uint32_t b = 0; b < lanes; ++b) r[b] += p[b];
  }
}

CWaveletTransform::CWaveletTransform(const SubbandLayout& layout, uint32_t paddedWidth, uint32_t paddedHeight,
                                     uint32_t pictureHeight)
    : layout_(layout),
      stride_(paddedWidth),
      paddedHeight_(paddedHeight),
      pictureHeight_(std::min(pictureHeight, paddedHeight)),
      line_(std::max(paddedWidth, paddedHeight)),
      block_(static_cast<size_t>(paddedHeight) * kBlockColumns) {}

void CWaveletTransform::ForwardRows(int32_t* plane, uint32_t w, uint32_t rows) {
  const uint32_t half = w / 2;
  for (uint32_t y = 0; y < rows; ++y) {
    int32_t* row = plane + static_cast<size_t>(y) * stride_;
    for (uint32_t i = 0; i < w; ++i) line_[i] = row[i];
    ForwardLift(line_.data(), w);
    for (uint32_t m = 0; m < half; ++m) {
      row[m] = Saturate(line_[2 * m]);
      row[half + m] = Saturate(line_[2 * m + 1]);
    }
  }
}

void CWaveletTransform::ForwardColumns(int32_t* plane, uint32_t w, uint32_t h) {
  const uint32_t half = h / 2;
  int64_t* block = block_.data();
  for (uint32_t x0 = 0; x0 < w; x0 += kBlockColumns) {
    const uint32_t lanes = std::min(kBlockColumns, w - x0);
    for (uint32_t i = 0; i < h; ++i) {
      const int32_t* src = plane + static_cast<size_t>(i) * stride_ + x0;
      int64_t* dst = block + static_cast<size_t>(i) * lanes;
      for (uint32_t b = 0; b < lanes; ++b) dst[b] = src[b];
    }
    ForwardLiftLanes(block, h, lanes);
    for (uint32_t m = 0; m < half; ++m) {
      SaturateRow(block + static_cast<size_t>(2 * m) * lanes, plane + static_cast<size_t>(m) * stride_ + x0, lanes);
      SaturateRow(block + static_cast<size_t>(2 * m + 1) * lanes,
                  plane + static_cast<size_t>(half + m) * stride_ + x0, lanes);
    }
  }
}

void CWaveletTransform::Forward(int32_t* plane) {
  uint32_t w = stride_;
  uint32_t h = paddedHeight_;
  bool first = true;
  while (w > 3 && h > 3) {
    if (first && pictureHeight_ > 0 && pictureHeight_ < h) {
      // The padding rows repeat the last picture row, so they transform to the same values.
      ForwardRows(plane, w, pictureHeight_);
      const int32_t* last = plane + static_cast<size_t>(pictureHeight_ - 1) * stride_;
      for (uint32_t y = pictureHeight_; y < h; ++y)
        std::memcpy(plane + static_cast<size_t>(y) * stride_, last, w * sizeof(int32_t));
    } else {
      ForwardRows(plane, w, h);
    }
    ForwardColumns(plane, w, h);
    first = false;
    w = (w + 1) >> 1;
    h = (h + 1) >> 1;
  }
}

// Interleaves the low rows 0.. and the high rows lowHeight.. of columns x0 .. x0 + count - 1
// into n values each, lifts them back and stores them in natural order, a block of columns at a
// time so that every read and write runs along a row.
void CWaveletTransform::InverseColumns(int32_t* plane, uint32_t x0, uint32_t count, uint32_t lowHeight, uint32_t n) {
  int64_t* block = block_.data();
  for (uint32_t end = x0 + count; x0 < end; x0 += kBlockColumns) {
    const uint32_t lanes = std::min(kBlockColumns, end - x0);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t row = (i % 2 == 0) ? i / 2 : lowHeight + i / 2;
      const int32_t* src = plane + static_cast<size_t>(row) * stride_ + x0;
      int64_t* dst = block + static_cast<size_t>(i) * lanes;
      for (uint32_t b = 0; b < lanes; ++b) dst[b] = src[b];
    }
    InverseLiftLanes(block, n, lanes);
    for (uint32_t i = 0; i < n; ++i)
      SaturateRow(block + static_cast<size_t>(i) * lanes, plane + static_cast<size_t>(i) * stride_ + x0, lanes);
  }
}

void CWaveletTransform::InverseRow(int32_t* plane, uint32_t y, uint32_t lowWidth, uint32_t n) {
  int32_t* row = plane + static_cast<size_t>(y) * stride_;
  // Even values from the low half, odd ones from the high half starting at lowWidth.
  int64_t* line = line_.data();
  for (uint32_t k = 0; 2 * k < n; ++k) line[2 * k] = row[k];
  for (uint32_t k = 0; 2 * k + 1 < n; ++k) line[2 * k + 1] = row[lowWidth + k];
  InverseLift(line_.data(), n);
  for (uint32_t i = 0; i < n; ++i) row[i] = Saturate(line_[i]);
}

void CWaveletTransform::Inverse(int32_t* plane, uint32_t pictureWidth, uint32_t pictureHeight) {
  const uint32_t count = layout_.Count();
  for (uint32_t k = 0; k + 1 < count; ++k) {
    const SubbandLevel& e = layout_[k];
    const uint32_t w = e.lowWidth + e.highWidth;
    const uint32_t h = e.lowHeight + e.highHeight;
    InverseColumns(plane, 0, w, e.lowHeight, h);
    for (uint32_t y = 0; y < h; ++y) InverseRow(plane, y, e.lowWidth, w);
  }
  if (count == 0) return;
  // The finest level: only the columns and rows the picture covers, plus two samples.
  const SubbandLevel& e = layout_.Finest();
  const uint32_t a = std::min<uint32_t>(e.lowWidth + e.highWidth, pictureWidth + 2);
  const uint32_t b = std::min<uint32_t>(e.lowHeight + e.highHeight, pictureHeight + 2);
  const uint32_t rows = std::min(pictureHeight, b);
  InverseColumns(plane, 0, a / 2, e.lowHeight, b);
  InverseColumns(plane, e.lowWidth, a / 2, e.lowHeight, b);
  for (uint32_t y = 0; y < rows; ++y) InverseRow(plane, y, e.lowWidth, a);
}

}  // namespace Codecs
