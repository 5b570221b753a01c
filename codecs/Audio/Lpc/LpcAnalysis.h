#pragma once
// The encoder half of the speech coder: one frame of speech in, one quantised parameter record
// out, ready for PackFrame.
#include "codecs/Audio/Lpc/LpcFrame.h"
#include "codecs/Audio/Lpc/LpcPitch.h"
#include "codecs/Audio/Lpc/LpcToolkit.h"
#include "codecs/Audio/Lpc/LpcVariant.h"

namespace Codecs::Lpc {

constexpr int kDcFilterOrder = 4;
constexpr int kFftLength = 512;

struct LpcAnalysisState {
  explicit LpcAnalysisState(const LpcVariant& variant);

  const LpcVariant& variant;
  float history[kMaxHistory] = {};  // newest frame at the end
  float dcMemory[kDcFilterOrder] = {};
  float hamming[kMaxFrameLength + 20] = {};  // symmetric window over the LPC window
  LpcPitchState pitch;
  int silenceRun = 0;  // set by the first quiet frame, which is still coded in full
  float silenceThresholdDb = 0.0f;
  float lsf[kOrder + 1] = {};  // last unquantised LSFs, kept when a root search fails
  float previousGain = 0.0f;   // encoder's previous quantised second gain
};

// Analyses frameLength new samples (16-bit values as floats) into params.
void AnalyseFrame(LpcAnalysisState& state, const float* samples, LpcFrameParams& params);

// 10 log10(mean energy + 0.01) over a pitch-multiple window centred on `centre` of the
// history; 0 when negative.
float MeasureGain(const LpcAnalysisState& state, int centre, float pitch, int shortest, int longest);

// Normalised magnitudes of the first k pitch harmonics of n samples of x (a 512-point FFT).
void ComputeHarmonicMagnitudes(const float* x, float* mag, float pitch, int k, int n);

}  // namespace Codecs::Lpc
