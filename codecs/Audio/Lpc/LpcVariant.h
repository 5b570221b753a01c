#pragma once
// The two variants of the speech coder differ in frame length, longest pitch period, the number
// of LSF codebook stages they send and the limits of their silence threshold. The analysis
// windows follow from these numbers.

namespace Codecs::Lpc {

constexpr int kSampleRate = 8000;
constexpr int kPitchMin = 20;  // shortest pitch period, both variants
constexpr int kMaxFrameLength = 200;
constexpr int kMaxPitch = 180;
constexpr int kMaxHistory = 461;

struct LpcVariant {
  int frameLength;          // N: samples per frame
  int lsfStages;            // LSF codebook stages sent
  int pitchMax;             // longest pitch period searched and synthesised
  int historyLength;        // speech history kept by the analysis, newest frame at the end
  int centre;               // analysis centre in the history, 19 samples into the new frame
  float unvoicedGainPitch;  // gain window of an unvoiced frame
  int voicedGainShortest;   // bounds of the pitch-multiple gain window of a voiced frame
  int voicedGainLongest;
  float silenceFloorDb;  // limits of the silence threshold
  float silenceCeilingDb;

  int PitchWindow() const { return 2 * pitchMax + 1; }  // centred on the analysis centre
  int PitchWindowStart() const { return centre - pitchMax; }
  int CorrelationMin() const { return frameLength; }  // shortest correlation length
  int LpcWindow() const { return frameLength + 20; }  // centred on the analysis centre
  int LpcWindowStart() const { return centre - LpcWindow() / 2; }
};

inline constexpr LpcVariant kVariantA{200, 2, 180, 461, 280, 132.5f, 160, 360, 20.0f, 50.0f};
inline constexpr LpcVariant kVariantB{160, 4, 140, 361, 220, 105.9f, 120, 280, 10.0f, 50.0f};

}  // namespace Codecs::Lpc
