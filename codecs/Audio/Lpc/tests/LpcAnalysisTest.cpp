// The speech coder's analysis holds to the pitch, line spectral frequencies and gains of known
// signals (pulse trains, flat and shaped spectra), codes digital silence once, and its pitch search
// keeps the lag where a faint window's pulses line up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/Audio/Lpc/LpcAnalysis.h"
#include "codecs/Audio/Lpc/LpcQuantise.h"

namespace Codecs::Lpc {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A 10th-order all-pole filter with five resonances (Hz) of 80 Hz bandwidth.
void FormantFilter(const double (&hz)[5], float* a) {
  double poly[kOrder + 1] = {1.0};
  int order = 0;
  for (double f : hz) {
    const double r = std::exp(-kPi * 80.0 / 8000.0);
    const double c1 = -2 * r * std::cos(2 * kPi * f / 8000.0), c2 = r * r;
    for (int i = order + 2; i >= 1; --i) poly[i] += c1 * poly[i - 1] + (i >= 2 ? c2 * poly[i - 2] : 0.0);
    order += 2;
  }
  for (int i = 0; i <= kOrder; ++i) a[i] = static_cast<float>(poly[i]);
}

// A pulse train of the given period through the filter, scaled to a speech-like level.
std::vector<float> PulseTrain(const float* a, double period, int samples, float amplitude = 2000.0f) {
  std::vector<float> buf(kOrder + samples, 0.0f);
  double next = 0;
  for (int i = 0; i < samples; ++i) {
    float x = 0;
    if (i >= next) {
      x = amplitude;
      next += period;
    }
    buf[kOrder + i] = x;
  }
  PoleFilter(buf.data() + kOrder, a, buf.data() + kOrder, kOrder, samples);
  return std::vector<float>(buf.begin() + kOrder, buf.end());
}

struct PitchCase {
  const LpcVariant* variant;
  double period;
};

TEST(LpcAnalysis, RecoversPitchAndLsfsOfPulseTrains) {
  const double formants[5] = {500, 1500, 2500, 3200, 3700};
  float a[kOrder + 1];
  FormantFilter(formants, a);
  float trueLsf[kOrder + 1] = {};
  ASSERT_TRUE(PredToLsf(a, trueLsf, kOrder));

  const PitchCase cases[] = {{&kVariantA, 40}, {&kVariantA, 73.5},  {&kVariantA, 150},
                             {&kVariantB, 32}, {&kVariantB, 64.25}, {&kVariantB, 120}};
  for (const PitchCase& c : cases) {
    const LpcVariant& v = *c.variant;
    LpcAnalysisState state(v);
    state.silenceThresholdDb = v.silenceFloorDb;
    const int frames = 12;
    const std::vector<float> speech = PulseTrain(a, c.period, frames * v.frameLength);
    LpcFrameParams p;
    int voiced = 0;
    for (int f = 0; f < frames; ++f) {
      AnalyseFrame(state, speech.data() + f * v.frameLength, p);
      if (f < 4) continue;  // history filling up
      ASSERT_EQ(p.silent, 0);
      if (p.unvoiced) continue;
      ++voiced;
      EXPECT_NEAR(DecodePitch(p.pitchIndex), c.period, c.period * 0.03) << c.period << " frame " << f;
      EXPECT_EQ(p.lsfStageCount, v.lsfStages);
      // Unquantised LSFs match the filter; the quantised ones stay close.
      double unquantised = 0, quantised = 0;
      for (int k = 1; k <= kOrder; ++k) {
        unquantised = std::max(unquantised, std::fabs(static_cast<double>(state.lsf[k]) - trueLsf[k]));
        quantised += std::fabs(p.lsf[k] - trueLsf[k]) / kOrder;
      }
      if (c.period >= 60) {
        EXPECT_LT(unquantised, 0.02) << c.period;
      }
      EXPECT_LT(quantised, 0.03) << c.period;
    }
    EXPECT_GE(voiced, 7) << c.period;
  }
}

TEST(LpcAnalysis, DigitalSilenceIsCodedOnceThenSilent) {
  for (const LpcVariant* v : {&kVariantA, &kVariantB}) {
    LpcAnalysisState state(*v);
    state.silenceThresholdDb = v->silenceFloorDb;
    std::vector<float> zeros(v->frameLength, 0.0f);
    LpcFrameParams p;
    AnalyseFrame(state, zeros.data(), p);
    EXPECT_EQ(p.silent, 0);
    EXPECT_EQ(p.unvoiced, 1);
    EXPECT_EQ(p.gainIndex[1], 0);
    EXPECT_EQ(FrameBits(p), v->lsfStages == 2 ? 30 : 42);
    for (int f = 0; f < 3; ++f) {
      AnalyseFrame(state, zeros.data(), p);
      EXPECT_EQ(p.silent, 1);
      EXPECT_EQ(FrameBits(p), 1);
    }
  }
}

TEST(LpcAnalysis, QuietFrameAfterLoudOneIsCodedInFull) {
  const LpcVariant& v = kVariantB;
  const double formants[5] = {700, 1200, 2400, 3100, 3700};
  float a[kOrder + 1];
  FormantFilter(formants, a);
  const std::vector<float> loud = PulseTrain(a, 80, 6 * v.frameLength);
  LpcAnalysisState state(v);
  state.silenceThresholdDb = 30.0f;
  LpcFrameParams p;
  for (int f = 0; f < 6; ++f) AnalyseFrame(state, loud.data() + f * v.frameLength, p);
  ASSERT_EQ(p.silent, 0);
  std::vector<float> zeros(v.frameLength, 0.0f);
  // The loud frames still fill the analysis windows for a while; count frames to the first
  // silent one and check the one before it was the first quiet frame coded in full.
  int silentAt = -1;
  for (int f = 0; f < 8 && silentAt < 0; ++f) {
    AnalyseFrame(state, zeros.data(), p);
    if (p.silent) silentAt = f;
  }
  ASSERT_GT(silentAt, 0);
  AnalyseFrame(state, zeros.data(), p);
  EXPECT_EQ(p.silent, 1);
}

TEST(LpcAnalysis, GainWindowFollowsPitchMultiples) {
  LpcAnalysisState state(kVariantA);
  // A history of 1s except one sample of 1001 at index 100: a window that reaches it measures
  // far more energy than one that does not.
  std::fill(state.history, state.history + kVariantA.historyLength, 1.0f);
  struct Case {
    float pitch;
    int shortest;
    int length;
  } cases[] = {{45, 160, 180}, {150, 160, 300}, {132.5f, 0, 133}, {200, 160, 200}};
  for (const Case& c : cases) {
    // Centre 280: a window of L samples starts at 280 - L/2.
    state.history[280 - c.length / 2] = 1001.0f;
    const float inside = MeasureGain(state, 280, c.pitch, c.shortest, 360);
    state.history[280 - c.length / 2] = 1.0f;
    state.history[280 - c.length / 2 - 1] = 1001.0f;
    const float outside = MeasureGain(state, 280, c.pitch, c.shortest, 360);
    state.history[280 - c.length / 2 - 1] = 1.0f;
    EXPECT_NEAR(inside, 10 * std::log10((c.length - 1 + 1001.0 * 1001.0) / c.length + 0.01), 1e-3) << c.pitch;
    EXPECT_NEAR(outside, 10 * std::log10(1.01), 1e-3) << c.pitch;
  }
}

TEST(LpcAnalysis, HarmonicMagnitudesOfFlatAndShapedSpectra) {
  // A single pulse has a flat spectrum: all harmonics equal 1 after normalisation.
  std::vector<float> x(220, 0.0f);
  x[100] = 1000.0f;
  float mag[kHarmonics];
  ComputeHarmonicMagnitudes(x.data(), mag, 50.0f, kHarmonics, 220);
  for (float m : mag) EXPECT_NEAR(m, 1.0, 1e-3);
  // A short pitch limits the harmonics measured to pitch / 4; the rest stay 1.
  ComputeHarmonicMagnitudes(x.data(), mag, 24.0f, kHarmonics, 220);
  for (float m : mag) EXPECT_NEAR(m, 1.0, 1e-3);

  // A cosine at the second harmonic of a 64-sample pitch dominates the second magnitude.
  for (int i = 0; i < 220; ++i) x[i] = static_cast<float>(1000 * std::cos(2 * kPi * 2 * i / 64.0));
  ComputeHarmonicMagnitudes(x.data(), mag, 64.0f, kHarmonics, 220);
  EXPECT_EQ(ArgMax(mag, kHarmonics), 1);
  double sumSquares = 0;
  for (float m : mag) sumSquares += m * m;
  EXPECT_NEAR(sumSquares, kHarmonics, 1e-2);
}

TEST(LpcPitch, IntegerSearchOnPulseTrains) {
  const double formants[5] = {600, 1400, 2300, 3000, 3600};
  float a[kOrder + 1];
  FormantFilter(formants, a);
  for (int period : {37, 91, 130, 180}) {
    const std::vector<float> s = PulseTrain(a, period, 2000);
    PitchWindow w(kVariantA);
    w.Load(s.data() + 1000);
    float corr;
    // Every multiple of the period correlates fully; the search, running from the longest lag,
    // keeps the first best one, and the later multiple checks bring it down.
    const int found = static_cast<int>(FindIntegerPitch(w.Centre(), corr, 20, 180, 180));
    EXPECT_EQ(found % period, 0) << period << " " << found;
    EXPECT_GT(corr, 0.95f) << period;
  }
}

// A near-silent window: every product stays below the normalising floor of 0.01, yet the search
// still compares the raw products and keeps the lag where the faint pulses line up, instead of
// falling back to the shortest lag.
TEST(LpcPitch, IntegerSearchKeepsTheBestRawProductOfAFaintWindow) {
  std::vector<float> s(2000, 0.0f);
  for (size_t i = 0; i < s.size(); i += 50) s[i] = 0.004f;
  PitchWindow w(kVariantA);
  w.Load(s.data() + 1000);
  float corr = -1;
  const int found = static_cast<int>(FindIntegerPitch(w.Centre(), corr, 20, 180, 180));
  EXPECT_EQ(found % 50, 0) << found;
  EXPECT_GT(corr, 0.0f);
  EXPECT_LT(corr, 0.1f);
}

TEST(LpcPitch, FractionalRefinementOfBandLimitedPeriods) {
  // A sum of the first harmonics is exactly periodic with a fractional period, and smooth
  // enough for the interpolated correlation to find it.
  for (const LpcVariant* v : {&kVariantA, &kVariantB}) {
    for (double period : {24.4, 58.5, 91.25, 133.7}) {
      std::vector<float> s(2000);
      for (int i = 0; i < 2000; ++i) {
        double x = 0;
        for (int h = 1; h <= 3; ++h) x += std::cos(2 * kPi * h * i / period + h);
        s[i] = static_cast<float>(1000 * x);
      }
      PitchWindow w(*v);
      w.Load(s.data() + 1000);
      float corr;
      const float fp = RefineFractionalPitch(*v, w.Centre(), corr, static_cast<float>(std::round(period)), 5);
      EXPECT_NEAR(fp, period, 0.15) << period;
      EXPECT_GT(corr, 0.98f) << period;
    }
  }
}

TEST(LpcPitch, RunningAverageMovesOnlyWithReliablePitch) {
  LpcPitchState s;
  EXPECT_EQ(UpdatePitchAverage(s, 80, 0.9f, 0.8f), 50.0f);  // 80, 50, 50
  EXPECT_EQ(UpdatePitchAverage(s, 82, 0.9f, 0.8f), 80.0f);  // 82, 80, 50
  const float drifted = UpdatePitchAverage(s, 200, 0.1f, 0.8f);
  EXPECT_NEAR(drifted, 0.95f * 80 + 2.5f, 1e-4);
}

}  // namespace
}  // namespace Codecs::Lpc
