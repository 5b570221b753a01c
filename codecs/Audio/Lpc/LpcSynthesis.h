#pragma once
// The decoder half of the speech coder: one unpacked frame record in, one frame of speech out.
// Output is made period by period: an excitation mixing, band by band, a pulse built from the
// harmonic magnitudes with white noise, then shaped, filtered and scaled; a period that runs past the end
// of the frame is finished at the start of the next one.
#include <cstdint>

#include "codecs/Audio/Lpc/LpcFrame.h"
#include "codecs/Audio/Lpc/LpcToolkit.h"
#include "codecs/Audio/Lpc/LpcVariant.h"

namespace Codecs::Lpc {

constexpr int kMixTaps = 33;
constexpr int kMixOrder = kMixTaps - 1;
constexpr int kDispersionOrder = 64;

// Uniform integers 0..32767; each codec state has its own, so decoders do not disturb each other.
class RandomSource {
 public:
  int Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7fff);
  }

 private:
  uint32_t state_ = 1;
};

struct LpcSynthesisState {
  explicit LpcSynthesisState(const LpcVariant& variant);

  const LpcVariant& variant;
  LpcFrameParams previous;  // the last non-silent frame as decoded
  int startOffset = 0;      // samples of this frame already made by the last period
  float saved[kMaxPitch] = {};
  float previousScale = 0.0f;
  float noiseLevel = 10.0f;  // dB
  bool firstFrame = true;
  float previousTilt = 0.0f;
  float previousPulseMix[kMixTaps] = {};
  float previousNoiseMix[kMixTaps] = {};
  float pulseMemory[kMixOrder] = {};
  float noiseMemory[kMixOrder] = {};
  float enhancementMemory[kOrder] = {};
  float tiltMemory[1] = {};
  float synthesisMemory[kOrder] = {};
  float dispersionMemory[kDispersionOrder] = {};
  float decodedGain = 0.0f;  // the gain decoder's previous second gain
  int gainError = 0;
  RandomSource random;
};

// Fills out[0..frameLength) with float samples. A silent frame gives zeros and leaves the
// state untouched.
void SynthesiseFrame(LpcSynthesisState& state, LpcFrameParams& params, float* out);

// Lowers a gain by up to maxAttenuation dB when it is close to the noise level.
void SuppressNoiseGain(float& gain, float noise, float noiseCeiling, float maxAttenuation, float margin);
// Scales x[0..n) to RMS gain G, ramping from the previous factor over the first 9 samples.
void ScaleToGain(float* x, float G, float& previous, int n);

}  // namespace Codecs::Lpc
