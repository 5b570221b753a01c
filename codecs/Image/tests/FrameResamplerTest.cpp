// The frame resampler holds to its filter kernels and weights, scales every pixel kind by nearest
// and filtered sampling, clamps its sums and writes nothing for refused combinations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/Image/FrameResampler.h"
#include "codecs/Image/ResampleFilters.h"

namespace Codecs {
namespace {

// A picture whose every byte tells where it came from.
std::vector<uint8_t> Numbered(size_t bytes) {
  std::vector<uint8_t> p(bytes);
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return p;
}

TEST(ResampleFilters, KernelValues) {
  const struct {
    int filter;
    float x;
    float k;
  } cases[] = {
      {kFilterBox, 0.5f, 1.0f},
      {kFilterBox, -0.5f, 0.0f},
      {kFilterBox, 0.0f, 1.0f},
      {kFilterTriangle, 0.25f, 0.75f},
      {kFilterTriangle, 1.0f, 0.0f},
      {kFilterBell, 0.0f, 0.75f},
      {kFilterBell, 0.5f, 0.5f},
      {kFilterBell, -1.0f, 0.125f},
      {kFilterBell, 1.5f, 0.0f},
      {kFilterBSpline, 0.0f, 2.0f / 3},
      {kFilterBSpline, 1.0f, 1.0f / 6},
      {kFilterBSpline, 2.0f, 0.0f},
      {kFilterHermite, 0.5f, 0.5f},
      {kFilterHermite, 1.0f, 0.0f},
      {kFilterLanczos3, 0.0f, 1.0f},
      {kFilterLanczos3, 1.0f, 0.0f},
      {kFilterLanczos3, 0.5f, 0.6079271f},
      {kFilterLanczos3, 3.0f, 0.0f},
      {kFilterMitchell, 0.0f, 16.0f / 18},
      {kFilterMitchell, 1.0f, 1.0f / 18},
      {kFilterMitchell, 2.0f, 0.0f},
      {kFilterHamming, 0.0f, 1.0f},
      {kFilterHamming, 0.5f, 0.5973859f},
      {kFilterHamming, 3.0f, 0.0f},
      {kFilterBlackman, 0.0f, 1.0f},
      {kFilterBlackman, 0.5f, 0.5685095f},
      {kFilterBlackman, -2.5f, 0.0034361f},
      {kFilterBlackman, 3.0f, 0.0f},
      {0, 0.5f, 0.5f},
      {11, 0.5f, 0.5f},  // other ids are Hermite
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(FilterKernel(c.filter, c.x), c.k, 2e-5) << "filter " << c.filter << " x " << c.x;
  }
  const float supports[] = {0.5f, 1, 1.5f, 2, 1, 3, 2, 3, 3};
  for (int id = 2; id <= 10; ++id) EXPECT_EQ(FilterSupport(id), supports[id - 2]) << id;
  EXPECT_EQ(FilterSupport(0), 1.0f);
  EXPECT_EQ(FilterSupport(11), 1.0f);
}

TEST(ResampleFilters, BoxWeightsHalvingFourColumns) {
  const auto lists = BuildContributions(4, 2, kFilterBox);
  ASSERT_EQ(lists.size(), 2u);
  const struct {
    int index;
    float weight;
  } expected[2][3] = {{{1, 0.5f}, {0, 0.5f}, {1, 0.0f}},  // column -1 mirrored to 1
                      {{1, 0.5f}, {2, 0.5f}, {3, 0.0f}}};
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(lists[t].size(), 3u) << t;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(lists[t][k].index, expected[t][k].index) << t << "," << k;
      EXPECT_FLOAT_EQ(lists[t][k].weight, expected[t][k].weight) << t << "," << k;
    }
  }
}

TEST(ResampleFilters, MirroredIndicesStayInsideSmallPictures) {
  for (int filter = 2; filter <= 10; ++filter) {
    for (int source = 1; source <= 4; ++source) {
      for (int target : {1, 2, 7, 13}) {
        for (const auto& list : BuildContributions(source, target, filter)) {
          for (const Contribution& c : list) {
            ASSERT_GE(c.index, 0) << filter << " " << source << "->" << target;
            ASSERT_LT(c.index, source) << filter << " " << source << "->" << target;
          }
        }
      }
    }
  }
}

TEST(FrameResampler, NearestHalvesAndDoubles24Bit) {
  const std::vector<uint8_t> big = Numbered(320 * 240 * 3);
  std::vector<uint8_t> small(160 * 120 * 3);
  CFrameResampler down(3, 320, 240, 160, 120, kFilterNearest);
  ASSERT_TRUE(down.Resample(big.data(), small.data()));
  for (int i = 0; i < 120; ++i)
    for (int v = 0; v < 160; ++v)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(small[(i * 160 + v) * 3 + c], big[(2 * i * 320 + 2 * v) * 3 + c]) << v << "," << i;

  const std::vector<uint8_t> src = Numbered(160 * 120 * 3);
  std::vector<uint8_t> up(320 * 240 * 3);
  CFrameResampler grow(3, 160, 120, 320, 240, kFilterNearest);
  ASSERT_TRUE(grow.Resample(src.data(), up.data()));
  for (int i = 0; i < 240; ++i)
    for (int v = 0; v < 320; ++v)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(up[(i * 320 + v) * 3 + c], src[((i / 2) * 160 + v / 2) * 3 + c]) << v << "," << i;
}

TEST(FrameResampler, NearestTablesOfOtherPixelKinds) {
  // 4 x 4 halved to 2 x 2: target pixel (v, i) is source pixel (2v, 2i).
  for (int kind : {1, 4}) {
    const int b = kind == 1 ? 2 : 4;
    const std::vector<uint8_t> src = Numbered(16 * b);
    std::vector<uint8_t> dst(4 * b);
    CFrameResampler r(kind, 4, 4, 2, 2, kFilterNearest);
    ASSERT_TRUE(r.Resample(src.data(), dst.data())) << kind;
    for (int i = 0; i < 2; ++i)
      for (int v = 0; v < 2; ++v)
        for (int k = 0; k < b; ++k)
          EXPECT_EQ(dst[(i * 2 + v) * b + k], src[(2 * i * 4 + 2 * v) * b + k]) << kind;
  }
  // Planar 4:2:0, 8 x 4 to 4 x 2: a 4 x 2 luma plane, then two 2 x 1 quarter planes taken from
  // the source's 4 x 2 quarter planes at (2x, 2y).
  for (int kind : {5, 6}) {
    const std::vector<uint8_t> src = Numbered(8 * 4 * 3 / 2);
    std::vector<uint8_t> dst(4 * 2 * 3 / 2);
    CFrameResampler r(kind, 8, 4, 4, 2, kFilterNearest);
    ASSERT_TRUE(r.Resample(src.data(), dst.data()));
    const std::vector<int> expected = {0,  2,  4,  6, 16, 18, 20, 22,  // luma
                                       32, 34, 40, 42};                // the two quarter planes
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(dst[k], src[expected[k]]) << kind << " " << k;
  }
}

TEST(FrameResampler, RefusedCombinationsWriteNothing) {
  const struct {
    int kind, sw, sh, tw, th, filter;
  } cases[] = {
      {2, 4, 4, 2, 2, kFilterNearest},  // 9-bit kind: no table
      {7, 4, 4, 2, 2, kFilterNearest},  // unknown kind
      {3, 0, 4, 2, 2, kFilterNearest}, {3, 4, 4, 2, 0, kFilterNearest},
      {3, 0, 4, 2, 2, kFilterBell},    {3, 4, 4, 0, 2, kFilterLanczos3},
      {3, -4, 4, 2, 2, kFilterBox},    {5, 1, 4, 2, 2, kFilterNearest},  // no quarter planes
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> src(64, 1), dst(64, 0xEE);
    CFrameResampler r(c.kind, c.sw, c.sh, c.tw, c.th, c.filter);
    EXPECT_FALSE(r.IsReady());
    EXPECT_FALSE(r.Resample(src.data(), dst.data()));
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0xEE));
  }
}

TEST(FrameResampler, FilteredBoxTakesTheListedPairs) {
  // One row of 4 pixels halved: target 0 is the mean of source 1 (mirrored -1) and 0, target 1
  // of source 1 and 2; source 3 weighs 0.
  const std::vector<uint8_t> src = {10, 20, 30, 50, 60, 70, 100, 120, 140, 200, 220, 240};
  std::vector<uint8_t> dst(6);
  CFrameResampler r(3, 4, 1, 2, 1, kFilterBox);
  ASSERT_TRUE(r.Resample(src.data(), dst.data()));
  EXPECT_EQ(dst, (std::vector<uint8_t>{30, 40, 50, 75, 90, 105}));
}

TEST(FrameResampler, FilteredSumsAreClamped) {
  // A hard dark-to-bright edge enlarged with kernels that have negative lobes overshoots on both
  // sides; the overshoot must clamp to 0 and 255 rather than wrap around.
  const int w = 8;
  std::vector<uint8_t> src(w * 3);
  for (int x = 0; x < w; ++x)
    for (int c = 0; c < 3; ++c) src[x * 3 + c] = x < w / 2 ? 0 : 255;
  for (int filter : {kFilterLanczos3, kFilterHamming, kFilterBlackman}) {
    std::vector<uint8_t> dst(w * 4 * 3);
    CFrameResampler r(3, w, 1, w * 4, 1, filter);
    ASSERT_TRUE(r.Resample(src.data(), dst.data()));
    for (int x = 0; x < w * 4; ++x) {
      const int v = dst[x * 3];
      if (x < w * 2 - 6) {
        EXPECT_LE(v, 20) << "filter " << filter << " x " << x;
      } else if (x >= w * 2 + 6) {
        EXPECT_GE(v, 235) << "filter " << filter << " x " << x;
      }
    }
  }
}

}  // namespace
}  // namespace Codecs
