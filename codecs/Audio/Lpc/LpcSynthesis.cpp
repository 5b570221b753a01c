/*
 * Rebuilds speech from a frame's indices, one pitch period at a time. SynthesiseFrame decodes the
 * parameters, lowers gains near the background noise, and then has BuildPeriod mix pulse and noise
 * excitation, filter it and scale it to the wanted level. Each period interpolates between the
 * previous frame's parameters and the current ones. Filter memories, gain memory and the
 * unfinished tail of the last period live in the state, so a stream needs its own state and its
 * frames in order. The previous-frame fields may be replaced only after the last period is built.
 */
#include "codecs/Audio/Lpc/LpcSynthesis.h"

#include <algorithm>
#include <cmath>

#include "codecs/Audio/Lpc/LpcQuantise.h"

namespace Codecs::Lpc {

namespace {

// Taps 0..16 of the five band shapes; tap 32 - n equals tap n.
constexpr float kBandShapeHalf[kBands][17] = {
    {0.0f, -0.0030288999f, -0.00701117003f, -0.0113061899f, -0.0149408197f, -0.0167258605f, -0.0154418899f,
     -0.0100661898f, 0.0f, 0.0147492299f, 0.0334715806f, 0.0547720604f, 0.0767088979f, 0.0970372632f,
     0.113521427f, 0.124263793f, 0.127993554f},
    {0.0f, -0.0024941999f, -0.00282090995f, 0.00257679005f, 0.0145127103f, 0.0286812f, 0.0362117887f,
     0.0278446898f, 0.0f, -0.0407987013f, -0.0784920678f, -0.0939221308f, -0.0745108724f, -0.0221157502f,
     0.0456747301f, 0.102327153f, 0.124325991f},
    {0.0f, -0.00231491006f, 0.00990112964f, 0.0208612904f, 0.0f, -0.0308612306f, -0.0218069497f,
     0.00769332983f, 0.0f, -0.01127245f, 0.0472683683f, 0.101061054f, 0.0f, -0.179045424f, -0.160314277f,
     0.0949715674f, 0.255621552f},
    {0.0f, 0.00231491006f, 0.00990112964f, -0.0208612904f, 0.0f, 0.0308612306f, -0.0218069497f,
     -0.00769332983f, 0.0f, 0.01127245f, 0.0472683683f, -0.101061054f, 0.0f, 0.179045424f, -0.160314277f,
     -0.0949715674f, 0.255621552f},
    {0.0f, 0.00554148993f, -0.00981749967f, 0.00856805034f, 0.0f, -0.0126751699f, 0.0216227695f,
     -0.0184164699f, 0.0f, 0.0269842502f, -0.0468691401f, 0.0415073f, 0.0f, -0.0735366568f, 0.158960253f,
     -0.227345124f, 0.253462553f},
};

constexpr float kDispersion[kDispersionOrder + 1] = {
    -0.173042595f,   -0.0140570896f,   0.0122440597f,   0.11364226f,    0.00198198995f,  6.57999999e-06f,
    0.04529633f,     -0.000920269988f, -0.00103078003f, 0.0255278703f,  -0.0633925721f,  -0.00122030999f,
    0.0141252503f,   0.243251264f,     -0.0176704302f,  -0.00018612f,   0.0586948507f,   -0.00327455997f,
    0.00607394986f,  0.0275392402f,    -0.0335167311f,  0.00602188986f, 0.0143653899f,   0.828545809f,
    0.000331649993f, -0.00360179995f,  0.0734348297f,   -0.0051864502f, 0.0129848802f,   0.0292844009f,
    -0.0198940504f,  0.0121675804f,    0.0118097896f,   -0.389247745f,  0.00720325019f,  -0.0115456097f,
    0.0842628703f,   -0.00355720008f,  0.0215123296f,   0.0296846405f,  -0.0124763995f,  0.0185466595f,
    0.000761840027f, -0.077496402f,    0.0124469697f,   -0.02721777f,   0.0726609826f,   0.00472008018f,
    0.0352643915f,   0.0267460309f,    -0.00744037982f, 0.0258262306f,  0.000197069996f, -0.0282524694f,
    0.0172098894f,   -0.0600429215f,   -0.0707674399f,  0.00914346986f, 0.0608273f,      0.0180552807f,
    -0.00318633998f, 0.0344410986f,    0.000263019989f, -0.01053809f,   0.0216592196f,
};

// The estimate falls about four times faster than it rises, so speech barely lifts it: 100 loud
// gains, or 50 frames, add only about 3.4 dB.
constexpr float kNoiseUp = 0.0337435f;   // dB per gain step while the noise level rises
constexpr float kNoiseDown = 0.135418f;  // dB per gain step while it falls
constexpr float kNoiseMin = 10.0f, kNoiseMax = 80.0f;
constexpr float kNoiseCeiling = 20.0f, kMaxAttenuation = 6.0f, kNoiseMargin = 3.0f;
constexpr float kGainJump = 6.0f;  // dB: beyond it parameters follow the gain contour
constexpr float kPulseScale = 1000.0f;
// Uniform noise one unit wide has an rms of 1 / sqrt(12), so this gives about 1000, equal to a
// pulse of 1000 * sqrt(pitch) once every pitch samples. Only the ratio of the two scales matters
// much, since ScaleToGain sets the final level.
constexpr float kNoiseScale = 3464.0f;  // noise with the power of the pulse train
constexpr int kPulseDelay = 10;

// Mirroring the half tables makes every band filter symmetric with the same 16-sample delay, so
// bands can be added without phase mismatch. The five shapes together come close to a single unit
// tap in the middle.
struct BandShapes {
  float taps[kBands][kMixTaps];
  BandShapes() {
    for (int b = 0; b < kBands; ++b)
      for (int n = 0; n <= 16; ++n) taps[b][n] = taps[b][kMixOrder - n] = kBandShapeHalf[b][n];
  }
};

const BandShapes& Shapes() {
  static const BandShapes shapes;
  return shapes;
}

float Uniform(RandomSource& random) { return random.Next() / 32767.0f; }

void DecodeParameters(LpcSynthesisState& s, LpcFrameParams& p) {
  const LpcCodebooks& books = PreparedCodebooks();
  DecodeMultiStage(books.lsf, p.lsfStageIndices, kLsfStageLevels, p.lsfStageCount, kLsfDimension, p.lsf + 1);
  p.lsf[0] = 0.0f;
  if (p.unvoiced) {
    std::fill(p.harmonicMagnitudes, p.harmonicMagnitudes + kHarmonics, 1.0f);
  } else {
    // The codebook rows are stored multiplied by the weights, so the inverse weights recover plain
    // magnitudes. The clamp keeps any index inside the table.
    Multiply(books.harmonic + std::clamp(p.harmonicIndex, 0, kHarmonicLevels - 1) * kHarmonics,
             books.inverseHarmonicWeights, p.harmonicMagnitudes, kHarmonics);
  }
  // Must run before SuppressNoise: decodedGain has to remember the gain as coded, while the
  // lowered gain goes into s.previous for interpolation only.
  DecodeGains(p.gain, p.gainIndex, s.decodedGain, s.gainError);
  // Unvoiced frames are still built in periods, so they need a nominal length.
  p.pitch = p.unvoiced ? 50.0f : DecodePitch(p.pitchIndex);
  p.jitter = 0.25f * p.jitterIndex;
  DecodeVoicing(p.bandVoicing, p.voicingIndex, p.unvoiced);
}

// Tracks the background noise level from the gains and attenuates gains close to it.
void SuppressNoise(LpcSynthesisState& s, LpcFrameParams& p) {
  if (s.firstFrame) {
    s.firstFrame = false;
    s.noiseLevel = p.gain[1];
    return;
  }
  for (float& gain : p.gain) {
    // Follows the gain before it is attenuated; a gain within one step of the level simply becomes
    // the new level.
    if (gain > s.noiseLevel + kNoiseUp)
      s.noiseLevel += kNoiseUp;
    else if (gain < s.noiseLevel - kNoiseDown)
      s.noiseLevel -= kNoiseDown;
    else
      s.noiseLevel = gain;
    s.noiseLevel = std::clamp(s.noiseLevel, kNoiseMin, kNoiseMax);
    SuppressNoiseGain(gain, s.noiseLevel, kNoiseCeiling, kMaxAttenuation, kNoiseMargin);
  }
}

// Everything of one pitch period that is interpolated between the previous and this frame.
struct PeriodShape {
  float gainDb;
  float f;     // interpolation factor of LSFs, pitch, tilt and magnitudes
  float fLin;  // position in the frame: mixing filters and jitter
};

PeriodShape ShapeAt(const LpcSynthesisState& s, const LpcFrameParams& p, int t) {
  const int n = s.variant.frameLength;
  const float prevGain = s.previous.gain[1];
  PeriodShape shape;
  shape.fLin = static_cast<float>(t) / n;
  if (t < n / 2) {
    // The gain runs linearly in dB from the previous frame's second gain to gain[0] at mid-frame,
    // then on to gain[1] at the end.
    const float w = 2.0f * t / n;
    shape.gainDb = (1 - w) * prevGain + w * p.gain[0];
  } else {
    const float w = 2.0f * (t - n / 2) / n;
    shape.gainDb = (1 - w) * p.gain[0] + w * p.gain[1];
  }
  shape.f = shape.fLin;
  // On a large gain change the spectrum and pitch move in step with the loudness rather than with
  // time. With gains of 30, 50 and 60 dB, a quarter of the way in the contour is at 40 dB, so f is
  // 10 / 30 = 0.33 instead of 0.25. The 6 dB condition also keeps the divisor away from zero.
  if (std::fabs(p.gain[1] - prevGain) > kGainJump)
    shape.f = std::clamp((shape.gainDb - prevGain) / (p.gain[1] - prevGain), 0.0f, 1.0f);
  return shape;
}

// Builds one pitch period into x (which has kDispersionOrder writable samples before it) and
// returns its length.
int BuildPeriod(LpcSynthesisState& s, const LpcFrameParams& p, const float* pulseMix, const float* noiseMix,
                float tilt, int t, float* x) {
  const LpcVariant& v = s.variant;
  const LpcFrameParams& prev = s.previous;
  const PeriodShape shape = ShapeAt(s, p, t);
  const float f = shape.f;

  float lsf[kOrder + 1], a[kOrder + 1];
  Interpolate(prev.lsf, p.lsf, lsf, f, kOrder + 1);
  LsfToPred(lsf, a, kOrder);
  a[0] = 1.0f;

  // Enhancement fades in from 12 to 30 dB above the noise level, so 21 dB gives 0.5. At zero the
  // tilt tap vanishes and both enhancement filters get the same expansion factor, so they cancel.
  float alpha = 0.0f;
  if (shape.gainDb >= s.noiseLevel + 30.0f)
    alpha = 1.0f;
  else if (shape.gainDb > s.noiseLevel + 12.0f)
    alpha = (shape.gainDb - s.noiseLevel - 12.0f) / 18.0f;
  float enhanceNum[kOrder + 1] = {1.0f}, enhanceDen[kOrder + 1] = {1.0f};
  ExpandBandwidth(a, enhanceNum, 0.5f * alpha, kOrder);
  ExpandBandwidth(a, enhanceDen, 0.8f * alpha, kOrder);
  const float tiltTaps[2] = {1.0f, ((1 - f) * s.previousTilt + f * tilt) * alpha};

  const float pitch = (1 - f) * prev.pitch + f * p.pitch;
  float pulseFilter[kMixTaps], noiseFilter[kMixTaps];
  // The square root moves the mix toward the new frame early: a quarter of the way in, it is
  // already half new.
  const float mixF = std::sqrt(shape.fLin);
  Interpolate(s.previousPulseMix, pulseMix, pulseFilter, mixF, kMixTaps);
  Interpolate(s.previousNoiseMix, noiseMix, noiseFilter, mixF, kMixTaps);
  const float jitter = (1 - shape.fLin) * prev.jitter + shape.fLin * p.jitter;
  const float gain = std::pow(10.0f, shape.gainDb / 20.0f);

  const float u = 2.0f * (Uniform(s.random) - 0.5f);
  // Jitter spreads the length around the interpolated pitch: pitch 80 with jitter 0.25 gives 60
  // samples at u = 1 and 100 at u = -1. The clamp keeps len within the local buffers.
  const int len = std::clamp(static_cast<int>(pitch * (1 - jitter * u) + 0.5f), kPitchMin, v.pitchMax);

  // Pulse: a zero-phase period from the magnitudes, delayed by kPulseDelay samples.
  float mag[kMaxPitch], pulse[kMaxPitch];
  std::fill(mag, mag + len, 1.0f);
  // No DC component in the pulse.
  mag[0] = 0.0f;
  Interpolate(prev.harmonicMagnitudes, p.harmonicMagnitudes, mag + 1, f, kHarmonics);
  InverseRealDft(mag, pulse, len);
  const float amplitude = kPulseScale * std::sqrt(pitch);
  // The shift wraps around, so the samples leading up to the pulse, which the inverse transform
  // leaves at the end of the period, land just before its peak at sample 10.
  for (int i = 0; i < len; ++i) x[(i + kPulseDelay) % len] = amplitude * pulse[i];
  FirWithMemory(x, pulseFilter, kMixOrder, s.pulseMemory, len);

  float noiseBuffer[kMixOrder + kMaxPitch];
  float* noise = noiseBuffer + kMixOrder;
  for (int i = 0; i < len; ++i) noise[i] = kNoiseScale * (Uniform(s.random) - 0.5f);
  FirWithMemory(noise, noiseFilter, kMixOrder, s.noiseMemory, len);
  Add(x, noise, len);

  PoleZeroWithMemory(x, enhanceNum, enhanceDen, kOrder, s.enhancementMemory, len, len);
  FirWithMemory(x, tiltTaps, 1, s.tiltMemory, len);
  PoleWithMemory(x, a, kOrder, s.synthesisMemory, len);
  // Scaling follows the synthesis filter so that the period reaches the decoded gain whatever the
  // excitation and filters did to its level.
  ScaleToGain(x, gain, s.previousScale, len);
  FirWithMemory(x, kDispersion, kDispersionOrder, s.dispersionMemory, len);
  return len;
}

}  // namespace

LpcSynthesisState::LpcSynthesisState(const LpcVariant& v) : variant(v) {
  // Evenly spaced LSFs describe a flat spectrum, a neutral starting point for the first
  // interpolation.
  for (int k = 1; k <= kOrder; ++k) previous.lsf[k] = k / 11.0f;
  previous.lsfStageCount = v.lsfStages;
  previousNoiseMix[kMixOrder / 2] = 1.0f;  // all noise, no pulse, before the first frame
}

// Subtracts the assumed noise power from the signal power, in dB. With noise 30, ceiling 20 and
// margin 3, a gain of 25 lies 2 dB above the reference of 23 and loses about 4.3 dB, while a gain
// of 33 loses under 0.5 dB. At or below the reference the logarithm would have no finite value, so
// the full attenuation applies.
void SuppressNoiseGain(float& gain, float noise, float noiseCeiling, float maxAttenuation, float margin) {
  const float snr = gain - (margin + std::min(noise, noiseCeiling));
  float attenuation = maxAttenuation;
  if (snr > 0.001f)
    attenuation =
        std::min(maxAttenuation, static_cast<float>(-10.0 * std::log10(1.0 - std::pow(10.0, -snr / 10.0))));
  gain -= attenuation;
}

void ScaleToGain(float* x, float G, float& previous, int n) {
  // The small constant keeps the division defined for an all-zero period.
  const float scale = G / (std::sqrt(Energy(x, n) / n) + 0.01f);
  // The first nine samples blend from the previous period's scale to avoid a step at the join:
  // going from 1 to 2 they use 1.1, 1.2 and so on up to 1.9.
  for (int i = 0; i < n; ++i) x[i] *= i < 9 ? ((9 - i) * previous + (i + 1) * scale) / 10.0f : scale;
  previous = scale;
}

void SynthesiseFrame(LpcSynthesisState& s, LpcFrameParams& p, float* out) {
  const int n = s.variant.frameLength;
  // A silent frame leaves the state untouched, so the saved tail is played at the start of the
  // next frame that is not silent.
  if (p.silent) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  Copy(out, s.saved, s.startOffset);
  DecodeParameters(s, p);
  SuppressNoise(s, p);

  // Needed before LsfToPred, and because s.previous later keeps the clamped values, interpolating
  // between two ordered sets stays ordered as well. The spacing equals 50 Hz.
  ClampLsf(p.lsf, kLsfMinSpacing, kOrder);
  float a[kOrder + 1], k[kOrder + 1];
  LsfToPred(p.lsf, a, kOrder);
  PredToRefl(a, k, kOrder);
  const float tilt = k[1] < 0 ? 0.5f * k[1] : 0.0f;

  // At a voice onset the previous pitch would drag the first periods toward an octave error.
  if (0.5f * s.previous.pitch > p.pitch && s.previous.gain[1] + 6.0f < p.gain[0]) s.previous.pitch = p.pitch;

  float pulseMix[kMixTaps] = {}, noiseMix[kMixTaps] = {};
  // Each band goes wholly to one excitation, so the pulse and noise filters together still cover
  // the full spectrum.
  for (int b = 0; b < kBands; ++b)
    Add(p.bandVoicing[b] > 0.5f ? pulseMix : noiseMix, Shapes().taps[b], kMixTaps);

  float buffer[kDispersionOrder + kMaxPitch];
  float* x = buffer + kDispersionOrder;
  int t = s.startOffset;
  while (t < n) {
    const int len = BuildPeriod(s, p, pulseMix, noiseMix, tilt, t, x);
    const int fit = std::min(len, n - t);
    Copy(out + t, x, fit);
    // Only the last period can overrun. In a 180-sample frame, a period of 80 starting at 150 puts
    // 30 samples in out and 50 in saved, and the next frame starts building at offset 50.
    Copy(s.saved, x + fit, len - fit);
    t += len;
  }

  Copy(s.previousPulseMix, pulseMix, kMixTaps);
  Copy(s.previousNoiseMix, noiseMix, kMixTaps);
  s.previous = p;
  s.previousTilt = tilt;
  s.startOffset = t - n;
}

}  // namespace Codecs::Lpc
