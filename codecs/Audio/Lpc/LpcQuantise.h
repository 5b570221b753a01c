#pragma once
// Quantising and unquantising a frame's parameters: evenly spaced levels for pitch, gains and
// jitter; the two gains with their interpolation code; band voicing; and two weighted codebook
// searches, multi-stage for the LSFs and single for the harmonic magnitudes.
#include "codecs/Audio/Lpc/LpcFrame.h"

namespace Codecs::Lpc {

constexpr int kLsfDimension = 10;
constexpr int kLsfSurvivors = 8;      // M of the M-best LSF search
constexpr int kLsfSearchLimit = 256;  // accepted candidates before the replaced slot freezes
constexpr int kHarmonicLevels = 256;
constexpr int kLsfCodebookSize = 3200;    // 128 + 64 + 64 + 64 vectors of 10
constexpr float kPitchLogMin = 1.30103f;  // log10 20
constexpr float kPitchLogMax = 2.20412f;  // log10 160
constexpr int kPitchLevels = 126;
constexpr float kGainMin = 20.0f, kGainMax = 77.0f;
constexpr float kVoicingThreshold = 0.6f;
constexpr float kLsfMinSpacing = 0.0125f;

// The codebooks in the form the search and the decoder use them: LSF vectors as fractions of
// the Nyquist frequency, harmonic rows multiplied by the harmonic weights. Built once per
// process on first use (thread-safe); the stored tables are never modified.
struct LpcCodebooks {
  float lsf[kLsfCodebookSize];
  float harmonic[kHarmonicLevels * kHarmonics];
  float harmonicWeights[kHarmonics];
  float inverseHarmonicWeights[kHarmonics];
};
const LpcCodebooks& PreparedCodebooks();

// Stored tables: LSF stages in Hz one after another; harmonic rows unweighted.
extern const float kLsfCodebookHz[kLsfCodebookSize];
extern const float kHarmonicCodebook[kHarmonicLevels * kHarmonics];

// w[k-1] = 117 / (25 + 75 (1 + 1.4 f^2)^0.69), f = harmonic k of a 60-sample pitch in kHz.
void HarmonicWeights(float* weights);

// Levels lo + step * index, n levels; value becomes the chosen level.
void QuantiseUniform(float& value, int& index, float lo, float hi, int n);

void QuantisePitch(float& pitch, int& pitchIndex);
float DecodePitch(int pitchIndex);

// Encoder memory of the gain pair: the previous quantised second gain.
void QuantiseGains(float* gain, int* gainIndex, float& previous);
// Decoder memory: the previous decoded second gain and the gain-error flag.
void DecodeGains(float* gain, const int* gainIndex, float& previous, int& errorFlag);

// Returns 1 (unvoiced) unless band 0 is voiced; sets the code and the 0/1 decisions.
int QuantiseVoicing(float* bandVoicing, int& voicingIndex, float threshold);
void DecodeVoicing(float* bandVoicing, int& voicingIndex, int unvoiced);

// Perceptual weights of the LSF search from the bandwidth-expanded predictor a.
void LsfWeights(float* w, const float* lsf, const float* a, int p);

// M-best tree search over `stages` stages of a multi-stage codebook with weighted squared
// error. Writes the chosen index of every stage and the quantised vector (xq may be x).
void SearchMultiStage(const float* codebook, const float* x, const int* levels, int m, int stages,
                      int dimension, const float* w, float* xq, int* indices, int limit);
void DecodeMultiStage(const float* codebook, const int* indices, const int* levels, int stages, int dimension,
                      float* x);
// Nearest vector by plain squared error; the first of equal ones wins.
void SearchFullCodebook(const float* codebook, const float* x, int levels, int dimension, float* xq,
                        int& index);

}  // namespace Codecs::Lpc
