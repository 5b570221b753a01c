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

// The transform lifts blocks of columns side by side; each line of the block must come out exactly
// as the one-line steps make it, for every length the levels use (odd ones in the inverse), block
// widths below, at and between vector widths, and values from whole pictures to hostile ones.
TEST(WaveletLift, SideBySideLinesEqualSingleLines) {
  std::mt19937_64 rng(11);
  for (const int64_t range : {int64_t{255}, int64_t{1} << 40}) {
    for (uint32_t lanes : {1u, 3u, 5u, 32u}) {
      for (uint32_t n : {2u, 3u, 4u, 5u, 8u, 9u, 15u, 16u, 33u}) {
        std::vector<int64_t> block(size_t(n) * lanes);
        for (int64_t& v : block) v = int64_t(rng() % uint64_t(2 * range + 1)) - range;
        std::vector<int64_t> forward = block, inverse = block;
        if (n % 2 == 0) ForwardLiftLanes(forward.data(), n, lanes);
        InverseLiftLanes(inverse.data(), n, lanes);
        for (uint32_t b = 0; b < lanes; ++b) {
          std::vector<int64_t> line(n), lineForward(n), lineInverse(n);
          for (uint32_t i = 0; i < n; ++i) {
            line[i] = block[size_t(i) * lanes + b];
            lineForward[i] = forward[size_t(i) * lanes + b];
            lineInverse[i] = inverse[size_t(i) * lanes + b];
          }
          std::vector<int64_t> expected = line;
          if (n % 2 == 0) {
            ForwardLift(expected.data(), n);
            EXPECT_EQ(lineForward, expected) << "n " << n << " lanes " << lanes << " line " << b;
          }
          expected = line;
          InverseLift(expected.data(), n);
          EXPECT_EQ(lineInverse, expected) << "n " << n << " lanes " << lanes << " line " << b;
        }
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
  t.Inverse(plane.data(), w, h);
  for (size_t i = 0; i < plane.size(); ++i) EXPECT_LE(std::abs(plane[i] - original[i]), 6) << i;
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

  t.Inverse(plane.data(), w, h);
  EXPECT_EQ(std::vector<int64_t>(plane.begin(), plane.end()), expected);
}

}  // namespace
}  // namespace Codecs
