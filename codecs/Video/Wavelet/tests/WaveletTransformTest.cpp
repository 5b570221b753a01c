// The wavelet transform's lifting steps round exactly, smooth planes round trip closely, the rows
// shortcut equals the full transform, and huge coefficients saturate.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/Video/Wavelet/WaveletTransform.h"

namespace Codecs {
namespace {

// The steps' rounding: arithmetic shifts round down, the division by 3 truncates towards zero.
// Any other choice changes these values and breaks every stored frame.
TEST(WaveletLift, StepsRoundExactly) {
  struct Case {
    std::vector<int64_t> input, forward, roundTrip;
  };
  const Case cases[] = {
      {{10, 20, 30, 40}, {15, 0, 49, 10}, {10, 19, 29, 39}},
      {{-7, 3, -2, 5, -11, 0}, {-5, 5, 4, 8, -8, 11}, {-7, 2, -3, 5, -11, 0}},
      {{255, 0, 255, 0, 255, 0, 255, 0},
       {192, -170, 192, -170, 192, -170, 192, -255},
       {255, 0, 255, 0, 255, 0, 255, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> x = c.input;
    ForwardLift(x.data(), static_cast<uint32_t>(x.size()));
    EXPECT_EQ(x, c.forward);
    InverseLift(x.data(), static_cast<uint32_t>(x.size()));
    EXPECT_EQ(x, c.roundTrip);
  }
}

TEST(WaveletLift, InverseOfOddLengthLeavesTheLastEvenValue) {
  std::vector<int64_t> three = {5, -9, 14}, five = {-3, 8, -1, 6, -20};
  InverseLift(three.data(), 3);
  InverseLift(five.data(), 5);
  EXPECT_EQ(three, (std::vector<int64_t>{10, -2, 14}));
  EXPECT_EQ(five, (std::vector<int64_t>{-8, 5, -5, -4, -20}));
}

// The forward transform lifts blocks of columns side by side; each line of the block must come out
// exactly as the one-line step makes it, for every length the levels use, block widths below, at
// and between vector widths, and values from whole pictures to hostile ones.
TEST(WaveletLift, SideBySideLinesEqualSingleLines) {
  std::mt19937_64 rng(11);
  for (const int64_t range : {int64_t{255}, int64_t{1} << 40}) {
    for (uint32_t lanes : {1u, 3u, 5u, 32u}) {
      for (uint32_t n : {2u, 4u, 8u, 16u, 32u}) {
        std::vector<int64_t> block(size_t(n) * lanes);
        for (int64_t& v : block) v = int64_t(rng() % uint64_t(2 * range + 1)) - range;
        std::vector<int64_t> forward = block;
        ForwardLiftLanes(forward.data(), n, lanes);
        for (uint32_t b = 0; b < lanes; ++b) {
          std::vector<int64_t> line(n), lineForward(n);
          for (uint32_t i = 0; i < n; ++i) {
            line[i] = block[size_t(i) * lanes + b];
            lineForward[i] = forward[size_t(i) * lanes + b];
          }
          ForwardLift(line.data(), n);
          EXPECT_EQ(lineForward, line) << "n " << n << " lanes " << lanes << " line " << b;
        }
      }
    }
  }
}

// The inverse as the frame format defines it: in place, level by level with the one-line step,
// each pass clamped to 32 bits, and of the finest level only the columns and rows the picture
// needs, two beyond it (an odd count leaves one low column not lifted down).
std::vector<int32_t> DefinedInverse(std::vector<int32_t> p, const SubbandLayout& layout, uint32_t stride,
                                    uint32_t width, uint32_t height) {
  auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  std::vector<int64_t> line(2 * stride + 2 * p.size() / stride);
  auto columns = [&](uint32_t x0, uint32_t count, uint32_t lowHeight, uint32_t n) {
    for (uint32_t x = x0; x < x0 + count; ++x) {
      for (uint32_t i = 0; i < n; ++i) line[i] = p[(i % 2 == 0 ? i / 2 : lowHeight + i / 2) * stride + x];
      InverseLift(line.data(), n);
      for (uint32_t i = 0; i < n; ++i) p[i * stride + x] = clamp32(line[i]);
    }
  };
  auto row = [&](uint32_t y, uint32_t lowWidth, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) line[i] = p[y * stride + (i % 2 == 0 ? i / 2 : lowWidth + i / 2)];
    InverseLift(line.data(), n);
    for (uint32_t i = 0; i < n; ++i) p[y * stride + i] = clamp32(line[i]);
  };
  for (uint32_t k = 0; k + 1 < layout.Count(); ++k) {
    const SubbandLevel& l = layout[k];
    columns(0, l.lowWidth + l.highWidth, l.lowHeight, l.lowHeight + l.highHeight);
    for (uint32_t y = 0; y < uint32_t(l.lowHeight + l.highHeight); ++y) row(y, l.lowWidth, l.lowWidth + l.highWidth);
  }
  const SubbandLevel& l = layout.Finest();
  const uint32_t a = std::min<uint32_t>(l.lowWidth + l.highWidth, width + 2);
  const uint32_t b = std::min<uint32_t>(l.lowHeight + l.highHeight, height + 2);
  columns(0, a / 2, l.lowHeight, b);
  columns(l.lowWidth, a / 2, l.lowHeight, b);
  for (uint32_t y = 0; y < std::min(height, b); ++y) row(y, l.lowWidth, a);
  std::vector<int32_t> picture;
  for (uint32_t y = 0; y < height; ++y) picture.insert(picture.end(), &p[y * stride], &p[y * stride] + width);
  return picture;
}

// The transform works out of place, two rows at a time, in 32 bits while the values allow and in
// 64 bits with clamping otherwise; it must give exactly the defined inverse for full and cut
// pictures (odd cuts included), for coefficients of real pictures' size and hostile ones, with and
// without the caller's bound on them.
TEST(WaveletTransform, InverseEqualsTheDefinedSteps) {
  std::mt19937 rng(17);
  struct Case {
    uint32_t paddedWidth, paddedHeight, width, height;
  } cases[] = {{16, 16, 16, 16}, {16, 16, 10, 6}, {32, 16, 27, 13}, {8, 8, 5, 7}, {64, 32, 60, 30},
               {4, 4, 4, 4},     {256, 128, 160, 120}, {8, 32, 3, 17}};
  struct Range {
    int64_t magnitude;
    uint32_t bound;  // what the caller says of the coefficients (0: not known)
  } ranges[] = {{300, 0}, {1 << 20, 1u << 21}, {int64_t{1} << 25, 0}, {int64_t{1} << 28, 0}, {INT32_MAX, 0}};
  for (const Case& c : cases) {
    SubbandLayout layout(c.paddedWidth, c.paddedHeight);
    CWaveletTransform t(layout, c.paddedWidth, c.paddedHeight, c.height);
    for (const Range& r : ranges) {
      std::vector<int32_t> coefficients(size_t(c.paddedWidth) * c.paddedHeight);
      // Half the time only the extremes, which grow fastest through the levels.
      for (int32_t& v : coefficients)
        v = (rng() & 1) ? int32_t(int64_t(rng() % uint64_t(2 * r.magnitude + 1)) - r.magnitude)
                        : int32_t((rng() & 1) ? r.magnitude : -r.magnitude);
      const std::vector<int32_t> kept = coefficients;
      std::vector<int32_t> picture(size_t(c.width + 3) * c.height, 0x5A5A5A5A);
      t.Inverse(coefficients.data(), r.bound, picture.data(), c.width + 3, c.width, c.height);
      EXPECT_EQ(coefficients, kept) << "the coefficients are only read";
      const std::vector<int32_t> expected = DefinedInverse(kept, layout, c.paddedWidth, c.width, c.height);
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x)
          ASSERT_EQ(picture[y * (c.width + 3) + x], expected[y * c.width + x])
              << c.paddedWidth << "x" << c.paddedHeight << " cut " << c.width << "x" << c.height << " range "
              << r.magnitude << " at " << x << "," << y;
        for (uint32_t x = c.width; x < c.width + 3; ++x) ASSERT_EQ(picture[y * (c.width + 3) + x], 0x5A5A5A5A);
      }
    }
  }
}

// A smooth plane survives forward and inverse with small rounding errors.
TEST(WaveletTransform, RoundTripOfSmoothPlaneIsClose) {
  const uint32_t w = 32, h = 16;
  SubbandLayout layout(w, h);
  ASSERT_EQ(layout.Count(), 3u);
  CWaveletTransform t(layout, w, h, h);
  std::vector<int32_t> plane(w * h), original;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) plane[y * w + x] = static_cast<int32_t>(4 * x + 3 * y);
  original = plane;
  t.Forward(plane.data());
  EXPECT_NE(plane, original);
  std::vector<int32_t> picture(w * h);
  t.Inverse(plane.data(), 0, picture.data(), w, w, h);
  for (size_t i = 0; i < picture.size(); ++i) EXPECT_LE(std::abs(picture[i] - original[i]), 6) << i;
}

// Padded planes: the rows below the picture repeat the last row, so transforming only the
// picture rows must equal transforming every row.
TEST(WaveletTransform, PictureRowsShortcutEqualsFullTransform) {
  const uint32_t w = 16, h = 16, pictureHeight = 11;
  SubbandLayout layout(w, h);
  std::vector<int32_t> plane(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      plane[y * w + x] = static_cast<int32_t>((std::min(y, pictureHeight - 1) * 37 + x * 11) % 97);
  std::vector<int32_t> full = plane;
  CWaveletTransform(layout, w, h, h).Forward(full.data());
  CWaveletTransform(layout, w, h, pictureHeight).Forward(plane.data());
  EXPECT_EQ(plane, full);
}

// Damaged coefficients far beyond any picture's range must not overflow (a defined result).
// Coefficients far beyond what pictures give (a hostile frame) must not overflow: each pass keeps
// its exact 64-bit result where that fits and pins it at the 32-bit limits where it does not,
// never wrapping to the opposite sign. A 4 x 4 plane has one level, so the reference is one
// column pass and one row pass of the plain one-dimensional step, clamped after each.
TEST(WaveletTransform, HugeCoefficientsSaturate) {
  const uint32_t w = 4, h = 4;
  SubbandLayout layout(w, h);
  ASSERT_EQ(layout.Levels().size(), 1u);
  CWaveletTransform t(layout, w, h, h);
  std::vector<int32_t> plane(w * h);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = (i % 3 == 0) ? 0x7FFFFF00 : -0x7FFFFF00;

  auto clamp32 = [](int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
  std::vector<int64_t> expected(plane.begin(), plane.end());
  for (uint32_t x = 0; x < w; ++x) {
    int64_t line[4] = {expected[0 * w + x], expected[2 * w + x], expected[1 * w + x], expected[3 * w + x]};
    InverseLift(line, 4);
    for (uint32_t y = 0; y < h; ++y) expected[y * w + x] = clamp32(line[y]);
  }
  bool pinned = false;
  for (uint32_t y = 0; y < h; ++y) {
    int64_t line[4] = {expected[y * w + 0], expected[y * w + 2], expected[y * w + 1], expected[y * w + 3]};
    InverseLift(line, 4);
    for (uint32_t x = 0; x < w; ++x) {
      expected[y * w + x] = clamp32(line[x]);
      pinned |= line[x] > INT32_MAX || line[x] < INT32_MIN;
    }
  }
  ASSERT_TRUE(pinned) << "the fixture must push some value past the 32-bit range";

  std::vector<int32_t> picture(w * h);
  t.Inverse(plane.data(), 0, picture.data(), w, w, h);
  EXPECT_EQ(std::vector<int64_t>(picture.begin(), picture.end()), expected);
}

}  // namespace
}  // namespace Codecs
