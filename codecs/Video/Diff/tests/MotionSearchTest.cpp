// The motion search finds the move of a textured picture with every block difference form alike,
// and the overlapped-block predictor keeps its vectors inside the reference and its windows at full
// weight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "codecs/Video/Diff/BlockSad.h"
#include "codecs/Video/Diff/ObmcPredictor.h"
#include "codecs/Video/Diff/tests/TestPictures.h"

using namespace Codecs;
using Codecs::Testing::NoiseBytes;
using Codecs::Testing::TexturePlane;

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
    reference[i] = int16_t(Codecs::Testing::TextureAt(int(i), 1) - 64);
  CObmcPredictor p(w, h, kObmcDiamond, kSadPacked, 0, 3);
  p.SetLumaPictures(luma.data(), luma.data());
  ASSERT_EQ(p.Search(768), 1);
  for (uint32_t i = 0; i < p.BlockCount(); ++i) EXPECT_EQ(p.BlockAt(i).dx | p.BlockAt(i).dy, 0);
  p.SetReference(reference.data());
  std::vector<int16_t> prediction(reference.size());
  ASSERT_TRUE(p.Predict(prediction.data()));
  EXPECT_EQ(prediction, reference);
}

// The prediction as the format defines it: every block adds its window (the products of the
// one-dimensional windows, 14 wide with 3 before the block, 11 at the picture's first and last
// blocks) times the reference moved by its vector, clamped into the repeated edges; 16-bit sums,
// shifted down by 6.
std::vector<int16_t> DefinedPrediction(const std::vector<int16_t>& reference, int w, int h,
                                       const std::vector<int8_t>& vectors) {
  const std::vector<int> first = {8, 8, 8, 8, 8, 7, 6, 5, 3, 2, 1}, inner = {1, 2, 3, 5, 6, 7, 8, 8, 7, 6, 5, 3, 2, 1},
                         last = {1, 2, 3, 5, 6, 7, 8, 8, 8, 8, 8};
  const int columns = w / 8, rows = h / 8, blocks = columns * rows;
  std::vector<uint16_t> sums(reference.size(), 0);
  for (int bi = 0; bi < rows; ++bi)
    for (int bj = 0; bj < columns; ++bj) {
      const std::vector<int>& down = bi == 0 ? first : (bi + 1 == rows ? last : inner);
      const std::vector<int>& across = bj == 0 ? first : (bj + 1 == columns ? last : inner);
      const int top = bi * 8 + (bi == 0 ? 0 : -3), left = bj * 8 + (bj == 0 ? 0 : -3);
      const int b = bi * columns + bj, dx = vectors[b], dy = vectors[blocks + b];
      for (int j = 0; j < int(down.size()); ++j)
        for (int i = 0; i < int(across.size()); ++i) {
          // The padded reference repeats the picture's edges 16 samples out; beyond them it is 0.
          const int y = top + j + dy, x = left + i + dx;
          const bool inside = y >= -16 && y < h + 16 && x >= -16 && x < w + 16;
          for (int c = 0; c < 3; ++c) {
            const int16_t r =
                inside ? reference[(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)) * 3 + c] : int16_t(0);
            uint16_t& s = sums[((top + j) * w + left + i) * 3 + c];
            s = uint16_t(s + uint16_t(down[j] * across[i] * r));
          }
        }
    }
  std::vector<int16_t> out(sums.size());
  for (size_t i = 0; i < sums.size(); ++i) out[i] = int16_t(int16_t(sums[i]) >> 6);
  return out;
}

// The decoder builds its reference row by row into the predictor and predicts a row at a time;
// the encoder sets a whole reference and predicts whole pictures. Both must give the defined
// prediction for any reference (16-bit samples that wrap in the sums) and vectors up to the
// margin, and the predictor must hand back the reference it holds.
TEST(ObmcPredictor, RowByRowAndWholePicturesPredictAsDefined) {
  const int w = 40, h = 32;
  std::mt19937 rng(13);
  std::vector<int16_t> reference(w * h * 3);
  for (int16_t& v : reference) v = int16_t(rng());
  CObmcPredictor whole(w, h, kObmcDiamond, kSadPacked, 0, 3), rows(w, h, kObmcDiamond, kSadPacked, 0, 3);
  whole.SetReference(reference.data());
  for (uint32_t y = 0; y < uint32_t(h); ++y)
    for (uint32_t c = 0; c < 3; ++c) {
      int16_t* row = rows.NextReferenceRow(c, y);
      for (int x = 0; x < w; ++x) row[x] = reference[(y * w + x) * 3 + c];
    }
  std::vector<int16_t> back(reference.size());
  rows.CopyReference(back.data());
  EXPECT_NE(back, reference) << "the next reference counts only once committed";
  rows.CommitReference();
  rows.CopyReference(back.data());
  EXPECT_EQ(back, reference);
  for (int round = 0; round < 4; ++round) {
    std::vector<int8_t> v(whole.BlockCount() * 2, 0);
    if (round > 0)
      for (int8_t& d : v) d = int8_t(int(rng() % 59) - 29);
    ASSERT_TRUE(whole.SetVectors(v.data(), v.size()));
    ASSERT_TRUE(rows.SetVectors(v.data(), v.size()));
    const std::vector<int16_t> expected = DefinedPrediction(reference, w, h, v);
    std::vector<int16_t> prediction(reference.size());
    ASSERT_TRUE(whole.Predict(prediction.data()));
    EXPECT_EQ(prediction, expected) << "round " << round;
    std::vector<int16_t> luma(w), cb(w), cr(w);
    for (uint32_t y = 0; y < uint32_t(h); ++y) {
      ASSERT_TRUE(rows.PredictRow(y, luma.data(), cb.data(), cr.data()));
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(luma[x], expected[(y * w + x) * 3]) << "round " << round << " at " << x << "," << y;
        ASSERT_EQ(cb[x], expected[(y * w + x) * 3 + 1]);
        ASSERT_EQ(cr[x], expected[(y * w + x) * 3 + 2]);
      }
    }
  }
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
