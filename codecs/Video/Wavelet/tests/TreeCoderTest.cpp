// The type-9 tree coder holds to its levels, bit planes and budgets, sends its last words, and
// decodes random streams safely.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/Video/Wavelet/TreeCoder.h"

namespace Codecs {
namespace {

TEST(TreeCoder, LevelsAndBitPlanesFollowThePlaneSize) {
  struct Case {
    uint32_t w, h, treeLevels, firstBitPlane;
  };
  // 256 x 128 and 128 x 64 are the luma and chroma planes of a 160 x 120 picture.
  const Case cases[] = {{256, 128, 7, 16}, {128, 64, 6, 15}, {64, 64, 6, 14}, {8, 2, 1, 11}, {1, 1, 0, 8}};
  for (const Case& c : cases) {
    auto coder = CTreeCoder::Create(c.w, c.h);
    ASSERT_TRUE(coder) << c.w << "x" << c.h;
    EXPECT_EQ(coder->TreeLevels(), c.treeLevels) << c.w << "x" << c.h;
    EXPECT_EQ(coder->FirstBitPlane(), c.firstBitPlane) << c.w << "x" << c.h;
  }
  EXPECT_FALSE(CTreeCoder::Create(96, 64));
  EXPECT_FALSE(CTreeCoder::Create(0, 64));
  EXPECT_FALSE(CTreeCoder::Create(2 * CTreeCoder::kLargestSide, 4));
}

std::vector<int32_t> TestCoefficients(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int32_t> c(w * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Large values near the top-left corner, small ones further out, as after a transform.
      const int32_t scale = 4000 / int32_t(1 + x + y);
      c[y * w + x] = int32_t(rng() % uint32_t(2 * scale + 1)) - scale;
    }
  return c;
}

double MeanSquaredError(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  return sum / double(a.size());
}

TEST(TreeCoder, TinyBudgetsGiveTheHeaderOnlyStream) {
  auto coder = CTreeCoder::Create(16, 16);
  std::vector<int32_t> plane = TestCoefficients(16, 16, 1);
  std::vector<uint32_t> stream(CTreeCoder::kLargestStreamWords, 0xDEADBEEF);
  for (int64_t budget : {int64_t{-100}, int64_t{0}, int64_t{4}, int64_t{7}}) {
    EXPECT_EQ(coder->Encode(plane.data(), stream.data(), budget), 5u) << budget;
    EXPECT_EQ(stream[0], 1u);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(stream[i], 0u);
  }
  // 8 bytes allow one word to fill; the word after it is not full, so only one more word counts.
  EXPECT_EQ(coder->Encode(plane.data(), stream.data(), 8), 6u);
}

TEST(TreeCoder, StreamsOfSixWordsOrFewerDecodeToZero) {
  auto coder = CTreeCoder::Create(16, 16);
  std::vector<int32_t> plane = TestCoefficients(16, 16, 2);
  std::vector<uint32_t> stream(CTreeCoder::kLargestStreamWords);
  coder->Encode(plane.data(), stream.data(), 2000);
  for (uint32_t n : {0u, 3u, 5u, 6u}) {
    std::vector<int32_t> out(16 * 16, 77);
    coder->Decode(out.data(), stream.data(), n);
    EXPECT_EQ(out, std::vector<int32_t>(16 * 16, 0)) << n;
  }
}

// More budget never makes the reconstruction worse, and a generous one comes close.
TEST(TreeCoder, ReconstructionImprovesWithBudget) {
  const uint32_t w = 64, h = 32;
  auto coder = CTreeCoder::Create(w, h);
  std::vector<int32_t> plane = TestCoefficients(w, h, 3);
  std::vector<uint32_t> stream(CTreeCoder::kLargestStreamWords);
  double previous = 1e300;
  for (int64_t budget : {40, 200, 800, 3000, 19996}) {
    const uint32_t n = coder->Encode(plane.data(), stream.data(), budget);
    EXPECT_LE(n, uint32_t(budget / 4 + 4));
    std::vector<int32_t> out(w * h);
    coder->Decode(out.data(), stream.data(), n);
    const double mse = MeanSquaredError(plane, out);
    EXPECT_LE(mse, previous) << budget;
    previous = mse;
  }
  EXPECT_LT(previous, 1.0);
}

// A stream cut short decodes exactly like the first words of the full stream: the decoder reads
// nothing beyond its word count.
TEST(TreeCoder, DecoderReadsOnlyItsWords) {
  const uint32_t w = 32, h = 32;
  auto coder = CTreeCoder::Create(w, h);
  std::vector<int32_t> plane = TestCoefficients(w, h, 4);
  std::vector<uint32_t> stream(CTreeCoder::kLargestStreamWords);
  const uint32_t n = coder->Encode(plane.data(), stream.data(), 4000);
  ASSERT_GT(n, 40u);
  for (uint32_t cut : {7u, 8u, 20u, 40u}) {
    std::vector<uint32_t> shortened(stream.begin(), stream.begin() + cut);
    std::vector<int32_t> a(w * h), b(w * h);
    coder->Decode(a.data(), shortened.data(), cut);
    coder->Decode(b.data(), stream.data(), cut);
    EXPECT_EQ(a, b) << cut;
  }
}

// Random words of every length decode without reading past the stream or overflowing: what lies
// behind the last word never changes the result, and no value grows beyond what the bit planes
// can build (1.5 x 2^E0 plus every refinement step below it, under 2^(E0 + 1)).
TEST(TreeCoder, RandomStreamsDecodeSafely) {
  std::mt19937 rng(5);
  for (auto [w, h] : {std::pair{16u, 16u}, std::pair{64u, 8u}, std::pair{2u, 2u}, std::pair{128u, 64u}}) {
    auto coder = CTreeCoder::Create(w, h);
    const int64_t bound = int64_t{1} << (coder->FirstBitPlane() + 1);
    std::vector<int32_t> out(w * h), again(w * h);
    for (int round = 0; round < 40; ++round) {
      const uint32_t n = rng() % 3000;
      std::vector<uint32_t> stream(n + 64);
      for (uint32_t& word : stream) word = (round % 4 == 0) ? 0xFFFFFFFFu : rng();
      coder->Decode(out.data(), stream.data(), n);
      for (uint32_t i = n; i < stream.size(); ++i) stream[i] = ~stream[i];
      coder->Decode(again.data(), stream.data(), n);
      ASSERT_EQ(out, again) << w << "x" << h << " words " << n;
      for (int32_t v : out) ASSERT_LT(std::abs(int64_t{v}), bound) << w << "x" << h << " words " << n;
    }
  }
}

// A decoder keeps its coefficient plane zero between streams by clearing only what the last
// stream set: decoding onto the zero plane must give what a full decode gives, and the clearing
// must leave no value behind, for coded streams and random ones (all-ones words make almost
// every coefficient significant).
TEST(TreeCoder, DecodingOntoZeroClearsWhatItSet) {
  std::mt19937 rng(9);
  for (auto [w, h] : {std::pair{32u, 32u}, std::pair{64u, 8u}, std::pair{2u, 2u}}) {
    auto coder = CTreeCoder::Create(w, h);
    std::vector<uint32_t> coded(CTreeCoder::kLargestStreamWords);
    const uint32_t codedWords = coder->Encode(TestCoefficients(w, h, 3).data(), coded.data(), 20000);
    std::vector<int32_t> onto(w * h, 0), full(w * h);
    for (int round = 0; round < 12; ++round) {
      std::vector<uint32_t> stream = coded;
      uint32_t n = codedWords;
      if (round > 0) {
        n = rng() % 2000;
        stream.assign(n + 8, 0);
        for (uint32_t& word : stream) word = (round % 3 == 0) ? 0xFFFFFFFFu : rng();
      }
      coder->Decode(full.data(), stream.data(), n);
      coder->DecodeOntoZero(onto.data(), stream.data(), n);
      ASSERT_EQ(onto, full) << w << "x" << h << " round " << round;
      coder->ClearDecoded(onto.data());
      ASSERT_EQ(onto, std::vector<int32_t>(w * h, 0)) << w << "x" << h << " round " << round;
    }
  }
}

}  // namespace
}  // namespace Codecs
