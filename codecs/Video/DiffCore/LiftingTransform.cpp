#include "codecs/Video/DiffCore/LiftingTransform.h"

#include <algorithm>

namespace Codecs {
namespace {

constexpr uint32_t kComponents = 3;

int16_t Wrap(int32_t v) { return static_cast<int16_t>(v); }

// (a + b) >> 1 and (a + b + 2) >> 2, formed without a carry out of 16 bits so that the compiler
// lifts eight samples per vector instead of widening them to 32 bits.
int16_t FloorMean(int16_t a, int16_t b) { return static_cast<int16_t>((a & b) + ((a ^ b) >> 1)); }
int16_t QuarterRound(int16_t a, int16_t b) {
  const int16_t mean = FloorMean(a, b);
  return static_cast<int16_t>((mean >> 1) + (mean & 1));
}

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
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Wrap(r[b] - FloorMean(p[b], q[b]));
  }
  for (uint32_t i = 0; i < m; i += 2) {
    int16_t* r = row(i);
    const int16_t *p = row(i == 0 ? 1 : i - 1), *q = row(i + 1);
    for (uint32_t b = 0; b < lanes; ++b) r[b] = Wrap(r[b] + QuarterRound(p[b], q[b]));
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
  for (uint32_t k = 0; k + 1 < h; ++k) o[k] = Wrap(o[k] - FloorMean(e[k], e[k + 1]));
  o[h - 1] = Wrap(o[h - 1] - e[h - 1]);
  e[0] = Wrap(e[0] + QuarterRound(o[0], o[0]));
  for (uint32_t k = 1; k < h; ++k) e[k] = Wrap(e[k] + QuarterRound(o[k - 1], o[k]));
}

void LiftInverseSplit(int16_t* e, int16_t* o, uint32_t h) {
  e[0] = Wrap(e[0] - ((o[0] + o[0] + 2) >> 2));
  for (uint32_t k = 1; k < h; ++k) e[k] = Wrap(e[k] - ((o[k - 1] + o[k] + 2) >> 2));
  for (uint32_t k = 0; k + 1 < h; ++k) o[k] = Wrap(o[k] + ((e[k] + e[k + 1]) >> 1));
  o[h - 1] = Wrap(o[h - 1] + ((e[h - 1] + e[h - 1]) >> 1));
}

}  // namespace

// Rows a component needs while InverseToRows runs: two column lows, a column high, the row
// step's lows and two output rows.
constexpr size_t kWorkRows = 6;

CLiftingTransform::CLiftingTransform(uint32_t width, uint32_t height)
    : width_(width), height_(height), layout_(width, height) {
  block_.resize(static_cast<size_t>(width) * height * kComponents);
  evens_.resize(size_t{kComponents} * ((width + 1) / 2));
  odds_.resize(size_t{kComponents} * (width / 2));
  size_t outputs = 0;
  for (uint32_t k = 0; k + 1 < layout_.Count(); ++k) {
    levelOffsets_.push_back(outputs);
    const SubbandLevel& l = layout_[k];
    outputs += static_cast<size_t>(l.lowWidth + l.highWidth) * (l.lowHeight + l.highHeight);
  }
  for (std::vector<int16_t>& v : levelOutputs_) v.resize(outputs);
  rows_.resize(kComponents * kWorkRows * width);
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

// InverseToRows works each level out of place: the column step's even outputs of pair m are the
// lows minus the rounded mean of the highs m - 1 and m (m = 0 takes high 0 twice); its odd outputs
// are high m plus the mean of lows m and m + 1 (the last pair takes low m twice); the row step is
// the same along the row. The low band comes from the coarser level's output, the detail bands
// straight from the plane, so two pairs of rows are all a level keeps besides its output.
CLiftingTransform::LevelRun CLiftingTransform::StartLevel(uint32_t component, uint32_t k, int16_t* plane,
                                                           bool clear) {
  LevelRun run;
  run.level = layout_[k];
  run.plane = plane;
  run.clear = clear;
  if (k == 0) {
    run.low = plane;
    run.lowStride = width_;
  } else {
    run.low = levelOutputs_[component].data() + levelOffsets_[k - 1];
    run.lowStride = run.level.lowWidth;
  }
  int16_t* rows = rows_.data() + component * kWorkRows * width_;
  run.lows[0] = rows;
  run.lows[1] = rows + width_;
  run.column = rows + 2 * size_t{width_};
  run.rowLows = rows + 3 * size_t{width_};
  LowsOfColumns(run, 0, run.lows[0]);
  return run;
}

void CLiftingTransform::LowsOfColumns(const LevelRun& run, uint32_t m, int16_t* lows) {
  const uint32_t lw = run.level.lowWidth, w = lw + run.level.highWidth, lh = run.level.lowHeight;
  const int16_t* before = run.plane + size_t{lh + (m > 0 ? m - 1 : 0)} * width_;
  const int16_t* high = run.plane + size_t{lh + m} * width_;
  const int16_t* low = run.low + m * run.lowStride;
  int16_t* detail = run.plane + size_t{m} * width_;
  for (uint32_t x = 0; x < lw; ++x) lows[x] = Wrap(low[x] - QuarterRound(before[x], high[x]));
  for (uint32_t x = lw; x < w; ++x) lows[x] = Wrap(detail[x] - QuarterRound(before[x], high[x]));
  if (run.clear) {
    std::fill(detail + lw, detail + w, int16_t{0});
    if (run.low == run.plane) std::fill(detail, detail + lw, int16_t{0});
  }
}

void CLiftingTransform::LevelPair(LevelRun& run, uint32_t m, int16_t* out0, int16_t* out1) {
  const uint32_t w = run.level.lowWidth + run.level.highWidth, pairs = run.level.highHeight;
  const bool last = m + 1 == pairs;
  if (!last) LowsOfColumns(run, m + 1, run.lows[(m + 1) & 1]);
  const int16_t* e0 = run.lows[m & 1];
  const int16_t* e1 = last ? e0 : run.lows[(m + 1) & 1];
  int16_t* high = run.plane + size_t{run.level.lowHeight + m} * width_;
  for (uint32_t x = 0; x < w; ++x) run.column[x] = Wrap(high[x] + FloorMean(e0[x], e1[x]));
  if (run.clear) std::fill(high, high + w, int16_t{0});
  RowInverse(run, e0, out0);
  RowInverse(run, run.column, out1);
}

void CLiftingTransform::LevelLastRow(LevelRun& run, int16_t* out) {
  const uint32_t lw = run.level.lowWidth, w = lw + run.level.highWidth, m = run.level.lowHeight - 1;
  const int16_t* low = run.low + m * run.lowStride;
  int16_t* detail = run.plane + size_t{m} * width_;
  std::copy(low, low + lw, run.column);
  std::copy(detail + lw, detail + w, run.column + lw);
  if (run.clear) {
    std::fill(detail + lw, detail + w, int16_t{0});
    if (run.low == run.plane) std::fill(detail, detail + lw, int16_t{0});
  }
  RowInverse(run, run.column, out);
}

void CLiftingTransform::RowInverse(LevelRun& run, const int16_t* in, int16_t* out) {
  const uint32_t lw = run.level.lowWidth, pairs = run.level.highWidth;
  const int16_t* high = in + lw;
  int16_t* e = run.rowLows;
  e[0] = Wrap(in[0] - QuarterRound(high[0], high[0]));
  for (uint32_t k = 1; k < pairs; ++k) e[k] = Wrap(in[k] - QuarterRound(high[k - 1], high[k]));
  for (uint32_t k = 0; k + 1 < pairs; ++k) {
    out[2 * k] = e[k];
    out[2 * k + 1] = Wrap(high[k] + FloorMean(e[k], e[k + 1]));
  }
  out[2 * pairs - 2] = e[pairs - 1];
  out[2 * pairs - 1] = Wrap(high[pairs - 1] + e[pairs - 1]);
  if (lw > pairs) out[2 * pairs] = in[lw - 1];  // an odd width's last low, not lifted
}

void CLiftingTransform::InverseToRows(int16_t* const planes[3], bool clearSource, RowSink& sink) {
  const uint32_t count = layout_.Count();
  if (count == 0) {
    for (uint32_t y = 0; y < height_; ++y) {
      int16_t* rows[3];
      for (uint32_t c = 0; c < kComponents; ++c) rows[c] = planes[c] + size_t{y} * width_;
      sink.Row(y, rows[0], rows[1], rows[2]);
      if (clearSource)
        for (int16_t* row : rows) std::fill(row, row + width_, int16_t{0});
    }
    return;
  }
  for (uint32_t k = 0; k + 1 < count; ++k) {
    const SubbandLevel& l = layout_[k];
    const size_t w = l.lowWidth + l.highWidth;
    for (uint32_t c = 0; c < kComponents; ++c) {
      LevelRun run = StartLevel(c, k, planes[c], clearSource);
      int16_t* out = levelOutputs_[c].data() + levelOffsets_[k];
      for (uint32_t m = 0; m < l.highHeight; ++m) LevelPair(run, m, out + 2 * m * w, out + (2 * m + 1) * w);
      if (l.lowHeight > l.highHeight) LevelLastRow(run, out + (l.lowHeight + l.highHeight - 1) * w);
    }
  }
  // The finest level runs the three components side by side, so each picture row is handed over
  // whole as soon as it is done.
  const SubbandLevel& l = layout_.Finest();
  LevelRun runs[kComponents];
  int16_t* out0[kComponents];
  int16_t* out1[kComponents];
  for (uint32_t c = 0; c < kComponents; ++c) {
    runs[c] = StartLevel(c, count - 1, planes[c], clearSource);
    out0[c] = rows_.data() + (c * kWorkRows + 4) * width_;
    out1[c] = out0[c] + width_;
  }
  for (uint32_t m = 0; m < l.highHeight; ++m) {
    for (uint32_t c = 0; c < kComponents; ++c) LevelPair(runs[c], m, out0[c], out1[c]);
    sink.Row(2 * m, out0[0], out0[1], out0[2]);
    sink.Row(2 * m + 1, out1[0], out1[1], out1[2]);
  }
  if (l.lowHeight > l.highHeight) {
    for (uint32_t c = 0; c < kComponents; ++c) LevelLastRow(runs[c], out0[c]);
    sink.Row(height_ - 1, out0[0], out0[1], out0[2]);
  }
}

void CLiftingTransform::Inverse(int16_t* planes) {
  for (uint32_t i = 0; i < layout_.Count(); ++i) {
    const SubbandLevel& level = layout_[i];
    InverseLevel(planes, level.lowWidth + level.highWidth, level.lowHeight + level.highHeight);
  }
}

}  // namespace Codecs
