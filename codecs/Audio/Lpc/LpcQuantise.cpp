/*
 * Converts a speech frame's pitch, gains, voicing and spectrum into small integer indices and back
 * again. The scalar quantisers overwrite their input with the chosen level, so the encoder carries
 * on with quantised values. The gain pair is coded relative to the preceding frame, which means
 * frames must be handled in order, with one memory per stream and direction. The LSF search keeps
 * several partial solutions from stage to stage, then rebuilds its winner with the same routine
 * the decoder calls. The search and the decoder share codebooks scaled once on first use.
 */
#include "codecs/Audio/Lpc/LpcQuantise.h"

#include <algorithm>
#include <cmath>

#include "codecs/Audio/Lpc/LpcToolkit.h"

namespace Codecs::Lpc {

namespace {
constexpr float kHzToNyquist = 0.00025f;  // 2 / 8000
// The span from kPitchLogMin to kPitchLogMax over the 125 gaps between 126 levels, 0.90309 / 125.
// Change it together with those constants, or DecodePitch no longer lands on the levels
// QuantisePitch chose.
constexpr float kPitchLogStep = 0.00722471904f;
constexpr float kGainStep = 1.8387097f;  // 57 / 31
constexpr double kPi = 3.14159265358979323846;

// The harmonic weights must be computed first, because both the inverse weights and the weighted
// rows are derived from them.
LpcCodebooks BuildCodebooks() {
  LpcCodebooks books;
  for (int i = 0; i < kLsfCodebookSize; ++i) books.lsf[i] = kLsfCodebookHz[i] * kHzToNyquist;
  HarmonicWeights(books.harmonicWeights);
  for (int k = 0; k < kHarmonics; ++k) books.inverseHarmonicWeights[k] = 1.0f / books.harmonicWeights[k];
  for (int r = 0; r < kHarmonicLevels; ++r)
    Multiply(kHarmonicCodebook + r * kHarmonics, books.harmonicWeights, books.harmonic + r * kHarmonics,
             kHarmonics);
  return books;
}

float WeightedEnergy(const float* x, const float* w, int n) {
  double e = 0;
  for (int k = 0; k < n; ++k) e += static_cast<double>(w[k]) * x[k] * x[k];
  return static_cast<float>(e);
}

}  // namespace

const LpcCodebooks& PreparedCodebooks() {
  static const LpcCodebooks books = BuildCodebooks();
  return books;
}

void HarmonicWeights(float* weights) {
  for (int k = 1; k <= kHarmonics; ++k) {
    double f = k * 8000.0 / 60.0 / 1000.0;
    weights[k - 1] = static_cast<float>(117.0 / (25.0 + 75.0 * std::pow(1.0 + 1.4 * f * f, 0.69)));
  }
}

// Climbs through the midpoints between levels, so a value exactly on a midpoint takes the upper
// level and values outside lo..hi end on the nearest limit. With lo 20, hi 77 and n 32, a value of
// 25 passes 20.92, 22.76 and 24.60 but not 26.44, giving index 3 and level 25.52. n must be at
// least 2, since the step divides by n - 1.
void QuantiseUniform(float& value, int& index, float lo, float hi, int n) {
  const float step = (hi - lo) / static_cast<float>(n - 1);
  float threshold = lo + step / 2.0f;
  index = 0;
  while (index < n - 1 && value >= threshold) {
    ++index;
    threshold += step;
  }
  value = lo + step * static_cast<float>(index);
}

void QuantisePitch(float& pitch, int& pitchIndex) {
  // The floor of 1 keeps the logarithm defined for a zero or negative pitch, which then takes
  // index 0, a pitch of 20. A pitch of 50 takes index 55 and comes back as about 49.9.
  float q = std::log10(std::max(pitch, 1.0f));
  QuantiseUniform(q, pitchIndex, kPitchLogMin, kPitchLogMax, kPitchLevels);
  pitch = std::pow(10.0f, q);
}

float DecodePitch(int pitchIndex) {
  return std::pow(10.0f, kPitchLogMin + kPitchLogStep * static_cast<float>(pitchIndex));
}

void QuantiseGains(float* gain, int* gainIndex, float& previous) {
  // The second gain is quantised first because the mean and the range used for the first gain are
  // built from its quantised value, which is what the decoder has.
  QuantiseUniform(gain[1], gainIndex[1], kGainMin, kGainMax, 32);
  gain[0] = std::clamp(gain[0], kGainMin, kGainMax);
  const float mean = 0.5f * (gain[1] + previous);
  if (std::fabs(gain[1] - previous) < 5.0f && std::fabs(gain[0] - mean) < 3.0f) {
    gain[0] = mean;
    gainIndex[0] = 0;
  } else {
    // The decoder recomputes this range from the same two gains, so the limits here and in
    // DecodeGains must stay identical.
    const float lo = std::max(std::min(previous, gain[1]) - 6.0f, kGainMin);
    const float hi = std::min(std::max(previous, gain[1]) + 6.0f, kGainMax);
    int i;
    QuantiseUniform(gain[0], i, lo, hi, 7);
    // Codes 1 to 7 carry a level; 0 stays reserved for interpolation.
    gainIndex[0] = i + 1;
  }
  previous = gain[1];
}

void DecodeGains(float* gain, const int* gainIndex, float& previous, int& errorFlag) {
  gain[1] = kGainMin + static_cast<float>(gainIndex[1]) * kGainStep;
  if (gainIndex[0] == 0) {
    // An interpolation code with a large jump is more likely a bit error than speech: keep the
    // previous level once, and believe it when the next frame repeats it.
    if (std::fabs(gain[1] - previous) > 5.0f) {
      if (!errorFlag) gain[1] = previous;
      // The flag also stays set when the jump is believed, so an unbroken run of such jumps is
      // followed until a frame without one clears it.
      errorFlag = 1;
    } else {
      errorFlag = 0;
    }
    gain[0] = 0.5f * (gain[1] + previous);
  } else {
    errorFlag = 0;
    const float lo = std::max(std::min(previous, gain[1]) - 6.0f, kGainMin);
    const float hi = std::min(std::max(previous, gain[1]) + 6.0f, kGainMax);
    // With a range of 34 to 50 dB, code 4 gives 34 + 16 / 6 * 3 = 42 dB.
    gain[0] = lo + (hi - lo) / 6.0f * static_cast<float>(gainIndex[0] - 1);
  }
  previous = gain[1];
}

int QuantiseVoicing(float* bandVoicing, int& voicingIndex, float threshold) {
  // Written as a negated comparison so that a NaN strength also counts as unvoiced.
  if (!(bandVoicing[0] > threshold)) {
    voicingIndex = 0;
    std::fill(bandVoicing, bandVoicing + kBands, 0.0f);
    return 1;
  }
  bandVoicing[0] = 1.0f;
  int code = 0;
  for (int j = 1; j < kBands; ++j) {
    const bool voiced = bandVoicing[j] > threshold;
    // Band 1 ends up in the highest of four bits and band 4 in the lowest: bands 1 and 2 voiced
    // give binary 1100, or 12.
    code = (code << 1) | (voiced ? 1 : 0);
    bandVoicing[j] = voiced ? 1.0f : 0.0f;
  }
  if (code == 1) {  // only the top band voiced is not sent
    code = 0;
    bandVoicing[4] = 0.0f;
  }
  voicingIndex = code;
  return 0;
}

void DecodeVoicing(float* bandVoicing, int& voicingIndex, int unvoiced) {
  if (unvoiced) {
    voicingIndex = 0;
    std::fill(bandVoicing, bandVoicing + kBands, 0.0f);
    return;
  }
  if (voicingIndex == 1) voicingIndex = 0;
  bandVoicing[0] = 1.0f;
  for (int j = 1; j < kBands; ++j)
    bandVoicing[j] = static_cast<float>((voicingIndex >> (kBands - 1 - j)) & 1);
}

void LsfWeights(float* w, const float* lsf, const float* a, int p) {
  // lsf counts from 1 while w counts from 0; multiplying by pi turns a fraction of the Nyquist
  // frequency into radians per sample.
  for (int i = 0; i < p; ++i)
    w[i] = std::pow(InversePower(a, static_cast<float>(kPi * lsf[i + 1]), p), -0.3f);
  w[8] *= 0.64f;
  w[9] *= 0.16f;
}

void SearchMultiStage(const float* codebook, const float* x, const int* levels, int m, int stages,
                      int dimension, const float* w, float* xq, int* indices, int limit) {
  // These limits size the stack arrays below; stages must not exceed kMaxLsfStages, which sizes
  // the index lists.
  constexpr int kMaxSurvivors = 16, kMaxDim = 16;
  m = std::min(m, kMaxSurvivors);
  dimension = std::min(dimension, kMaxDim);
  struct Path {
    float residual[kMaxDim];
    int indices[kMaxLsfStages];
    float error;
  };
  Path survivors[kMaxSurvivors], next[kMaxSurvivors];
  int count = 1;
  Copy(survivors[0].residual, x, dimension);
  survivors[0].error = WeightedEnergy(x, w, dimension);

  // Counts over the whole search, not per stage. Once it reaches limit, a later stage keeps
  // replacing slot 0 only and its other slots stay at 1e20.
  int accepted = 0;
  long paths = 1;
  const float* stageBase = codebook;
  for (int stage = 0; stage < stages; ++stage) {
    float slotError[kMaxSurvivors];
    int slotIndex[kMaxSurvivors] = {}, slotParent[kMaxSurvivors] = {};
    std::fill(slotError, slotError + m, 1e20f);
    int replace = 0;
    // Each survivor's weighted residual, w[k] x residual[k] in double as the sum below takes it,
    // is the same for every code of the stage: worked out once, not once a code.
    double weighted[kMaxSurvivors][kMaxDim];
    for (int s = 0; s < count; ++s)
      for (int k = 0; k < dimension; ++k) weighted[s][k] = static_cast<double>(w[k]) * survivors[s].residual[k];
    for (int c = 0; c < levels[stage]; ++c) {
      const float* code = stageBase + c * dimension;
      const double codeEnergy = WeightedEnergy(code, w, dimension);
      for (int s = 0; s < count; ++s) {
        double cross = 0;
        for (int k = 0; k < dimension; ++k) cross += weighted[s][k] * code[k];
        // Expands the weighted |r - c|^2 into |r|^2 - 2 r.c + |c|^2, so only the cross term is
        // summed for each pair of survivor and code.
        const float e = static_cast<float>(survivors[s].error - 2.0 * cross + codeEnergy);
        if (e > slotError[replace]) continue;
        slotError[replace] = e;
        slotIndex[replace] = c;
        slotParent[replace] = s;
        if (accepted < limit) {
          ++accepted;
          if (accepted < limit) {
            replace = ArgMax(slotError, m);
          } else {
            replace = static_cast<int>(std::min_element(slotError, slotError + m) - slotError);
          }
        }
      }
    }
    paths *= levels[stage];
    const int nextCount = static_cast<int>(std::min<long>(m, paths));
    for (int i = 0; i < nextCount; ++i) {
      const Path& parent = survivors[slotParent[i]];
      const float* code = stageBase + slotIndex[i] * dimension;
      // Several children may share one parent, so they are built in a separate array before any
      // survivor is overwritten.
      for (int k = 0; k < dimension; ++k) next[i].residual[k] = parent.residual[k] - code[k];
      std::copy(parent.indices, parent.indices + stage, next[i].indices);
      next[i].indices[stage] = slotIndex[i];
      next[i].error = slotError[i];
    }
    std::copy(next, next + nextCount, survivors);
    count = nextCount;
    stageBase += levels[stage] * dimension;
  }

  int best = 0;
  for (int s = 1; s < count; ++s)
    if (survivors[s].error < survivors[best].error) best = s;
  std::copy(survivors[best].indices, survivors[best].indices + stages, indices);
  // xq is written only here, after x was copied at the start, which is what allows both to be the
  // same array.
  DecodeMultiStage(codebook, indices, levels, stages, dimension, xq);
}

void DecodeMultiStage(const float* codebook, const int* indices, const int* levels, int stages, int dimension,
                      float* x) {
  std::fill(x, x + dimension, 0.0f);
  const float* stageBase = codebook;
  for (int stage = 0; stage < stages; ++stage) {
    Add(x, stageBase + indices[stage] * dimension, dimension);
    stageBase += levels[stage] * dimension;
  }
}

void SearchFullCodebook(const float* codebook, const float* x, int levels, int dimension, float* xq,
                        int& index) {
  float best = 0;
  index = 0;
  for (int i = 0; i < levels; ++i) {
    double e = 0;
    const float* c = codebook + i * dimension;
    for (int k = 0; k < dimension; ++k) e += static_cast<double>(x[k] - c[k]) * (x[k] - c[k]);
    // Taking vector 0 unconditionally gives best a real starting value.
    if (i == 0 || e < best) {
      best = static_cast<float>(e);
      index = i;
    }
  }
  Copy(xq, codebook + index * dimension, dimension);
}

}  // namespace Codecs::Lpc
