/*
 * Turns speech, one frame at a time, into the parameters and codebook indices of a
 * linear-prediction coder. AnalyseFrame filters the new samples into a sliding history, and the
 * pitch, voicing, predictor and gain measurements read windows of that history. Measuring comes
 * first because it decides whether the frame is silent; only the other frames are quantised.
 * LpcAnalysisState carries the history, filter memory, pitch tracking and last LSFs between
 * frames, so a stream needs its own state and its frames in order.
 */
#include "codecs/Audio/Lpc/LpcAnalysis.h"

#include <algorithm>
#include <cmath>

#include "codecs/Audio/Lpc/LpcQuantise.h"

namespace Codecs::Lpc {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The coefficients add up to almost zero, which is what cancels a constant offset.
constexpr float kDcNum[kDcFilterOrder + 1] = {0.926924169f, -3.70563841f, 5.55742884f, -3.70563841f,
                                              0.926924169f};
constexpr float kDcDen[kDcFilterOrder + 1] = {1.0f, -3.84610724f, 5.5520978f, -3.56516075f, 0.859188378f};
constexpr float kBandwidthExpansion = 0.994f;
constexpr float kPeakyVoiced = 1.34f;
constexpr float kVeryPeakyVoiced = 1.6f;
constexpr float kAverageGainFloor = 30.0f;  // below it the pitch is not trusted for the average
constexpr float kPitchAverageThreshold = 0.8f;

// DC removal over the new samples, written to the end of the history. One memory of the last
// pole outputs serves both sections, since the zero section filters the pole output.
void RemoveDc(LpcAnalysisState& s, const float* samples) {
  const int n = s.variant.frameLength;
  float buffer[kDcFilterOrder + kMaxFrameLength];
  float* x = buffer + kDcFilterOrder;
  Copy(x, samples, n);
  PoleZeroWithMemory(x, kDcNum, kDcDen, kDcFilterOrder, s.dcMemory, n, n);
  Copy(s.history + s.variant.historyLength - n, x, n);
}

// Windowed autocorrelation, Schur recursion and bandwidth expansion over the LPC window.
void PredictorOfFrame(const LpcAnalysisState& s, float* a) {
  const LpcVariant& v = s.variant;
  float windowed[kMaxFrameLength + 20];
  Multiply(s.history + v.LpcWindowStart(), s.hamming, windowed, v.LpcWindow());
  float r[kOrder + 1], k[kOrder + 1];
  Autocorrelate(windowed, r, kOrder, v.LpcWindow());
  SchurRecursion(r, a, k, kOrder);
  a[0] = 1.0f;
  ExpandBandwidth(a, a, kBandwidthExpansion, kOrder);
}

// Leaves two results: s.lsf keeps the unquantised values as the next frame's fallback, p.lsf gets
// the quantised ones. Entry 0 is not part of the coded vector, hence lsf + 1.
void QuantiseLsf(LpcAnalysisState& s, const float* a, LpcFrameParams& p) {
  float lsf[kOrder + 1];
  Copy(lsf, s.lsf, kOrder + 1);
  PredToLsf(a, lsf, kOrder);  // on failure the roots not found keep the last frame's values
  ClampLsf(lsf, kLsfMinSpacing, kOrder);
  // Saved before the search, which overwrites lsf with the codebook's approximation.
  Copy(s.lsf, lsf, kOrder + 1);

  float w[kOrder];
  LsfWeights(w, lsf, a, kOrder);
  SearchMultiStage(PreparedCodebooks().lsf, lsf + 1, kLsfStageLevels, kLsfSurvivors, p.lsfStageCount,
                   kLsfDimension, w, lsf + 1, p.lsfStageIndices, kLsfSearchLimit);
  ClampLsf(lsf, kLsfMinSpacing, kOrder);
  Copy(p.lsf, lsf, kOrder + 1);
}

// Must run after QuantiseLsf, because the residual is taken with the predictor rebuilt from the
// quantised p.lsf. If the lowest band is unvoiced, a flat set of ones is coded.
void QuantiseHarmonics(const LpcAnalysisState& s, LpcFrameParams& p) {
  const LpcVariant& v = s.variant;
  std::fill(p.harmonicMagnitudes, p.harmonicMagnitudes + kHarmonics, 1.0f);
  if (p.bandVoicing[0] > kVoicingThreshold) {
    float lsf[kOrder + 1], aq[kOrder + 1];
    Copy(lsf, p.lsf, kOrder + 1);
    LsfToPred(lsf, aq, kOrder);
    aq[0] = 1.0f;
    float residual[kMaxFrameLength + 20];
    ZeroFilter(s.history + v.LpcWindowStart(), aq, residual, kOrder, v.LpcWindow());
    Multiply(residual, s.hamming, residual, v.LpcWindow());
    ComputeHarmonicMagnitudes(residual, p.harmonicMagnitudes, p.pitch, kHarmonics, v.LpcWindow());
  }
  const LpcCodebooks& books = PreparedCodebooks();
  float weighted[kHarmonics], chosen[kHarmonics];
  Multiply(p.harmonicMagnitudes, books.harmonicWeights, weighted, kHarmonics);
  SearchFullCodebook(books.harmonic, weighted, kHarmonicLevels, kHarmonics, chosen, p.harmonicIndex);
}

}  // namespace

LpcAnalysisState::LpcAnalysisState(const LpcVariant& v) : variant(v) {
  const int len = v.LpcWindow();
  // The half-sample shift makes the window symmetric for an even length, with weights near 1 in
  // the middle and about 0.08 at both ends.
  for (int n = 0; n < len; ++n)
    hamming[n] = static_cast<float>(0.54 + 0.46 * std::cos(2.0 * kPi * (n - len / 2 + 0.5) / len));
  for (int k = 1; k <= kOrder; ++k) lsf[k] = k / 11.0f;
}

// Level in dB over a window built from pitch periods: the pitch is added until the length reaches
// `shortest`, and a length above `longest` is halved once. Pitch 50 with limits 120 and 320 gives
// 150 samples.
float MeasureGain(const LpcAnalysisState& s, int centre, float pitch, int shortest, int longest) {
  float w = pitch;
  // Starting at `shortest` keeps the loop below from running, since adding a zero pitch would
  // never end it.
  if (w <= 0) w = static_cast<float>(shortest > 0 ? shortest : 1);
  while (w < shortest) w += pitch;
  int len = static_cast<int>(w + 0.5f);
  if (len > longest) len /= 2;
  len = std::max(len, 1);
  const double energy = Energy(s.history + centre - len / 2, len);
  // The 0.01 keeps the logarithm finite: an all-zero window gives -20 dB, returned as 0.
  const double gain = 10.0 * std::log10(energy / len + 0.01);
  return gain < 0 ? 0.0f : static_cast<float>(gain);
}

void ComputeHarmonicMagnitudes(const float* x, float* mag, float pitch, int k, int n) {
  std::fill(mag, mag + k, 1.0f);
  float fft[2 * kFftLength] = {};
  n = std::min(n, kFftLength);
  for (int i = 0; i < n; ++i) fft[2 * i] = x[i];
  ComplexFft(fft, kFftLength, -1);
  float power[kFftLength];
  for (int i = 0; i < kFftLength; ++i) power[i] = fft[2 * i] * fft[2 * i] + fft[2 * i + 1] * fft[2 * i + 1];

  const float width = kFftLength / pitch;
  const int iw = std::max(static_cast<int>(width), 2);
  const int half = iw / 2;
  // Harmonics stop at a quarter of the sampling rate: pitch 32 leaves at most 8, and the entries
  // after them stay 1.
  if (k > pitch / 4) k = static_cast<int>(pitch / 4);
  double sum = 0;
  for (int h = 1; h <= k; ++h) {
    const int start = std::clamp(static_cast<int>(h * width - half + 0.5f), 0, kFftLength - iw);
    mag[h - 1] = power[start + ArgMax(power + start, iw)];
    sum += mag[h - 1];
  }
  // Brings the mean square to 1, so only the spectrum's shape remains: powers 1 and 3 become 0.71
  // and 1.22.
  const double scale = k / (sum + 0.0001);
  for (int h = 0; h < k; ++h) mag[h] = static_cast<float>(std::sqrt(scale * mag[h]));
}

void AnalyseFrame(LpcAnalysisState& s, const float* samples, LpcFrameParams& p) {
  const LpcVariant& v = s.variant;
  const int n = v.frameLength;
  p.lsfStageCount = v.lsfStages;
  RemoveDc(s, samples);

  const float* speechWindow = s.history + v.PitchWindowStart();
  s.pitch.currentEstimate = EstimateIntegerPitch(s.pitch, v, speechWindow);

  float voicedPitch;
  AnalyseBandVoicing(s.pitch, v, speechWindow, s.pitch.previousEstimate, s.pitch.currentEstimate,
                     p.bandVoicing, voicedPitch);
  // Decided before the peakiness test below, so a frame that test makes voiced still keeps its
  // jitter of 0.25.
  p.jitter = p.bandVoicing[0] < 0.5f ? 0.25f : 0.0f;

  float a[kOrder + 1];
  PredictorOfFrame(s, a);

  // Prediction residual over the pitch window; its memory is the history before the window.
  float residual[2 * kMaxPitch + 1];
  ZeroFilter(speechWindow, a, residual, kOrder, v.PitchWindow());
  const float peak = Peakiness(residual + v.pitchMax - v.pitchMax / 2, v.pitchMax);
  if (peak > kPeakyVoiced) p.bandVoicing[0] = 1.0f;
  if (peak > kVeryPeakyVoiced) p.bandVoicing[1] = p.bandVoicing[2] = 1.0f;

  float R;
  p.pitch = AnalysePitch(s.pitch, v, speechWindow, residual, voicedPitch, R);

  const bool voiced = p.bandVoicing[0] > kVoicingThreshold;
  const float gainPitch = voiced ? voicedPitch : v.unvoicedGainPitch;
  const int shortest = voiced ? v.voicedGainShortest : 0;
  p.gain[0] = MeasureGain(s, v.centre - n / 2, gainPitch, shortest, v.voicedGainLongest);
  p.gain[1] = MeasureGain(s, v.centre, gainPitch, shortest, v.voicedGainLongest);

  const bool quiet = p.gain[0] < s.silenceThresholdDb && p.gain[1] < s.silenceThresholdDb;
  // The first quiet frame is still coded in full; silence starts with the second in a row, so
  // silenceRun is read before it is updated.
  p.silent = quiet && s.silenceRun ? 1 : 0;
  s.silenceRun = quiet ? 1 : 0;

  if (!p.silent) {
    UpdatePitchAverage(s.pitch, p.pitch, p.gain[1] >= kAverageGainFloor ? R : 0.0f, kPitchAverageThreshold);
    QuantiseLsf(s, a, p);
    QuantisePitch(p.pitch, p.pitchIndex);
    QuantiseGains(p.gain, p.gainIndex, s.previousGain);
    QuantiseUniform(p.jitter, p.jitterIndex, 0.0f, 0.25f, 2);
    p.unvoiced = QuantiseVoicing(p.bandVoicing, p.voicingIndex, kVoicingThreshold);
    QuantiseHarmonics(s, p);
  }

  // Done for silent frames too: drops the oldest n samples and frees the end for the next
  // RemoveDc.
  std::copy(s.history + n, s.history + v.historyLength, s.history);
  s.pitch.previousEstimate = s.pitch.currentEstimate;
}

}  // namespace Codecs::Lpc
