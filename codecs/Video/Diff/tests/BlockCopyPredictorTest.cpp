// The block-copy predictor copies still blocks in place, rebuilds moved pictures from displaced
// blocks, and checks a frame's vectors against the picture before use.
#include <gtest/gtest.h>

#include "codecs/Video/Diff/BlockCopyPredictor.h"
#include "codecs/Video/Diff/tests/TestPictures.h"

using Codecs::CBlockCopyPredictor;
using Codecs::Testing::TexturePicture;
using Codecs::Testing::TexturePlane;

TEST(BlockCopySearch, StillPictureCopiesEveryBlockInPlace) {
  const auto luma = TexturePlane(48, 32, 0, 0);
  CBlockCopyPredictor p;
  ASSERT_EQ(p.Setup(8, 8, 48, 32, 16), 0);
  EXPECT_EQ(p.Search(luma.data(), luma.data(), 2400), 1);
  for (int8_t v : p.Vectors()) EXPECT_EQ(v, 0);
}

TEST(BlockCopySearch, MatchedToUnmatchedRatioDecides) {
  struct Case {
    int width;         // one row of 8 x 8 blocks
    int brightBlocks;  // blocks no part of the black previous picture can match
    int expected;
  } cases[] = {
      {24, 0, 1},  // 3 matched / 1 = 3
      {48, 1, 0},  // 5 matched / 2 = 2
      {64, 1, 1},  // 7 / 2 = 3
      {32, 4, 0},  // 0 / 5: all (127, 127)
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> previous(c.width * 8, 0), current(c.width * 8, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < c.brightBlocks * 8; ++x) current[y * c.width + x] = 255;
    CBlockCopyPredictor p;
    ASSERT_EQ(p.Setup(8, 8, c.width, 8, 16), 0);
    EXPECT_EQ(p.Search(previous.data(), current.data(), 2400), c.expected) << c.width;
    const auto& v = p.Vectors();
    for (int i = 0; i < c.brightBlocks; ++i) {
      EXPECT_EQ(v[i], CBlockCopyPredictor::kCopyInPlace);
      EXPECT_EQ(v[p.BlockCount() + i], CBlockCopyPredictor::kCopyInPlace);
    }
  }
}

TEST(BlockCopySearch, MovedPictureIsRebuiltFromDisplacedBlocks) {
  const int w = 96, h = 64;
  // The current picture shows the previous one moved 3 to the right and 2 up.
  const auto previous = TexturePlane(w, h, 50, 50);
  const auto current = TexturePlane(w, h, 47, 52);
  CBlockCopyPredictor p;
  ASSERT_EQ(p.Setup(8, 8, w, h, 16), 0);
  ASSERT_EQ(p.Search(previous.data(), current.data(), 2400), 1);
  std::vector<uint8_t> built(w * h);
  ASSERT_TRUE(p.BuildLuma(previous.data(), built.data()));
  const auto& v = p.Vectors();
  for (uint32_t i = 0; i < p.BlockCount(); ++i) {
    const int bx = int(i % (w / 8)) * 8, by = int(i / (w / 8)) * 8;
    if (bx < 8 || by + 8 >= h) continue;  // the picture's new strips have no source
    EXPECT_EQ(v[i], -3) << i;
    EXPECT_EQ(v[p.BlockCount() + i], 2) << i;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(built[(by + y) * w + bx + x], current[(by + y) * w + bx + x]);
  }
  // The 3-byte build copies the same blocks.
  const auto colour = TexturePicture(w, h, 50, 50);
  std::vector<uint8_t> builtColour(colour.size());
  ASSERT_TRUE(p.BuildPicture(colour.data(), builtColour.data()));
  const int x = 16, y = 16;  // interior pixel
  EXPECT_EQ(builtColour[(y * w + x) * 3 + 1], colour[((y + 2) * w + x - 3) * 3 + 1]);
}

TEST(BlockCopyPredictor, VectorsFromAFrameAreCheckedAgainstThePicture) {
  CBlockCopyPredictor p;
  ASSERT_EQ(p.Setup(8, 8, 32, 16, 16), 0);  // 4 x 2 blocks
  const uint32_t n = p.BlockCount();
  struct Case {
    uint32_t block;
    int8_t dx, dy;
    bool ok;
  } cases[] = {
      {0, 0, 0, true},    {0, -1, 0, false},  {0, 0, -1, false}, {3, 1, 0, false},   {3, -24, 9, false},
      {3, -24, 0, true},  {4, 24, -8, true},  {7, 0, 1, false},  {5, 127, 99, true},  // in place: dy ignored
      {5, 126, 0, false}, {2, 8, 127, false},
  };
  for (const Case& c : cases) {
    std::vector<int8_t> v(n * 2, 0);
    v[c.block] = c.dx;
    v[n + c.block] = c.dy;
    EXPECT_EQ(p.SetVectors(v.data(), v.size()), c.ok) << c.block << " " << int(c.dx) << "," << int(c.dy);
  }
  std::vector<int8_t> v(n * 2 - 1, 0);
  EXPECT_FALSE(p.SetVectors(v.data(), v.size()));
}

TEST(BlockCopyPredictor, SetupRefusesShapesItCannotTile) {
  CBlockCopyPredictor p;
  EXPECT_EQ(p.Setup(8, 16, 64, 64, 16), -3);
  EXPECT_EQ(p.Setup(8, 8, 60, 64, 16), -3);
  EXPECT_EQ(p.Setup(8, 8, 0, 64, 16), -3);
  EXPECT_EQ(p.Setup(8, 8, 64, 64, 17), -3);
  EXPECT_EQ(p.Search(nullptr, nullptr, 2400), -1);
  ASSERT_EQ(p.Setup(16, 16, 64, 32, 16), 0);
  const auto luma = TexturePlane(64, 32, 1, 1);
  EXPECT_EQ(p.Search(luma.data(), luma.data(), 2400), 1);  // 8 blocks, all in place
}
