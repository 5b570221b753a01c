// The difference decoder's bilateral filter keeps flat areas and edges, fades specks, and refuses
// sizes it cannot mirror.
#include <gtest/gtest.h>

#include "codecs/Video/Diff/BilateralFilter.h"
#include "codecs/Video/Diff/tests/TestPictures.h"

using Codecs::CBilateralFilter;

TEST(BilateralFilter, WeightTablesFollowTheGaussians) {
  CBilateralFilter f(8, 8, 2);
  EXPECT_EQ(f.RangeWeight(0), 128);
  EXPECT_EQ(f.RangeWeight(32), 47);
  EXPECT_EQ(f.RangeWeight(-32), 47);
  EXPECT_EQ(f.RangeWeight(64), 2);
  EXPECT_EQ(f.RangeWeight(72), 0);  // beyond here a neighbour no longer counts
  EXPECT_EQ(f.RangeWeight(-256), 0);
  // Distance squared 0, 1, 2, 4, 5, 8 from the centre.
  EXPECT_EQ(f.SpatialWeight(2, 2), 128);
  EXPECT_EQ(f.SpatialWeight(2, 3), 99);
  EXPECT_EQ(f.SpatialWeight(1, 1), 77);
  EXPECT_EQ(f.SpatialWeight(0, 2), 47);
  EXPECT_EQ(f.SpatialWeight(0, 1), 36);
  EXPECT_EQ(f.SpatialWeight(4, 4), 17);
}

TEST(BilateralFilter, FlatAreasAndEdgesSurviveWhileSpecksFade) {
  const int w = 12, h = 10;
  std::vector<uint8_t> pic(w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) pic[(y * w + x) * 3 + c] = x < 6 ? 20 : 220;  // a hard vertical edge
  const std::vector<uint8_t> edge = pic;
  CBilateralFilter f(w, h, 2);
  ASSERT_TRUE(f.Apply(pic.data(), pic.size()));
  EXPECT_EQ(pic, edge);

  pic[(4 * w + 2) * 3 + 1] = 30;  // a faint speck in the flat left half
  ASSERT_TRUE(f.Apply(pic.data(), pic.size()));
  EXPECT_EQ(pic, edge);
}

TEST(BilateralFilter, PixelUnlikeAllNeighboursTakesTheMiddleOfItsEightNeighbours) {
  const int w = 5, h = 5;
  std::vector<uint8_t> pic(w * h * 3, 0);
  for (int i = 0; i < w * h; ++i) {
    pic[i * 3 + 0] = 250;  // outer ring far from the centre in channel 0
    pic[i * 3 + 1] = 50;
    pic[i * 3 + 2] = 60;
  }
  const int ring[8] = {100, 170, 110, 160, 120, 150, 130, 140};  // the 3 x 3 ring, in any order
  int k = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx || dy) pic[((2 + dy) * w + 2 + dx) * 3] = uint8_t(ring[k++]);
  pic[(2 * w + 2) * 3] = 10;  // every neighbour differs by 90 or more in channel 0
  CBilateralFilter f(w, h, 2);
  ASSERT_TRUE(f.Apply(pic.data(), pic.size()));
  const uint8_t* centre = &pic[(2 * w + 2) * 3];
  EXPECT_EQ(centre[0], (130 + 140) >> 1);
  EXPECT_EQ(centre[1], 50);  // the other channels take their own middle values
  EXPECT_EQ(centre[2], 60);
}

TEST(BilateralFilter, RejectsSizesItCannotMirrorAndShortPictures) {
  EXPECT_FALSE(CBilateralFilter(1, 8, 2).IsValid());
  EXPECT_FALSE(CBilateralFilter(8, 1, 2).IsValid());
  CBilateralFilter tiny(2, 2, 2);  // the smallest picture whose border can be mirrored
  ASSERT_TRUE(tiny.IsValid());
  auto pic = Codecs::Testing::NoiseBytes(2 * 2 * 3, 5);
  EXPECT_TRUE(tiny.Apply(pic.data(), pic.size()));
  EXPECT_FALSE(tiny.Apply(pic.data(), pic.size() - 1));
}
