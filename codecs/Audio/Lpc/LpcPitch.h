#pragma once
// Pitch and voicing estimation of the speech encoder: integer pitch search by normalised
// correlation, fractional refinement, five-band voicing with envelope correlation, the final
// pitch decision on the low-passed residual with checks against pitch multiples, and the
// running average used when no pitch is reliable.
//
// Signals are passed by their centre sample; the searches read up to a dozen samples beyond a
// pitch window, so every window lives in a PitchWindow with zero margins on both sides.
#include "codecs/Audio/Lpc/LpcFrame.h"
#include "codecs/Audio/Lpc/LpcVariant.h"

namespace Codecs::Lpc {

constexpr int kPitchFilterOrder = 6;
constexpr float kInitialPitch = 50.0f;

struct LpcPitchState {
  float lowpassMemory[kPitchFilterOrder] = {};          // first integer pitch search
  float residualLowpassMemory[kPitchFilterOrder] = {};  // final pitch decision
  float bandMemory[kBands][kPitchFilterOrder] = {};
  // Bands 1..4: last input sample, then the last two outputs of the envelope filter.
  float envelopeMemory[4][3] = {};
  float previousEstimate = kInitialPitch;
  float currentEstimate = kInitialPitch;
  float goodPitches[3] = {kInitialPitch, kInitialPitch, kInitialPitch};
  float average = kInitialPitch;
};

// A copy of one pitch window with zeroed margins, so that correlations reaching past its ends
// read zeros. Centre() is the sample at the analysis centre.
class PitchWindow {
 public:
  static constexpr int kMargin = 32;
  explicit PitchWindow(const LpcVariant& v) : length_(v.PitchWindow()), half_(v.pitchMax) {}

  void Load(const float* window);  // copies length samples, clears the margins
  float* Start() { return data_ + kMargin; }
  const float* Centre() const { return data_ + kMargin + half_; }
  int Length() const { return length_; }
  // Runs a 6th-order pole-then-zero filter over the window in place; memory holds the pole
  // outputs that preceded this window and becomes those that precede the next one (frameLength
  // samples on).
  void Filter(const float* numerator, const float* denominator, float* memory, int frameLength);

 private:
  float data_[kMargin + 2 * kMaxPitch + 1 + kMargin] = {};
  int length_;
  int half_;
};

float FindIntegerPitch(const float* sig, float& corr, int lower, int upper, int length);
float RefineFractionalPitch(const LpcVariant& v, const float* sig, float& corr, float pitch, int range);
void EnvelopeFilter(const float* x, const float* memory, float* y, int n);
void VerifyShortPitch(const LpcVariant& v, const float* sig, float& r, float pitch);
float CheckPitchMultiples(const LpcVariant& v, const float* sig, float& R, float pitch, float factor);

// Voicing strengths of the five bands and the band-0 pitch, choosing between the previous (p0)
// and current (p1) integer estimates. speechWindow is the unfiltered pitch window.
void AnalyseBandVoicing(LpcPitchState& s, const LpcVariant& v, const float* speechWindow, float p0, float p1,
                        float* bandVoicing, float& pitch);
// Final pitch and its correlation R from the residual window, falling back to the speech
// window and then to the running average.
float AnalysePitch(LpcPitchState& s, const LpcVariant& v, const float* speechWindow,
                   const float* residualWindow, float estimate, float& R);
// First estimate of the frame: integer search on the low-passed speech window.
float EstimateIntegerPitch(LpcPitchState& s, const LpcVariant& v, const float* speechWindow);
float UpdatePitchAverage(LpcPitchState& s, float pitch, float r, float threshold);

}  // namespace Codecs::Lpc
