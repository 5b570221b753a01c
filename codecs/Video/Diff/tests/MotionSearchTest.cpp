// The motion search finds the move of a textured picture with every block difference form alike,
// and the overlapped-block predictor keeps its vectors inside the reference and its windows at full
// weight.
#include <gtest/gtest.h>

#include <cstdlib>

#include "codecs/Video/Diff/BlockSad.h"
#include "codecs/Video/Diff/ObmcPredictor.h"
#include "codecs/Video/Diff/tests/TestPictures.h"

using namespace Codecs;
using Codecs::testing::NoiseBytes;
using Codecs::testing::TexturePlane;

namespace {

uint32_t PlainSad(const uint8_t* a, int as, const uint8_t* b, int bs, int size) {
  uint32_t s = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) s += uint32_t(std::abs(a[y * as + x] - b[y * bs + x]));
  return s;
}

}  // namespace

TEST(BlockSad, EveryFormIsExactBelowTheBestAndStopsAtIt) {
  const auto a = NoiseBytes(32 * 32, 1);
  auto b = NoiseBytes(32 * 32, 2);
  for (int i = 0; i < 32 * 8; ++i) b[i] = a[i];  // first rows equal: small partial sums at first
  for (int offset : {0, 3, 32 * 5 + 7, 32 * 16 + 16}) {
    const uint32_t exact8 = PlainSad(a.data() + offset, 32, b.data() + offset, 32, 8);
    EXPECT_EQ(SadPacked8x8(a.data() + offset, 32, b.data() + offset, 32, kNoBestSad), exact8);
    EXPECT_EQ(SadSaturating(a.data() + offset, 32, b.data() + offset, 32, 8, kNoBestSad), exact8);
    EXPECT_EQ(SadInterleaved8x8(a.data() + offset, 32, b.data() + offset, 32, kNoBestSad), exact8);
    EXPECT_EQ(SadSaturating(a.data() + offset, 32, b.data() + offset, 32, 16, kNoBestSad),
              PlainSad(a.data() + offset, 32, b.data() + offset, 32, 16));
    // Below `best` the row-stopping forms are exact, otherwise they report at least `best`;
    // the interleaved form is exact or gives back `best` (it may reject a better candidate).
    for (uint32_t best : {exact8 + 1, exact8, exact8 / 2, 1u}) {
      const bool beats = exact8 < best;
      for (auto sad : {SelectSad8x8(kSadPacked), SelectSad8x8(kSadSaturating)}) {
        const uint32_t got = sad(a.data() + offset, 32, b.data() + offset, 32, best);
        if (beats)
          EXPECT_EQ(got, exact8);
        else
          EXPECT_GE(got, best);
      }
      const uint32_t interleaved = SadInterleaved8x8(a.data() + offset, 32, b.data() + offset, 32, best);
      EXPECT_TRUE(interleaved == best || (beats && interleaved == exact8)) << interleaved;
    }
  }
}

TEST(BlockSad, InterleavedFormRejectsOnItsPartialSumRule) {
  // One large difference in the first sample visited: 16 x 255 >= best x 1 rejects at once,
  // although the whole block's sum (255) is below best.
  uint8_t a[64] = {}, b[64] = {};
  a[0] = 255;
  EXPECT_EQ(SadInterleaved8x8(a, 8, b, 8, 300), 300u);
  EXPECT_EQ(SadPacked8x8(a, 8, b, 8, 300), 255u);
  // The same difference in the last step visited (u, v) = (0, 3) survives.
  std::swap(a[0], a[3 * 8]);
  EXPECT_EQ(SadInterleaved8x8(a, 8, b, 8, 300), 255u);
}

namespace {

struct ObmcFixture {
  int w, h;
  std::vector<uint8_t> previous, current;
};

ObmcFixture Moved(int w, int h, int dx, int dy) {
  // The current picture is the previous one moved by (dx, dy).
  return {w, h, TexturePlane(w, h, 100, 100), TexturePlane(w, h, 100 - dx, 100 - dy)};
}

}  // namespace

TEST(ObmcSearch, FindsTheMoveOfATexturedPicture) {
  struct Case {
    int dx, dy;
  } cases[] = {{2, 0}, {0, -2}, {-1, 1}, {-6, 0}};
  for (const Case& c : cases) {
    const ObmcFixture f = Moved(64, 48, c.dx, c.dy);
    CObmcPredictor p(f.w, f.h, kObmcDiamond, kSadPacked, 0, 3);
    ASSERT_TRUE(p.IsValid());
    p.SetLumaPictures(f.current.data(), f.previous.data());
    EXPECT_EQ(p.Search(768), 1);  // threshold 49152 exceeds any 8 x 8 SAD: every block matches
    EXPECT_EQ(p.PoorCount(), 1u);
    for (uint32_t i = 0; i < p.BlockCount(); ++i) {
      const auto& b = p.BlockAt(i);
      const bool interior = b.x >= 8 && b.y >= 8 && b.x + 16 <= f.w && b.y + 16 <= f.h;
      if (!interior) continue;
      EXPECT_EQ(b.dx, -c.dx) << "block " << i << " move " << c.dx << "," << c.dy;
      EXPECT_EQ(b.dy, -c.dy) << "block " << i << " move " << c.dx << "," << c.dy;
    }
  }
}

TEST(ObmcSearch, PackedAndSaturatingKindsGiveIdenticalVectors) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const auto previous = NoiseBytes(48 * 40, seed);
    auto current = TexturePlane(48, 40, int(seed) * 9, 3);
    for (size_t i = 0; i < current.size(); i += 7) current[i] = previous[(i * 13) % previous.size()];
    std::vector<int8_t> vectors[2];
    int k = 0;
    for (int32_t kind : {kSadPacked, kSadSaturating}) {
      for (int32_t method : {kObmcDiamond, kObmcFourStep, kObmcSpiral}) {
        CObmcPredictor p(48, 40, method, kind, 0, 3);
        p.SetLumaPictures(current.data(), previous.data());
        ASSERT_GE(p.Search(12), 0);
        const auto v = p.Vectors();
        vectors[k].insert(vectors[k].end(), v.begin(), v.end());
      }
      ++k;
    }
    EXPECT_EQ(vectors[0], vectors[1]) << "seed " << seed;
  }
}

TEST(ObmcSearch, VectorsStayWithinTheMarginWhateverThePicture) {
  // A ramp moved far to the side pulls the diamond search on and on.
  std::vector<uint8_t> previous(64 * 32), current(64 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      previous[y * 64 + x] = uint8_t(x * 3);
      current[y * 64 + x] = uint8_t(std::min(255, (x + 60) * 3));
    }
  for (int32_t kind : {kSadPacked, kSadInterleaved}) {
    CObmcPredictor p(64, 32, kObmcDiamond, kind, 0, 3);
    p.SetLumaPictures(current.data(), previous.data());
    ASSERT_GE(p.Search(768), 0);
    bool pulled = false;
    for (uint32_t i = 0; i < p.BlockCount(); ++i) {
      EXPECT_LE(std::abs(p.BlockAt(i).dx), CObmcPredictor::kMaxVector);
      EXPECT_LE(std::abs(p.BlockAt(i).dy), CObmcPredictor::kMaxVector);
      pulled |= p.BlockAt(i).dx == CObmcPredictor::kMaxVector;
    }
    EXPECT_TRUE(pulled);
  }
}

TEST(ObmcSearch, PoorMatchesDecideAgainstADeltaFrame) {
  const auto previous = NoiseBytes(32 * 32, 7);
  const auto current = NoiseBytes(32 * 32, 8);
  CObmcPredictor p(32, 32, kObmcDiamond, kSadPacked, 0, 3);
  p.SetLumaPictures(current.data(), previous.data());
  EXPECT_EQ(p.Search(1), 0);  // threshold 64: unrelated noise never gets that close
  EXPECT_EQ(p.MatchedCount(), 0u);
  EXPECT_EQ(p.PoorCount(), 17u);  // 16 blocks, counted from 1
}

TEST(ObmcPredictor, RejectsSizesWithoutTwoBlocksEachWayAndCallsOutOfOrder) {
  EXPECT_FALSE(CObmcPredictor(8, 64, kObmcDiamond, kSadPacked, 0, 3).IsValid());
  EXPECT_FALSE(CObmcPredictor(64, 20, kObmcDiamond, kSadPacked, 0, 3).IsValid());
  CObmcPredictor p(16, 16, kObmcDiamond, kSadPacked, 0, 3);
  ASSERT_TRUE(p.IsValid());
  std::vector<int16_t> prediction(16 * 16 * 3);
  EXPECT_EQ(p.Search(768), -1);
  EXPECT_FALSE(p.Predict(prediction.data()));
}

TEST(ObmcPredictor, StoredVectorsAreCheckedBeforeUse) {
  CObmcPredictor p(32, 16, kObmcDiamond, kSadPacked, 0, 3);
  std::vector<int8_t> v(p.BlockCount() * 2, 0);
  v[3] = 29;
  v[p.BlockCount() + 1] = -29;
  EXPECT_TRUE(p.SetVectors(v.data(), v.size()));
  for (int8_t bad : {int8_t(30), int8_t(-30), int8_t(127), int8_t(-128)}) {
    auto w = v;
    w[w.size() - 1] = bad;
    EXPECT_FALSE(p.SetVectors(w.data(), w.size())) << int(bad);
    EXPECT_EQ(p.BlockAt(3).dx, 29);  // unchanged
  }
  EXPECT_FALSE(p.SetVectors(v.data(), v.size() - 1));
}

TEST(ObmcPredictor, WindowsAddUpToFullWeightEverywhere) {
  const int w = 40, h = 24;
  std::vector<int16_t> reference(w * h * 3);
  for (int i = 0; i < w * h; ++i) {
    reference[i * 3] = 200;
    reference[i * 3 + 1] = -40;
    reference[i * 3 + 2] = 17;
  }
  CObmcPredictor p(w, h, kObmcDiamond, kSadPacked, 0, 3);
  p.SetReference(reference.data());
  std::vector<int16_t> prediction(reference.size());
  // Zero vectors, then vectors that stay inside the repeated edge rows of the margin.
  std::vector<int8_t> v(p.BlockCount() * 2, 0);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(p.SetVectors(v.data(), v.size()));
    ASSERT_TRUE(p.Predict(prediction.data()));
    EXPECT_EQ(prediction, reference) << "round " << round;
    for (size_t i = 0; i < v.size(); ++i) v[i] = int8_t(int(i * 5 % 27) - 13);
  }
}

TEST(ObmcPredictor, StaticPictureIsPredictedAsItsReference) {
  const int w = 32, h = 24;
  const auto luma = TexturePlane(w, h, 5, 5);
  std::vector<int16_t> reference(w * h * 3);
  for (size_t i = 0; i < reference.size(); ++i)
    reference[i] = int16_t(Codecs::testing::TextureAt(int(i), 1) - 64);
  CObmcPredictor p(w, h, kObmcDiamond, kSadPacked, 0, 3);
  p.SetLumaPictures(luma.data(), luma.data());
  ASSERT_EQ(p.Search(768), 1);
  for (uint32_t i = 0; i < p.BlockCount(); ++i) EXPECT_EQ(p.BlockAt(i).dx | p.BlockAt(i).dy, 0);
  p.SetReference(reference.data());
  std::vector<int16_t> prediction(reference.size());
  ASSERT_TRUE(p.Predict(prediction.data()));
  EXPECT_EQ(prediction, reference);
}

TEST(ObmcPredictor, LargestVectorsAtEveryCornerStayInsideTheReference) {
  // Run under AddressSanitizer: the windows of corner blocks moved by +-29 touch the outer
  // edge of the padded reference and no further.
  const int w = 24, h = 16;
  std::vector<int16_t> reference(w * h * 3, 5);
  CObmcPredictor p(w, h, kObmcDiamond, kSadPacked, 0, 3);
  p.SetReference(reference.data());
  std::vector<int16_t> prediction(reference.size());
  for (int sx : {-29, 29})
    for (int sy : {-29, 29}) {
      std::vector<int8_t> v(p.BlockCount() * 2);
      for (uint32_t i = 0; i < p.BlockCount(); ++i) {
        v[i] = int8_t(sx);
        v[p.BlockCount() + i] = int8_t(sy);
      }
      ASSERT_TRUE(p.SetVectors(v.data(), v.size()));
      EXPECT_TRUE(p.Predict(prediction.data()));
    }
}

#include "codecs/Common/ProcessorFeatures.h"

TEST(BlockSad, TheProcessorChoosesTheKind) {
  struct Case {
    bool mmx, sse;
    int32_t kind;
  } cases[] = {{false, false, kSadInterleaved}, {true, false, kSadSaturating}, {true, true, kSadPacked}};
  for (const Case& c : cases) {
    ProcessorFeatures forced;
    forced.mmxForm = c.mmx;
    forced.sseForm = c.sse;
    OverrideProcessorFeaturesForTesting(&forced);
    EXPECT_EQ(PreferredSadKind(), c.kind);
  }
  OverrideProcessorFeaturesForTesting(nullptr);
}
