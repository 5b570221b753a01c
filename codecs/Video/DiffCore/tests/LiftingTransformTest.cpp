// The lifting transform leaves a constant picture in the coarsest band only and its inverse
// restores any planes exactly, odd lines included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "codecs/Video/DiffCore/LiftingTransform.h"

namespace Codecs {
namespace {

TEST(LiftingTransform, OddLineKeepsItsLastSampleAsLastLow) {
  // Samples 0..3 are lifted: highs 20 - (10 + 30) / 2 = 0 and 40 - 30 = 10; lows 10 + (0 + 1) / 2
  // = 10 and 30 + (0 + 10 + 2) / 4 = 33; sample 4 stays as the third low.
  int16_t line[5] = {10, 20, 30, 40, 50};
  int16_t scratch[5];
  CLiftingTransform::ForwardLine(line, 5, 1, scratch);
  const int16_t expected[5] = {10, 33, 50, 0, 10};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(line[i], expected[i]) << i;
  CLiftingTransform::InverseLine(line, 5, 1, scratch);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(line[i], 10 * (i + 1)) << i;
}

TEST(LiftingTransform, ConstantPictureLeavesOnlyTheCoarsestLowBand) {
  const uint32_t w = 320, h = 240;
  CLiftingTransform t(w, h);
  ASSERT_EQ(t.Layout().Count(), 7u);
  std::vector<int16_t> planes(w * h * 3);
  for (size_t i = 0; i < planes.size(); i += 3) {
    planes[i] = 77;
    planes[i + 1] = -5;
    planes[i + 2] = 12;
  }
  t.Forward(planes.data());
  const SubbandLevel& coarsest = t.Layout().Coarsest();
  EXPECT_EQ(coarsest.lowWidth, 3);
  EXPECT_EQ(coarsest.lowHeight, 2);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool low = x < coarsest.lowWidth && y < coarsest.lowHeight;
      const int16_t* s = &planes[(y * w + x) * 3];
      ASSERT_EQ(s[0], low ? 77 : 0) << x << "," << y;
      ASSERT_EQ(s[1], low ? -5 : 0) << x << "," << y;
      ASSERT_EQ(s[2], low ? 12 : 0) << x << "," << y;
    }
}

// The transform lifts whole rows of samples side by side; its levels must equal the one-line steps
// run on every row and then every column of each component, forwards and back, for sizes whose
// levels have odd lengths and for samples that wrap.
TEST(LiftingTransform, LevelsEqualTheOneLineSteps) {
  std::mt19937 rng(5);
  struct Size {
    uint32_t w, h;
  } sizes[] = {{320, 240}, {13, 7}, {5, 100}, {3, 9}, {36, 20}, {2, 2}};
  for (const Size& s : sizes) {
    CLiftingTransform t(s.w, s.h);
    std::vector<int16_t> planes(s.w * s.h * 3), scratch(std::max(s.w, s.h));
    for (int16_t& v : planes) v = static_cast<int16_t>(rng());
    std::vector<int16_t> expected = planes;
    const uint32_t pitch = s.w * 3;
    for (uint32_t k = t.Layout().Count(); k-- > 0;) {
      const SubbandLevel& l = t.Layout()[k];
      const uint32_t w = l.lowWidth + l.highWidth, h = l.lowHeight + l.highHeight;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t c = 0; c < 3; ++c) CLiftingTransform::ForwardLine(&expected[y * pitch + c], w, 3, scratch.data());
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < 3; ++c)
          CLiftingTransform::ForwardLine(&expected[x * 3 + c], h, pitch, scratch.data());
    }
    std::vector<int16_t> transformed = planes;
    t.Forward(transformed.data());
    EXPECT_EQ(transformed, expected) << s.w << "x" << s.h;

    // The inverse on the same random samples (not a transform's output) against the line steps.
    expected = planes;
    for (uint32_t k = 0; k < t.Layout().Count(); ++k) {
      const SubbandLevel& l = t.Layout()[k];
      const uint32_t w = l.lowWidth + l.highWidth, h = l.lowHeight + l.highHeight;
      for (uint32_t x = 0; x < w; ++x)
        for (uint32_t c = 0; c < 3; ++c)
          CLiftingTransform::InverseLine(&expected[x * 3 + c], h, pitch, scratch.data());
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t c = 0; c < 3; ++c) CLiftingTransform::InverseLine(&expected[y * pitch + c], w, 3, scratch.data());
    }
    transformed = planes;
    t.Inverse(transformed.data());
    EXPECT_EQ(transformed, expected) << s.w << "x" << s.h;
  }
}

TEST(LiftingTransform, InverseRestoresAnyPlanesExactly) {
  std::mt19937 rng(7);
  struct Size {
    uint32_t w, h;
  } sizes[] = {{320, 240}, {13, 7}, {4, 4}, {5, 100}, {3, 9}, {36, 20}};
  for (const Size& s : sizes) {
    CLiftingTransform t(s.w, s.h);
    std::vector<int16_t> planes(s.w * s.h * 3);
    for (int16_t& v : planes) v = static_cast<int16_t>(rng());  // full range, wraps inside
    const std::vector<int16_t> original = planes;
    t.Forward(planes.data());
    if (t.Layout().Count() > 0) {
      EXPECT_NE(planes, original) << s.w << "x" << s.h;
    }
    t.Inverse(planes.data());
    EXPECT_EQ(planes, original) << s.w << "x" << s.h;
  }
}

// The decoders' inverse reads the three coefficient planes where the coder left them and hands
// over picture rows; it must give the interleaved inverse's samples for any planes (levels of odd
// sizes, no levels at all, samples that wrap), deliver each row once and in order, and, when asked,
// leave every coefficient it read at zero and otherwise leave the planes as they were.
TEST(LiftingTransform, RowsOfSeparatePlanesEqualTheInterleavedInverse) {
  struct Collect final : CLiftingTransform::RowSink {
    uint32_t width = 0, next = 0;
    std::vector<int16_t> interleaved;
    void Row(uint32_t y, const int16_t* luma, const int16_t* cb, const int16_t* cr) override {
      ASSERT_EQ(y, next++);
      for (uint32_t x = 0; x < width; ++x) interleaved.insert(interleaved.end(), {luma[x], cb[x], cr[x]});
    }
  };
  std::mt19937 rng(9);
  struct Size {
    uint32_t w, h;
  } sizes[] = {{320, 240}, {13, 7}, {4, 4}, {5, 100}, {3, 9}, {36, 20}, {17, 33}};
  for (const Size& s : sizes) {
    CLiftingTransform t(s.w, s.h);
    const size_t n = size_t{s.w} * s.h;
    std::vector<int16_t> interleaved(n * 3);
    for (int16_t& v : interleaved) v = static_cast<int16_t>(rng());
    std::vector<int16_t> separate(n * 3);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < 3; ++c) separate[c * n + i] = interleaved[3 * i + c];
    t.Inverse(interleaved.data());
    for (bool clear : {false, true}) {
      std::vector<int16_t> planes = separate;
      int16_t* const components[3] = {planes.data(), planes.data() + n, planes.data() + 2 * n};
      Collect rows;
      rows.width = s.w;
      t.InverseToRows(components, clear, rows);
      EXPECT_EQ(rows.next, s.h) << s.w << "x" << s.h;
      EXPECT_EQ(rows.interleaved, interleaved) << s.w << "x" << s.h;
      EXPECT_EQ(planes, clear ? std::vector<int16_t>(n * 3, 0) : separate) << s.w << "x" << s.h << " " << clear;
    }
  }
}

}  // namespace
}  // namespace Codecs
