/*
 * Finds the pitch lag of a speech window and how strongly the signal repeats at it, by normalised
 * correlation of two segments placed around the window's centre. A whole-sample search gives a
 * rough lag, interpolation between neighbouring lags refines it, and checks at fractions and
 * multiples of the lag guard against picking the wrong period. Filter memories and the last good
 * pitches persist in LpcPitchState, so windows must be analysed in order, each one frame after the
 * last.
 */
#include "codecs/Audio/Lpc/LpcPitch.h"

#include <algorithm>
#include <cmath>

#include "codecs/Audio/Lpc/LpcToolkit.h"

namespace Codecs::Lpc {

namespace {

constexpr int kTaps = kPitchFilterOrder + 1;

constexpr float kLowpassNum[kTaps] = {0.00105165003f, 0.00630987994f, 0.0157747008f, 0.0210329406f,
                                      0.0157747008f,  0.00630987994f, 0.00105165003f};
constexpr float kLowpassDen[kTaps] = {1.0f,        -2.97852993f,  4.13608122f,  -3.25976419f,
                                      1.51727879f, -0.391117215f, 0.0433569886f};

// Row j belongs to bandMemory[j], and its numerator and denominator form one filter. Row 4 is the
// low-pass above with its odd coefficients negated, which mirrors the response into a high-pass;
// row 3 mirrors row 2 in the same way.
constexpr float kBandNum[kBands][kTaps] = {
    {2.88299998e-05f, 0.000172960004f, 0.000432389992f, 0.000576519989f, 0.000432389992f, 0.000172960004f,
     2.88299998e-05f},
    {0.00530041009f, 0.0f, -0.0159012303f, 0.0f, 0.0159012303f, 0.0f, -0.00530041009f},
    {0.0316893384f, 0.0f, -0.0950680301f, 0.0f, 0.0950680301f, 0.0f, -0.0316893384f},
    {0.0316893384f, 0.0f, -0.0950680301f, 0.0f, 0.0950680301f, 0.0f, -0.0316893384f},
    {0.00105165003f, -0.00630987994f, 0.0157747008f, -0.0210329406f, 0.0157747008f, -0.00630987994f,
     0.00105165003f},
};
constexpr float kBandDen[kBands][kTaps] = {
    {1.0f, -4.48456287f, 8.52900505f, -8.77910805f, 5.14764261f, -1.62771475f, 0.216582865f},
    {1.0f, -4.42459774f, 8.79771519f, -9.95335579f, 6.75320292f, -2.60749984f, 0.453545928f},
    {1.0f, -1.84699035f, 2.63060188f, -2.21638846f, 1.57491243f, -0.622912824f, 0.197825193f},
    {1.0f, 1.84699035f, 2.63060188f, 2.21638846f, 1.57491243f, 0.622912824f, 0.197825193f},
    {1.0f, 2.97852993f, 4.13608122f, 3.25976419f, 1.51727879f, 0.391117215f, 0.0433569886f},
};

// Periods below 40 samples are left to the later division by 2 to 8 in CheckPitchMultiples.
constexpr int kFirstSearchLower = 40;
constexpr float kFractionalLimitLow = -1.0f, kFractionalLimitHigh = 2.0f;
constexpr float kShortPitch = 30.0f;
constexpr float kEnvelopeBias = 0.1f;

}  // namespace

void PitchWindow::Load(const float* window) {
  // Zeros on both sides let a correlation reach beyond the window without picking up stale
  // samples.
  std::fill(data_, data_ + kMargin, 0.0f);
  Copy(data_ + kMargin, window, length_);
  std::fill(data_ + kMargin + length_, data_ + sizeof(data_) / sizeof(data_[0]), 0.0f);
}

void PitchWindow::Filter(const float* numerator, const float* denominator, float* memory, int frameLength) {
  PoleZeroWithMemory(Start(), numerator, denominator, kPitchFilterOrder, memory, length_, frameLength);
  std::fill(data_, data_ + kMargin, 0.0f);
}

float FindIntegerPitch(const float* sig, float& corr, int lower, int upper, int length) {
  // With upper and length both 100 the segments start at -100 and 0. The next lags, 99 and 98, use
  // -99 and 0, then -99 and -1.
  int start = -((upper + length) / 2);
  double e0 = Energy(sig + start, length);
  double eT = Energy(sig + start + upper, length);
  float best = 0.0f;
  int result = lower;
  bool moveStart = true;
  for (int t = upper; t >= lower; --t) {
    float x = Dot(sig + start, sig + start + t, length);
    // Only a clearly positive product is normalised; a tiny one is still compared as it is, so
    // that near-silent windows keep the lag of their largest raw product.
    if (x > 0.01f && e0 > 0 && eT > 0) x = static_cast<float>(static_cast<double>(x) * x / (eT * e0));
    // Negative products never win, and on a tie the longer lag stays because the search runs
    // downwards. If nothing is positive, the result is lower with a correlation of 0.
    if (x > best) {
      best = x;
      result = t;
    }
    // Slide the two segments alternately so that the lag shrinks by one each step while the
    // pair stays centred.
    if (moveStart) {
      // Each energy is updated by one sample entering and one leaving instead of being summed
      // again; double keeps the accumulated rounding error small.
      e0 += static_cast<double>(sig[start + length]) * sig[start + length] -
            static_cast<double>(sig[start]) * sig[start];
      ++start;
    } else {
      const float in = sig[start + t - 1], out = sig[start + t - 1 + length];
      eT += static_cast<double>(in) * in - static_cast<double>(out) * out;
    }
    moveStart = !moveStart;
  }
  corr = std::sqrt(best);
  return static_cast<float>(result);
}

float RefineFractionalPitch(const LpcVariant& v, const float* sig, float& corr, float pitch, int range) {
  const int lmin = v.CorrelationMin();
  float ip = pitch;
  if (range > 0) {
    const int center = static_cast<int>(pitch + 0.5f);
    int lower = std::max(center - range, kPitchMin);
    if (lower < 0.75f * center) lower = static_cast<int>(0.75f * center);
    const int upper = std::min(center + range, v.pitchMax);
    float unused;
    ip = FindIntegerPitch(sig, unused, lower, upper, std::max(center, lmin));
  }
  int t = static_cast<int>(ip + 0.5f);
  // Leaves room for lag t + 1, which is correlated below.
  if (t >= v.pitchMax) t = v.pitchMax - 1;
  const int len = std::max(t, lmin);
  const float* x0 = sig - (t + len) / 2;

  float c0T = Dot(x0, x0 + t, len);
  float c0T1 = Dot(x0, x0 + t + 1, len);
  const float c0Tm1 = Dot(x0, x0 + t - 1, len);
  // The stronger neighbour is the shorter lag, so the peak lies between t - 1 and t; the pair
  // moves down one and the energies below are taken for the new t.
  if (c0Tm1 > c0T1) {
    c0T1 = c0T;
    c0T = c0Tm1;
    --t;
  }
  const double cTT1 = Dot(x0 + t, x0 + t + 1, len);
  const double c00 = Energy(x0, len);
  const double cTT = Energy(x0 + t, len);
  const double cT1T1 = Energy(x0 + t + 1, len);

  // The fraction that maximises the normalised correlation of a linear blend of lags t and t + 1.
  // With both products 0.8, both energies 1 and a cross term of 0.5 it is 0.4 / 0.8 = 0.5.
  const double den = c0T1 * (cTT - cTT1) + c0T * (cT1T1 - cTT1);
  double frac = std::fabs(den) > 0.01 ? (c0T1 * cTT - c0T * cTT1) / den : 0.5;
  frac =
      std::clamp(frac, static_cast<double>(kFractionalLimitLow), static_cast<double>(kFractionalLimitHigh));
  const float fpitch =
      std::clamp(static_cast<float>(t + frac), static_cast<float>(kPitchMin), static_cast<float>(v.pitchMax));
  // Recomputed after the clamp so that corr describes the pitch actually returned.
  frac = fpitch - t;

  // Energy of the first segment times that of the blended one. Unlike the whole-sample search, the
  // correlation here can come out negative.
  const double power =
      c00 * ((1 - frac) * (1 - frac) * cTT + 2 * frac * (1 - frac) * cTT1 + frac * frac * cT1T1);
  const double d = power > 0 ? std::sqrt(power) : 0.0;
  corr = std::fabs(d) > 0.01 ? static_cast<float>(((1 - frac) * c0T + frac * c0T1) / d) : 0.0f;
  return fpitch;
}

// Differencing the rectified input removes its constant part, and two poles smooth the rest. Each
// input is read before its output is stored, so x and y may be the same buffer; the caller updates
// memory.
void EnvelopeFilter(const float* x, const float* memory, float* y, int n) {
  float lastIn = memory[0], y1 = memory[1], y2 = memory[2];
  for (int i = 0; i < n; ++i) {
    const float in = x[i];
    const float out = static_cast<float>(std::fabs(in) - std::fabs(lastIn) + 1.9266 * y1 - 0.9409 * y2);
    y[i] = out;
    lastIn = in;
    y2 = y1;
    y1 = out;
  }
}

// A true short period also repeats at its multiples, so r is lowered to the correlation at the
// first multiple of at least 30 samples: 20 is tested at 40. The pitch itself is unchanged.
void VerifyShortPitch(const LpcVariant& v, const float* sig, float& r, float pitch) {
  if (pitch >= kShortPitch) return;
  int m = 2;
  while (pitch * m < kShortPitch) ++m;
  float c;
  RefineFractionalPitch(v, sig, c, pitch * m, 0);
  if (c < r) r = c;
}

float CheckPitchMultiples(const LpcVariant& v, const float* sig, float& R, float pitch, float factor) {
  pitch = RefineFractionalPitch(v, sig, R, pitch, 0);
  const float limit = factor * R;
  // Going from 8 down to 2 tries the shortest lag first, and the first one above the limit wins. A
  // smaller factor therefore accepts a fraction of the pitch more readily.
  for (int m = 8; m >= 2; --m) {
    float t = pitch / m;
    if (t < kPitchMin) continue;
    float r;
    t = RefineFractionalPitch(v, sig, r, t, 0);
    VerifyShortPitch(v, sig, r, t);
    if (r > limit) {
      pitch = RefineFractionalPitch(v, sig, R, t, 0);
      break;
    }
  }
  VerifyShortPitch(v, sig, R, pitch);
  return pitch;
}

void AnalyseBandVoicing(LpcPitchState& s, const LpcVariant& v, const float* speechWindow, float p0, float p1,
                        float* bandVoicing, float& pitch) {
  const int n = v.frameLength;
  PitchWindow band(v);

  band.Load(speechWindow);
  band.Filter(kBandNum[0], kBandDen[0], s.bandMemory[0], n);
  float c0;
  pitch = RefineFractionalPitch(v, band.Centre(), c0, p0, 5);
  float c1;
  const float pitch1 = RefineFractionalPitch(v, band.Centre(), c1, p1, 5);
  if (c1 > c0) {
    pitch = pitch1;
    c0 = c1;
  }
  bandVoicing[0] = c0;

  for (int j = 1; j < kBands; ++j) {
    // Filtering overwrites the buffer, so each band starts again from the speech.
    band.Load(speechWindow);
    band.Filter(kBandNum[j], kBandDen[j], s.bandMemory[j], n);
    RefineFractionalPitch(v, band.Centre(), bandVoicing[j], pitch, 0);

    float* env = band.Start();
    float* memory = s.envelopeMemory[j - 1];
    // The next window starts n samples later, so the state to keep is that after sample n - 1, not
    // after the window's end. The input sample is saved first because the filter works in place.
    const float lastInput = env[n - 1];
    EnvelopeFilter(env, memory, env, band.Length());
    memory[0] = lastInput;
    memory[1] = env[n - 1];
    memory[2] = env[n - 2];
    float r;
    RefineFractionalPitch(v, band.Centre(), r, pitch, 0);
    // The envelope has to beat the direct correlation by more than 0.1 to replace it.
    r -= kEnvelopeBias;
    if (r > bandVoicing[j]) bandVoicing[j] = r;
  }
}

float EstimateIntegerPitch(LpcPitchState& s, const LpcVariant& v, const float* speechWindow) {
  PitchWindow work(v);
  work.Load(speechWindow);
  work.Filter(kLowpassNum, kLowpassDen, s.lowpassMemory, v.frameLength);
  float corr;
  return FindIntegerPitch(work.Centre(), corr, kFirstSearchLower, v.pitchMax, v.pitchMax);
}

float AnalysePitch(LpcPitchState& s, const LpcVariant& v, const float* speechWindow,
                   const float* residualWindow, float estimate, float& R) {
  PitchWindow work(v);
  work.Load(residualWindow);
  work.Filter(kLowpassNum, kLowpassDen, s.residualLowpassMemory, v.frameLength);
  float pitch = RefineFractionalPitch(v, work.Centre(), R, estimate, 5);
  if (R < 0.6f) {
    work.Load(speechWindow);
    // The fallback uses unfiltered speech and restarts from the estimate, dropping the weak
    // residual result.
    pitch = RefineFractionalPitch(v, work.Centre(), R, estimate, 0);
    if (R < 0.55f)
      pitch = s.average;
    else
      pitch = CheckPitchMultiples(v, work.Centre(), R, pitch, pitch > 100 ? 0.7f : 0.9f);
  } else {
    pitch = CheckPitchMultiples(v, work.Centre(), R, pitch, pitch > 100 ? 0.5f : 0.75f);
  }
  // The multiples check can lower R. At pitch 120 with R 0.8 the limit is 0.4, so lag 60 at 0.45
  // is accepted, then replaced by the average here; R stays low for the caller.
  if (R < 0.55f) pitch = s.average;
  return pitch;
}

// The drift step takes 100 to 97.5, then to about 95.1. The median of three keeps a single stray
// pitch from moving the average far.
float UpdatePitchAverage(LpcPitchState& s, float pitch, float r, float threshold) {
  if (r > threshold) {
    s.goodPitches[2] = s.goodPitches[1];
    s.goodPitches[1] = s.goodPitches[0];
    s.goodPitches[0] = pitch;
  } else {
    // Without a reliable pitch the remembered ones drift back toward 50 samples.
    for (float& g : s.goodPitches) g = 0.95f * g + 2.5000006f;
  }
  s.average = Median(s.goodPitches, 3);
  return s.average;
}

}  // namespace Codecs::Lpc
