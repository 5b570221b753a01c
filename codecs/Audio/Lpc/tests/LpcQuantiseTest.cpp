// The speech coder's quantisers hold to their levels, code ranges and interpolation rules, and
// the M-best search finds what an exhaustive search finds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codecs/Audio/Lpc/LpcQuantise.h"
#include "codecs/Audio/Lpc/LpcToolkit.h"

namespace Codecs::Lpc {
namespace {

// The 32 levels from 20 to 77 lie 57 / 31 = 1.83871 apart, so the first rounding boundary is 20 +
// 0.919355. The case on that boundary must go up to code 1, level 21.83871, and 20.9 just below it
// must stay at code 0. The pair 0.125 and 0.1 checks the same rule with two levels. Values outside
// the limits take the end codes, as -5 and 500 show.
TEST(LpcQuantise, UniformLevelsAndLimits) {
  struct Case {
    float value, lo, hi;
    int n, index;
    float level;
  } cases[] = {
      {20.0f, 20, 77, 32, 0, 20.0f},   {77.0f, 20, 77, 32, 31, 77.0f}, {20.919355f, 20, 77, 32, 1, 21.83871f},
      {20.9f, 20, 77, 32, 0, 20.0f},   {-5.0f, 20, 77, 32, 0, 20.0f},  {500.0f, 20, 77, 32, 31, 77.0f},
      {0.125f, 0, 0.25f, 2, 1, 0.25f}, {0.1f, 0, 0.25f, 2, 0, 0.0f},
  };
  for (const Case& c : cases) {
    float v = c.value;
    int index = -1;
    // The call replaces v by its quantised level as well as setting the index, so v has to be a
    // fresh copy of the case value.
    QuantiseUniform(v, index, c.lo, c.hi, c.n);
    EXPECT_EQ(index, c.index) << c.value;
    EXPECT_NEAR(v, c.level, 1e-4) << c.value;
  }
}

// The case 50 pins a logarithmic scale: 125 * ln(50 / 20) / ln(160 / 20) = 55.08, hence code 55,
// where even linear steps would give 27. Pitches below 20 or above 160 are held to codes 0 and
// 125.
TEST(LpcQuantise, PitchCodesCoverTwentyToOneSixty) {
  struct Case {
    float pitch;
    int index;
  } cases[] = {{10.0f, 0}, {20.0f, 0}, {160.0f, 125}, {170.0f, 125}, {50.0f, 55}};
  for (const Case& c : cases) {
    float p = c.pitch;
    int index;
    QuantisePitch(p, index);
    EXPECT_EQ(index, c.index) << c.pitch;
    // QuantisePitch has already replaced p by its level, so this compares the encoder's level with
    // the decoder's and not with the input pitch. The tolerance is relative because the steps grow
    // with the pitch.
    EXPECT_NEAR(DecodePitch(index), p, p * 1e-4) << c.pitch;
  }
  EXPECT_NEAR(DecodePitch(0), 20.0f, 0.01f);
  EXPECT_NEAR(DecodePitch(125), 160.0f, 0.05f);
}

TEST(LpcQuantise, GainPairInterpolatesOrCodesFirstGain) {
  // Steady gains: interpolation code 0 and the mean of the previous and current second gain.
  float previous = 40.0f;
  float gain[2] = {40.5f, 41.0f};
  int index[2];
  // The second gain is quantised first: 41 lies 11.42 steps above 20, so it becomes level 11,
  // 40.226. The first gain then becomes (40.226 + 40) / 2 = 40.113. The last argument is updated
  // to the new second gain, ready for the next frame.
  QuantiseGains(gain, index, previous);
  EXPECT_EQ(index[0], 0);
  EXPECT_FLOAT_EQ(gain[0], (gain[1] + 40.0f) / 2);
  EXPECT_FLOAT_EQ(previous, gain[1]);

  // A jump codes the first gain in 7 levels between the two second gains widened by 6 dB.
  float encPrev = 30.0f, decPrev = 30.0f;
  int flag = 0;
  float g[2] = {50.0f, 60.0f};
  // The second gain 60 becomes 60.45, so the first is coded between 30 - 6 = 24 and 60.45 + 6 =
  // 66.45. Seven levels there are 7.08 apart, and 50 lands on 52.3. A code above 0 tells the
  // decoder not to interpolate.
  QuantiseGains(g, index, encPrev);
  EXPECT_GT(index[0], 0);
  float d[2];
  // The decoder rebuilds the range of the first gain from its own previous second gain, so encPrev
  // and decPrev must start equal for the levels to agree.
  DecodeGains(d, index, decPrev, flag);
  EXPECT_NEAR(d[1], g[1], 1e-4);
  EXPECT_NEAR(d[0], g[0], 1e-4);
  EXPECT_EQ(flag, 0);
}

// Code 0 claims a steady gain, which a step from 30 to 56.8 contradicts, so the decoder first
// treats it as a damaged frame. The flag remembers that one jump was refused, and it must live
// across calls with the previous gain for the second jump to be accepted.
TEST(LpcQuantise, DecoderDistrustsOneInterpolatedJump) {
  float previous = 30.0f;
  int flag = 0;
  const int jump[2] = {0, 20};  // second gain 56.8 dB with the interpolation code
  float g[2];
  DecodeGains(g, jump, previous, flag);
  EXPECT_FLOAT_EQ(g[1], 30.0f);  // kept once
  EXPECT_EQ(flag, 1);
  DecodeGains(g, jump, previous, flag);
  EXPECT_NEAR(g[1], 20 + 20 * 57.0f / 31, 1e-3);  // repeated: believed
  EXPECT_EQ(flag, 1);
}

// The lowest band is reported through the return value, and the code holds bands 1 to 4 with band
// 1 as the highest bit. With threshold 0.6 the first case gives 1, 0, 1, 0 for those bands, hence
// 0b1010. An unvoiced lowest band clears all the others, however strong they are.
TEST(LpcQuantise, VoicingCodes) {
  struct Case {
    float in[5];
    int code, unvoiced;
    float out[5];
  } cases[] = {
      {{0.9f, 0.7f, 0.2f, 0.61f, 0.0f}, 0b1010, 0, {1, 1, 0, 1, 0}},
      {{0.9f, 0.0f, 0.0f, 0.0f, 0.9f}, 0, 0, {1, 0, 0, 0, 0}},  // band 4 alone is not sent
      {{0.5f, 0.9f, 0.9f, 0.9f, 0.9f}, 0, 1, {0, 0, 0, 0, 0}},
      {{0.7f, 0.9f, 0.9f, 0.9f, 0.9f}, 0b1111, 0, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    float bv[5];
    std::copy(c.in, c.in + 5, bv);
    int code = -1;
    EXPECT_EQ(QuantiseVoicing(bv, code, 0.6f), c.unvoiced);
    EXPECT_EQ(code, c.code);
    float decoded[5];
    DecodeVoicing(decoded, code, c.unvoiced);
    for (int j = 0; j < 5; ++j) {
      EXPECT_EQ(bv[j], c.out[j]) << j;
      EXPECT_EQ(decoded[j], c.out[j]) << j;
    }
  }
  float bv[5];
  int code = 1;
  // The decoder applies the same rule to a received code 1: it clears band 4 and also rewrites the
  // caller's code to 0.
  DecodeVoicing(bv, code, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(bv[4], 0.0f);
}

// Exhaustive search over all index combinations of a small multi-stage codebook.
float BestPathError(const std::vector<float>& book, const float* x, const int* levels, int stages,
                    const float* w, int dim, std::vector<int>& best) {
  std::vector<int> idx(stages, 0);
  float bestErr = 1e30f;
  while (true) {
    std::vector<float> sum(dim, 0.0f);
    DecodeMultiStage(book.data(), idx.data(), levels, stages, dim, sum.data());
    double e = 0;
    for (int k = 0; k < dim; ++k) e += w[k] * (x[k] - sum[k]) * (x[k] - sum[k]);
    // The strict comparison keeps the first of several equally good paths.
    if (e < bestErr) {
      bestErr = static_cast<float>(e);
      best = idx;
    }
    // Counts through the paths like an odometer, last stage fastest. With levels 4, 2, 2 the path
    // 0, 0, 1 is followed by 0, 1, 0, and after 3, 1, 1 every stage has wrapped, which leaves s at
    // -1 and ends the search.
    int s = stages - 1;
    while (s >= 0 && ++idx[s] == levels[s]) idx[s--] = 0;
    if (s < 0) return bestErr;
  }
}

TEST(LpcQuantise, MBestSearchAgainstExhaustiveSearch) {
  constexpr int kDim = 4, kStages = 3;
  const int levels[kStages] = {4, 2, 2};  // 16 paths, 8 into the last stage
  // The fixed seed makes the trials repeatable, which the final count of greedy misses relies on.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-1, 1);
  std::uniform_real_distribution<float> wu(0.2f, 2.0f);
  int greedyMisses = 0;
  for (int trial = 0; trial < 200; ++trial) {
    // The stages lie one after another in a single array: 4 + 2 + 2 vectors of 4 values, 32
    // floats.
    std::vector<float> book((4 + 2 + 2) * kDim);
    for (float& v : book) v = u(rng);
    float x[kDim], w[kDim];
    for (int k = 0; k < kDim; ++k) {
      x[k] = u(rng);
      w[k] = wu(rng);
    }
    std::vector<int> best;
    const float bestErr = BestPathError(book, x, levels, kStages, w, kDim, best);

    // The codec's 8 survivors keep every path into the last stage, so the search is exact.
    int indices[kStages];
    float xq[kDim];
    SearchMultiStage(book.data(), x, levels, kLsfSurvivors, kStages, kDim, w, xq, indices, kLsfSearchLimit);
    EXPECT_EQ(std::vector<int>(indices, indices + kStages), best) << trial;
    std::vector<float> sum(kDim);
    DecodeMultiStage(book.data(), indices, levels, kStages, kDim, sum.data());
    // The decoder receives only the indices, so the vector the search reports must be the one they
    // rebuild.
    for (int k = 0; k < kDim; ++k) EXPECT_FLOAT_EQ(xq[k], sum[k]);

    // One survivor is a greedy search: never better, sometimes worse.
    SearchMultiStage(book.data(), x, levels, 1, kStages, kDim, w, xq, indices, kLsfSearchLimit);
    double e = 0;
    for (int k = 0; k < kDim; ++k) e += w[k] * (x[k] - xq[k]) * (x[k] - xq[k]);
    // The margin allows for rounding, as the two errors are summed along different routes.
    EXPECT_GE(e, bestErr - 1e-5);
    if (e > bestErr + 1e-5) ++greedyMisses;
  }
  // At least one miss shows that the random books are hard enough for the number of survivors to
  // matter.
  EXPECT_GT(greedyMisses, 0);
}

TEST(LpcQuantise, PreparedCodebooksKeepQuotedRows) {
  const LpcCodebooks& books = PreparedCodebooks();
  EXPECT_EQ(&books, &PreparedCodebooks());  // prepared once
  EXPECT_NEAR(books.lsf[0], 355.243f * 0.00025f, 1e-7);
  EXPECT_NEAR(books.lsf[10 + 9], 3418.14f * 0.00025f, 1e-7);
  // Stage 1 fills the first 128 * 10 = 1280 values, so this is element 8 of the first vector after
  // it. Later stages are corrections added to stage 1, so their entries may be negative.
  EXPECT_NEAR(books.lsf[1280 + 8], -339.819f * 0.00025f, 1e-7);
  EXPECT_NEAR(books.lsf[3199], -4.84708f * 0.00025f, 1e-7);
  const float weights[kHarmonics] = {1.15518f, 1.11348f,  1.05193f,  0.978942f, 0.90193f,
                                     0.82616f, 0.754778f, 0.689312f, 0.630233f, 0.577408f};
  for (int k = 0; k < kHarmonics; ++k) EXPECT_NEAR(books.harmonicWeights[k], weights[k], 1e-5);
  // The harmonic vectors are stored already multiplied by the weights: 0.822998 * 1.15518 =
  // 0.9507. Code that uses them must not apply the weights to them again.
  EXPECT_NEAR(books.harmonic[0], 0.822998f * weights[0], 1e-5);
  EXPECT_NEAR(books.harmonic[255 * kHarmonics + 9], 0.743372f * weights[9], 1e-5);
  // Stage 1 vectors are LSF sets: ascending inside 0..1.
  for (int r = 0; r < 128; ++r)
    for (int k = 0; k < 10; ++k) {
      const float f = books.lsf[r * 10 + k];
      ASSERT_GT(f, 0.0f);
      ASSERT_LT(f, 1.0f);
      if (k) {
        ASSERT_GT(f, books.lsf[r * 10 + k - 1]) << r;
      }
    }
}

}  // namespace
}  // namespace Codecs::Lpc
