// The speech coder's signal toolkit holds to known results: spectral frequency round trips,
// Schur recursion, filter memory, and a transform that matches the direct one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codecs/Audio/Lpc/LpcToolkit.h"

namespace Codecs::Lpc {
namespace {

constexpr double kPi = 3.14159265358979323846;

// With all predictor coefficients zero the line spectral frequencies split the band into 11 equal
// parts, so frequency k is k / 11 on a scale where 1 is half the sampling rate. Element 0 of the
// LSF array is not a frequency; they run from 1 to kOrder.
TEST(LpcToolkit, FlatPredictorHasEvenlySpacedLsfs) {
  float a[kOrder + 1] = {1.0f};
  float lsf[kOrder + 1] = {};
  ASSERT_TRUE(PredToLsf(a, lsf, kOrder));
  for (int k = 1; k <= kOrder; ++k) EXPECT_NEAR(lsf[k], k / 11.0, 1e-4) << k;
  float back[kOrder + 1] = {1.0f};
  LsfToPred(lsf, back, kOrder);
  for (int k = 1; k <= kOrder; ++k) EXPECT_NEAR(back[k], 0.0, 1e-3) << k;
}

TEST(LpcToolkit, LsfRoundTripOfStablePredictor) {
  // A predictor built from reflection coefficients below 1 in size is stable; its LSFs must
  // give the same predictor back.
  const float k[kOrder + 1] = {0, -0.9f, 0.6f, -0.3f, 0.2f, -0.25f, 0.1f, -0.1f, 0.05f, -0.05f, 0.02f};
  float a[kOrder + 1] = {1.0f};
  ReflToPred(k, a, kOrder);
  float kBack[kOrder + 1];
  PredToRefl(a, kBack, kOrder);
  for (int i = 1; i <= kOrder; ++i) EXPECT_NEAR(kBack[i], k[i], 1e-4) << i;

  float lsf[kOrder + 1] = {};
  ASSERT_TRUE(PredToLsf(a, lsf, kOrder));
  // Strictly ascending frequencies are the mark of a stable predictor.
  for (int i = 1; i < kOrder; ++i) EXPECT_LT(lsf[i], lsf[i + 1]);
  float aBack[kOrder + 1] = {1.0f};
  LsfToPred(lsf, aBack, kOrder);
  for (int i = 1; i <= kOrder; ++i) EXPECT_NEAR(aBack[i], a[i], 2e-3) << i;
}

TEST(LpcToolkit, SchurMatchesKnownFirstOrderProcess) {
  // x[n] = 0.8 x[n-1] + e[n] has r[k] = 0.8^k r[0]: k[1] = -0.8, the rest 0.
  float r[kOrder + 1];
  for (int i = 0; i <= kOrder; ++i) r[i] = std::pow(0.8f, i) * 100.0f;
  float a[kOrder + 1], k[kOrder + 1];
  // The error left after prediction is r[0] * (1 - k[1]^2) = 100 * (1 - 0.64) = 36. The
  // coefficient is negative because the predictor is held as the error filter 1 - 0.8 z^-1.
  const float err = SchurRecursion(r, a, k, kOrder);
  EXPECT_NEAR(k[1], -0.8, 1e-5);
  for (int i = 2; i <= kOrder; ++i) EXPECT_NEAR(k[i], 0.0, 1e-5) << i;
  EXPECT_NEAR(a[1], -0.8, 1e-5);
  EXPECT_NEAR(err, 36.0, 1e-3);
}

TEST(LpcToolkit, ClampLsfSortsAndSpreads) {
  float unsorted[kOrder + 1] = {0, 0.5f, 0.1f, 0.3f, 0.2f, 0.4f, 0.6f, 0.9f, 0.7f, 0.8f, 0.95f};
  // A minimum distance of 0 leaves only the sorting to be tested.
  ClampLsf(unsorted, 0.0f, kOrder);
  const float sorted[kOrder + 1] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.95f};
  for (int i = 1; i <= kOrder; ++i) EXPECT_FLOAT_EQ(unsorted[i], sorted[i]);

  float close[kOrder + 1] = {0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.501f, 0.6f, 0.7f, 0.8f, 0.9f};
  // The pair 0.5 and 0.501 is 0.001 apart and needs 0.0125, so each side moves by half of the
  // missing 0.0115, that is 0.00575. Their neighbours are still far enough away and must not move.
  ClampLsf(close, 0.0125f, kOrder);
  EXPECT_NEAR(close[5], 0.5f - 0.00575f, 1e-6);
  EXPECT_NEAR(close[6], 0.501f + 0.00575f, 1e-6);
  EXPECT_NEAR(close[6] - close[5], 0.0125f, 1e-6);
  EXPECT_FLOAT_EQ(close[4], 0.4f);
  EXPECT_FLOAT_EQ(close[7], 0.6f);
}

TEST(LpcToolkit, SmallNumericCases) {
  const float zeros[8] = {};
  // Silence gives 0 instead of a division of zero by zero.
  EXPECT_EQ(Peakiness(zeros, 8), 0.0f);
  float pulse[16] = {};
  pulse[5] = -3.0f;
  // Peakiness is the RMS value over the mean magnitude: (3 / 4) / (3 / 16) = 4 for one pulse in 16
  // samples, whatever its size or sign.
  EXPECT_NEAR(Peakiness(pulse, 16), 4.0, 1e-6);

  const float a[kOrder + 1] = {1, -0.5f, 0.25f, 0.1f, 0, 0, 0, 0, 0, 0, -0.2f};
  float sum = 0;
  for (float v : a) sum += v;
  // The result is the squared magnitude of the predictor polynomial at the given angle. At 0 the
  // coefficients simply add up: 0.65^2 = 0.4225. At pi the odd ones change sign: 1.45^2 = 2.1025.
  // With order 0 only the leading 1 is left.
  EXPECT_NEAR(InversePower(a, 0.0f, kOrder), sum * sum, 1e-5);
  EXPECT_NEAR(InversePower(a, static_cast<float>(kPi), kOrder), std::pow(1 + 0.5 + 0.25 - 0.1 - 0.2, 2),
              1e-4);
  EXPECT_EQ(InversePower(a, 1.0f, 0), 1.0f);

  const float three[3] = {50, 80, 60};
  EXPECT_EQ(Median(three, 3), 60.0f);
  const float ties[4] = {1, 3, 3, 2};
  // Of equal maxima the first index wins.
  EXPECT_EQ(ArgMax(ties, 4), 1);

  // Chebyshev sum: T2(0.5) = -0.5, T3(0.5) = -1.
  const float c[4] = {1, 0, 2, 1};
  // The constant term counts in full, not halved: 1 + 2 * T2 + 1 * T3 = 1 - 1 - 1.
  EXPECT_NEAR(ChebyshevSum(0.5f, c, 3), 1 - 1 - 1, 1e-6);
}

TEST(LpcToolkit, FiltersKeepMemoryInFrontOfData) {
  // Filtering a signal in two pieces with saved memory equals filtering it whole.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1, 1);
  float whole[64], pieces[64];
  for (float& v : whole) v = u(rng);
  std::copy(whole, whole + 64, pieces);
  const float den[3] = {1, -0.9f, 0.4f}, num[3] = {0.5f, 0.2f, -0.1f};

  float memWhole[2] = {}, memPiece[2] = {};
  // Each buffer has two extra places in front of its samples, one per filter order, where the call
  // puts the saved history. The pointer passed in is therefore to element 2.
  float bufWhole[2 + 64], first[2 + 40], second[2 + 24];
  std::copy(whole, whole + 64, bufWhole + 2);
  PoleZeroWithMemory(bufWhole + 2, num, den, 2, memWhole, 64, 64);
  std::copy(pieces, pieces + 40, first + 2);
  PoleZeroWithMemory(first + 2, num, den, 2, memPiece, 40, 40);
  std::copy(pieces + 40, pieces + 64, second + 2);
  // This must follow the 40-sample call, because memPiece now holds the history that call left
  // behind.
  PoleZeroWithMemory(second + 2, num, den, 2, memPiece, 24, 24);
  for (int i = 0; i < 64; ++i)
    EXPECT_NEAR(i < 40 ? first[2 + i] : second[2 + i - 40], bufWhole[2 + i], 1e-5) << i;

  // ZeroFilter in place computes from the end so that each output reads unfiltered inputs.
  float x[4] = {0, 1, 2, 3};
  const float b[2] = {1, 1};
  // x[0] is the history sample. Working forwards in place would add the already filtered 3 to the
  // last sample and give 6 instead of 3 + 2 = 5.
  ZeroFilter(x + 1, b, x + 1, 1, 3);
  EXPECT_EQ(x[1], 1.0f);
  EXPECT_EQ(x[2], 3.0f);
  EXPECT_EQ(x[3], 5.0f);
}

TEST(LpcToolkit, FftMatchesDirectTransform) {
  constexpr int n = 512;
  std::vector<float> data(2 * n);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1, 1);
  for (float& v : data) v = u(rng);
  // The transform overwrites its input, so the direct sum needs a copy. Real and imaginary parts
  // alternate in the array.
  std::vector<float> original = data;
  ComplexFft(data.data(), n, -1);
  for (int k : {0, 1, 17, 255, 256, 511}) {
    double re = 0, im = 0;
    for (int t = 0; t < n; ++t) {
      const double ang = -2 * kPi * k * t / n;
      re += original[2 * t] * std::cos(ang) - original[2 * t + 1] * std::sin(ang);
      im += original[2 * t] * std::sin(ang) + original[2 * t + 1] * std::cos(ang);
    }
    EXPECT_NEAR(data[2 * k], re, 1e-3) << k;
    EXPECT_NEAR(data[2 * k + 1], im, 1e-3) << k;
  }
}

TEST(LpcToolkit, InverseDftOfFlatMagnitudesIsAPulse) {
  // The lengths are even and odd and none is a power of two, so a plain radix-2 transform could
  // not serve here.
  for (int n : {20, 57, 180}) {
    float mag[kMaxDftLength], out[kMaxDftLength];
    std::fill(mag, mag + n, 1.0f);
    InverseRealDft(mag, out, n);
    // The pulse has height 1, not n, so the inverse includes the division by n.
    EXPECT_NEAR(out[0], 1.0, 1e-4) << n;
    for (int t = 1; t < n; ++t) ASSERT_NEAR(out[t], 0.0, 1e-4) << n << " " << t;
  }
}

}  // namespace
}  // namespace Codecs::Lpc
