#include "codecs/Video/Wavelet/WaveletTransform.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Codecs {
namespace {

// Rows Inverse lifts a level in (two of H', two of E, and the row step's highs and evens), and
// the rows it writes out (the column step's two output rows and one finished row).
constexpr size_t kLiftRows = 6;
constexpr size_t kOutputRows = 3;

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

// The same steps as ForwardLift, on `lanes` lines side by side: value i of line b is
// x[i * lanes + b]. Each step runs along whole rows of lanes, which the compiler vectorises.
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

CWaveletTransform::CWaveletTransform(const SubbandLayout& layout, uint32_t paddedWidth, uint32_t paddedHeight,
                                     uint32_t pictureHeight)
    : layout_(layout),
      stride_(paddedWidth),
      paddedHeight_(paddedHeight),
      pictureHeight_(std::min(pictureHeight, paddedHeight)),
      line_(std::max(paddedWidth, paddedHeight)),
      block_(static_cast<size_t>(paddedHeight) * kBlockColumns) {
  size_t outputs = 0;
  for (uint32_t k = 0; k + 1 < layout_.Count(); ++k) {
    levelOffsets_.push_back(outputs);
    outputs += static_cast<size_t>(layout_[k].lowWidth + layout_[k].highWidth) *
               (layout_[k].lowHeight + layout_[k].highHeight);
  }
  levelOutputs_.resize(outputs);
  const size_t row = static_cast<size_t>(paddedWidth) + 2;
  work64_.resize(kLiftRows * row);
  work32_.resize((kLiftRows + kOutputRows) * row);
}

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

// Inverse works each level out of place, two output rows at a time. In terms of a line's lows
// L[m] (even positions) and highs H[m] (odd positions), with p = n / 2 highs and H'[m] = H[m] +
// (H[m] >> 1) for every high but an even line's last:
//   E[m] = 2 L[m] / 3 - ((H'[m - 1] + H'[m] + 2) >> 2)   (m = 0 takes H'[0] twice)
//   O[m] = H'[m] + ((E[m] + E[m + 1]) >> 1)              (an odd line's E[p] is L[p] unchanged;
//                                                         an even line's last O is H' + E)
// and the output is E[0], O[0], E[1], O[1], ... (an odd line ends with L[p]). These are the steps
// of InverseLift. The column step keeps two rows of H' and of E; the row step lifts a whole row.
//
// Each pass is exact in 32 bits when its inputs stay below 2^26 (every intermediate value stays
// below 2^30 and every output below 2^29, so the 64-bit steps would not saturate either); only
// levels whose inputs could be larger, from damaged frames, are lifted in 64 bits and saturated
// after each pass.
namespace {

constexpr int64_t kNarrowLimit = int64_t{1} << 26;

template <class T>
int32_t Narrow(T v) {
  if constexpr (sizeof(T) == sizeof(int64_t)) {
    return Saturate(v);
  } else {
    return v;
  }
}

template <class T>
void ScaleHighs(const int32_t* h, T* out, uint32_t count, bool scaled) {
  if (scaled) {
    for (uint32_t x = 0; x < count; ++x) out[x] = T{h[x]} + (T{h[x]} >> 1);
  } else {
    for (uint32_t x = 0; x < count; ++x) out[x] = h[x];
  }
}

template <class T>
void EvenStep(const int32_t* low, const T* before, const T* after, T* out, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x) out[x] = (2 * T{low[x]}) / 3 - ((before[x] + after[x] + 2) >> 2);
}

// A row of n values (lows in[0..), highs after them) back to natural order; the first `keep`
// outputs are stored.
template <class T>
void RowStep(const int32_t* in, uint32_t n, T* highs, T* evens, int32_t* out) {
  const uint32_t p = n / 2, q = n - p;
  const bool even = n % 2 == 0;
  const int32_t* high = in + q;
  const uint32_t scaled = even ? p - 1 : p;
  ScaleHighs(high, highs, scaled, true);
  if (even) highs[p - 1] = high[p - 1];
  evens[0] = (2 * T{in[0]}) / 3 - ((highs[0] + highs[0] + 2) >> 2);
  EvenStep(in + 1, highs, highs + 1, evens + 1, p - 1);
  const uint32_t paired = even ? p - 1 : p;
  if (!even) evens[p] = in[p];
  for (uint32_t m = 0; m < paired; ++m) {
    out[2 * m] = Narrow(evens[m]);
    out[2 * m + 1] = Narrow(highs[m] + ((evens[m] + evens[m + 1]) >> 1));
  }
  if (even) {
    out[n - 2] = Narrow(evens[p - 1]);
    out[n - 1] = Narrow(highs[p - 1] + evens[p - 1]);
  } else {
    out[n - 1] = in[p];
  }
}

// The columns a level lifts down, in up to two runs: the low columns (their lows from the low
// band) and the high columns (their lows from the coefficients).
struct ColumnRun {
  const int32_t* low;  // row 0 of the run's lows
  size_t lowStride;
  const int32_t* high;  // row 0 of the run's highs
  uint32_t count;
  uint32_t at;  // where the run's values go in a column step output row
};

template <class T>
bool RunLevel(const CWaveletTransform::LevelPlan& plan, const int32_t* coefficients, size_t stride, T* lift,
              int32_t* rows, size_t rowLength) {
  const uint32_t n = plan.columnLength, p = n / 2;
  const bool even = n % 2 == 0;
  const uint32_t lowsOut = plan.lowColumns + (plan.rawLowColumn ? 1 : 0);
  ColumnRun runs[2] = {
      {plan.low, plan.lowStride, coefficients + plan.lowHeight * stride, plan.lowColumns, 0},
      {coefficients + plan.lowWidth, stride, coefficients + plan.lowHeight * stride + plan.lowWidth,
       plan.highColumns, lowsOut},
  };
  T* scaledRows[2] = {lift, lift + rowLength};
  T* evenRows[2] = {lift + 2 * rowLength, lift + 3 * rowLength};
  T* rowHighs = lift + 4 * rowLength;
  T* rowEvens = lift + 5 * rowLength;
  int32_t* columnOut[2] = {rows, rows + rowLength};
  int32_t* rowOut = rows + 2 * rowLength;
  auto highsOf = [&](uint32_t m, uint32_t slot) {
    const bool scaled = !even || m + 1 < p;
    for (const ColumnRun& r : runs)
      ScaleHighs(r.high + m * stride, scaledRows[slot] + r.at, r.count, scaled);
  };
  auto evensOf = [&](uint32_t m, uint32_t slot, uint32_t beforeSlot) {
    for (const ColumnRun& r : runs)
      EvenStep(r.low + m * r.lowStride, scaledRows[beforeSlot] + r.at, scaledRows[slot] + r.at,
               evenRows[slot] + r.at, r.count);
  };
  // The untouched low column of an odd-length finest row, and an odd column's last low row.
  auto rawRow = [&](uint32_t y, int32_t* out) {
    for (const ColumnRun& r : runs) {
      const int32_t* from = r.low + (y / 2) * r.lowStride;
      std::copy(from, from + r.count, out + r.at);
    }
  };
  auto rawValue = [&](uint32_t y) {
    return y < plan.lowHeight ? plan.low[y * plan.lowStride + plan.lowColumns]
                              : coefficients[y * stride + plan.lowColumns];
  };
  auto finishRow = [&](uint32_t y, int32_t* column) {
    if (plan.rawLowColumn) column[plan.lowColumns] = rawValue(y);
    const bool direct = plan.columns == plan.rowLength;
    int32_t* out = direct ? plan.out + y * plan.outStride : rowOut;
    RowStep(column, plan.rowLength, rowHighs, rowEvens, out);
    if (!direct) std::copy(rowOut, rowOut + plan.columns, plan.out + y * plan.outStride);
  };

  highsOf(0, 0);
  evensOf(0, 0, 0);
  for (uint32_t m = 0; m < p && 2 * m < plan.rows; ++m) {
    const uint32_t slot = m & 1, next = slot ^ 1;
    const bool lastPair = m + 1 == p;
    if (!lastPair) {
      highsOf(m + 1, next);
      evensOf(m + 1, next, slot);
    } else if (!even) {
      for (const ColumnRun& r : runs) {
        const int32_t* from = r.low + p * r.lowStride;
        for (uint32_t x = 0; x < r.count; ++x) evenRows[next][r.at + x] = from[x];
      }
    }
    const T* e0 = evenRows[slot];
    const T* e1 = evenRows[next];
    const T* h = scaledRows[slot];
    for (const ColumnRun& r : runs) {
      int32_t* evenOut = columnOut[0] + r.at;
      int32_t* oddOut = columnOut[1] + r.at;
      for (uint32_t x = r.at; x < r.at + r.count; ++x) evenOut[x - r.at] = Narrow(e0[x]);
      if (lastPair && even) {
        for (uint32_t x = r.at; x < r.at + r.count; ++x) oddOut[x - r.at] = Narrow(h[x] + e0[x]);
      } else {
        for (uint32_t x = r.at; x < r.at + r.count; ++x) oddOut[x - r.at] = Narrow(h[x] + ((e0[x] + e1[x]) >> 1));
      }
    }
    finishRow(2 * m, columnOut[0]);
    if (2 * m + 1 < plan.rows) finishRow(2 * m + 1, columnOut[1]);
  }
  if (!even && n - 1 < plan.rows) {
    rawRow(n - 1, columnOut[0]);
    finishRow(n - 1, columnOut[0]);
  }
  return true;
}

// A bound on the magnitudes of a level's output: the largest of |v| and |v| - 1 for its values.
uint32_t MagnitudeBound(const int32_t* values, size_t count) {
  uint32_t bound = 0;
  for (size_t i = 0; i < count; ++i) bound |= static_cast<uint32_t>(values[i] ^ (values[i] >> 31));
  return bound;
}

}  // namespace

void CWaveletTransform::Inverse(const int32_t* coefficients, uint32_t coefficientBound, int32_t* picture,
                                size_t pictureStride, uint32_t pictureWidth, uint32_t pictureHeight) {
  const uint32_t count = layout_.Count();
  const size_t rowLength = static_cast<size_t>(stride_) + 2;
  if (count == 0) {
    for (uint32_t y = 0; y < pictureHeight; ++y)
      std::copy(coefficients + static_cast<size_t>(y) * stride_, coefficients + static_cast<size_t>(y) * stride_ + pictureWidth,
                picture + y * pictureStride);
    return;
  }
  // The tree coder's coefficients stay far below the limit of the 32-bit steps; a level's own
  // outputs are measured as they are made.
  uint32_t inputBound = coefficientBound != 0
                            ? coefficientBound
                            : MagnitudeBound(coefficients, static_cast<size_t>(stride_) * paddedHeight_);
  const int32_t* low = coefficients;
  size_t lowStride = stride_;
  for (uint32_t k = 0; k < count; ++k) {
    const SubbandLevel& e = layout_[k];
    const uint32_t w = e.lowWidth + e.highWidth, h = e.lowHeight + e.highHeight;
    LevelPlan plan{};
    plan.lowWidth = e.lowWidth;
    plan.lowHeight = e.lowHeight;
    plan.low = low;
    plan.lowStride = lowStride;
    if (k + 1 < count) {
      plan.columnLength = h;
      plan.lowColumns = e.lowWidth;
      plan.highColumns = e.highWidth;
      plan.rowLength = w;
      plan.rows = h;
      plan.columns = w;
      plan.out = levelOutputs_.data() + levelOffsets_[k];
      plan.outStride = w;
    } else {
      // The finest level: only what the picture needs, two samples beyond it.
      const uint32_t a = std::min(w, pictureWidth + 2), b = std::min(h, pictureHeight + 2);
      plan.columnLength = b;
      plan.lowColumns = a / 2;
      plan.highColumns = a / 2;
      plan.rawLowColumn = a % 2 != 0;
      plan.rowLength = a;
      plan.rows = std::min(pictureHeight, b);
      plan.columns = pictureWidth;
      plan.out = picture;
      plan.outStride = pictureStride;
    }
    if (inputBound < kNarrowLimit)
      RunLevel<int32_t>(plan, coefficients, stride_, work32_.data() + kOutputRows * rowLength, work32_.data(), rowLength);
    else
      RunLevel<int64_t>(plan, coefficients, stride_, work64_.data(), work32_.data(), rowLength);
    if (k + 1 < count) {
      inputBound = std::max(inputBound, MagnitudeBound(plan.out, static_cast<size_t>(w) * h));
      low = plan.out;
      lowStride = w;
    }
  }
}
}  // namespace Codecs
