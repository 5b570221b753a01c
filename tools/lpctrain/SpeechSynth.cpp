/*
 * Builds the sound segment by segment from one seeded random generator. Synth::Run alternates
 * NextSegment, which draws a segment's kind, length, level and spectrum, with Render, which
 * appends its samples and pitch values to out_. The current speaker, the last formants, the
 * glottal phase and the filter memories live in Synth and carry over from one segment to the next,
 * so voiced sounds glide into each other instead of restarting.
 */
#include "tools/lpctrain/SpeechSynth.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace LpcTrain {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 8000.0;
constexpr int kFormants = 4;

struct Vowel {
  double f[kFormants];
  double bw[kFormants];
};

// Typical formant frequencies of an adult male speaker's vowels.
const Vowel kVowels[] = {
    {{270, 2290, 3010, 3500}, {60, 90, 150, 250}},   {{390, 1990, 2550, 3500}, {60, 100, 160, 250}},
    {{530, 1840, 2480, 3500}, {70, 110, 170, 250}},  {{660, 1720, 2410, 3500}, {80, 120, 170, 250}},
    {{730, 1090, 2440, 3400}, {90, 110, 170, 250}},  {{570, 840, 2410, 3400}, {80, 100, 170, 250}},
    {{440, 1020, 2240, 3300}, {70, 100, 160, 250}},  {{300, 870, 2240, 3300}, {60, 90, 150, 250}},
    {{640, 1190, 2390, 3400}, {80, 110, 170, 250}},  {{490, 1350, 1690, 3300}, {70, 110, 140, 250}},
    {{250, 1000, 2200, 3300}, {120, 300, 300, 300}},  // nasal-like murmur
};

// Two-pole filter. Choosing a as 1 - b - c gives a gain of 1 at zero frequency. Set leaves y1 and
// y2 alone, so the coefficients can change at every sample without cutting off the ringing. A
// bandwidth of 60 Hz gives c of about -0.954; a wider one brings c nearer 0 and the ringing dies
// sooner.
struct Resonator {
  double a = 0, b = 0, c = 0, y1 = 0, y2 = 0;
  void Set(double freq, double bw) {
    c = -std::exp(-2 * kPi * bw / kRate);
    b = 2 * std::exp(-kPi * bw / kRate) * std::cos(2 * kPi * freq / kRate);
    a = 1 - b - c;
  }
  double Run(double x) {
    const double y = a * x + b * y1 + c * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

enum class Kind { Vowel, Fricative, VoicedFricative, Pause };

// length counts samples. Render reads target only for the voiced kinds and the noise fields only
// for the fricative ones; the others stay zero.
struct Segment {
  Kind kind;
  int length;
  Vowel target;
  double noiseCentre, noiseBandwidth;
  double level;
};

class Synth {
 public:
  explicit Synth(uint32_t seed) : rng_(seed) {}

  // Ten seconds make 80000 samples. The last segment usually runs past the total, so both vectors
  // are cut to the same length. out_ is moved away at the end, so a Synth serves for one run.
  SynthSpeech Run(double seconds) {
    const size_t total = static_cast<size_t>(seconds * kRate);
    NewSpeaker();
    while (out_.samples.size() < total) {
      if (Uniform(0, 1) < 0.04) NewSpeaker();
      Render(NextSegment());
    }
    out_.samples.resize(total);
    out_.pitch.resize(total);
    return std::move(out_);
  }

 private:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double Gauss() { return std::normal_distribution<double>(0, 1)(rng_); }

  void NewSpeaker() {
    const double sizes[] = {1.0, 1.0, 1.15, 1.17, 1.3};
    formantScale_ = sizes[Pick(5)] * Uniform(0.95, 1.05);
    // The pitch range follows the scaled size, not the table entry: 1.15 * 0.95 = 1.0925 still
    // falls in the lowest range.
    basePitchHz_ = formantScale_ < 1.1 ? Uniform(85, 140)
                                       : (formantScale_ < 1.25 ? Uniform(170, 250) : Uniform(230, 320));
    baseLevel_ = Uniform(800, 9000);
  }

  Segment NextSegment() {
    Segment s{};
    const double r = Uniform(0, 1);
    s.level = baseLevel_ * Uniform(0.5, 1.4);
    // The thresholds give 55% vowels, 25% fricatives, 10% voiced fricatives and 10% pauses.
    if (r < 0.55) {
      s.kind = Kind::Vowel;
      s.length = static_cast<int>(Uniform(0.07, 0.26) * kRate);
      s.target = kVowels[Pick(static_cast<int>(std::size(kVowels)))];
      for (int k = 0; k < kFormants; ++k) {
        // The cap keeps formants under the 4000 Hz half rate: 3500 * 1.3 = 4550 becomes 3800.
        s.target.f[k] = std::min(3800.0, s.target.f[k] * formantScale_ * Uniform(0.93, 1.07));
        s.target.bw[k] *= Uniform(0.8, 1.3);
      }
    } else if (r < 0.8) {
      s.kind = Kind::Fricative;
      s.length = static_cast<int>(Uniform(0.05, 0.14) * kRate);
      const double centres[] = {3500, 2600, 1800, 3000};
      s.noiseCentre = centres[Pick(4)] * Uniform(0.9, 1.05);
      s.noiseBandwidth = Uniform(400, 1500);
      s.level *= Uniform(0.1, 0.5);
    } else if (r < 0.9) {
      s.kind = Kind::VoicedFricative;
      s.length = static_cast<int>(Uniform(0.04, 0.1) * kRate);
      s.noiseCentre = Uniform(2000, 3600);
      s.noiseBandwidth = Uniform(500, 1200);
      s.target = kVowels[10];
      s.level *= 0.4;
    } else {
      s.kind = Kind::Pause;
      s.length = static_cast<int>(Uniform(0.05, 0.4) * kRate);
      s.level = Uniform(1, 30);
    }
    return s;
  }

  // Glottal flow derivative of one period: a rising raised cosine, a falling quarter cosine,
  // then closure.
  double Glottal(double phase, double openQuotient) {
    // Phase runs from 0 to 1 over a period. With an open quotient of 0.5 the flow rises until 0.3,
    // falls until 0.5 and is zero for the rest.
    const double rise = 0.6 * openQuotient, fall = 0.4 * openQuotient;
    double flow;
    if (phase < rise)
      flow = 0.5 * (1 - std::cos(kPi * phase / rise));
    else if (phase < rise + fall)
      flow = std::cos(0.5 * kPi * (phase - rise) / fall);
    else
      flow = 0;
    const double d = flow - lastFlow_;
    lastFlow_ = flow;
    return d;
  }

  void Render(const Segment& s) {
    const bool voiced = s.kind == Kind::Vowel || s.kind == Kind::VoicedFricative;
    // A copy, because current_ is overwritten at every voiced sample while the glide still needs
    // its starting point. Unvoiced segments leave current_ as it was, so the next vowel glides
    // from the last voiced sound.
    Vowel start = current_;
    // At most 320 samples (40 ms), and never more than half the segment, so the target is reached.
    const int transition = std::min(s.length / 2, static_cast<int>(0.04 * kRate));
    Resonator noiseShape;
    noiseShape.Set(s.noiseCentre, s.noiseBandwidth);
    const double pitchSlope = Uniform(-0.25, 0.15);
    const double openQuotient = Uniform(0.45, 0.7);
    const double breath = Uniform(0.005, 0.05);
    for (int i = 0; i < s.length; ++i) {
      const double pos = static_cast<double>(i) / s.length;
      if (voiced) {
        const double w = i < transition ? static_cast<double>(i) / transition : 1.0;
        for (int k = 0; k < kFormants; ++k) {
          current_.f[k] = (1 - w) * start.f[k] + w * s.target.f[k];
          current_.bw[k] = (1 - w) * start.bw[k] + w * s.target.bw[k];
          formant_[k].Set(current_.f[k], current_.bw[k]);
        }
      }
      // Amplitude envelope: short attack and release.
      const double env = std::min({1.0, pos * 8, (1 - pos) * 8});
      double x = 0;
      float period = 0;
      if (voiced) {
        const double hz = basePitchHz_ * (1 + pitchSlope * pos) * (1 + 0.01 * Gauss());
        period = static_cast<float>(kRate / hz);
        // At 100 Hz the period is 80 samples and the phase moves by 1/80. Subtracting 1 instead of
        // resetting to 0 keeps the fraction, so periods need not be whole samples.
        phase_ += 1.0 / period;
        if (phase_ >= 1) phase_ -= 1;
        x = Glottal(phase_, openQuotient) * 30 + breath * Gauss();
        if (s.kind == Kind::VoicedFricative) x = x * 0.6;
        // The formants run in cascade, each filtering the output of the one before.
        for (auto& f : formant_) x = f.Run(x);
        x *= s.level / 40.0;
      }
      if (s.kind == Kind::Fricative || s.kind == Kind::VoicedFricative) {
        // Added after the formant cascade, so this noise is shaped by its own resonator alone.
        x += noiseShape.Run(Gauss()) * s.level * 0.15;
      }
      if (s.kind == Kind::Pause) x = Gauss() * s.level;
      x = x * env + Gauss() * 3.0;  // faint background noise
      // Clamped first, since converting an out-of-range double to int16_t is undefined.
      out_.samples.push_back(static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0)));
      // Voiced fricatives are recorded as 0 too, although they have glottal pulses: only vowels
      // carry a pitch period.
      out_.pitch.push_back(voiced && s.kind == Kind::Vowel ? period : 0.0f);
    }
  }

  std::mt19937 rng_;
  SynthSpeech out_;
  Vowel current_ = kVowels[4];
  Resonator formant_[kFormants];
  double formantScale_ = 1, basePitchHz_ = 120, baseLevel_ = 3000;
  double phase_ = 0, lastFlow_ = 0;
};

}  // namespace

SynthSpeech SynthesiseSpeech(uint32_t seed, double seconds) { return Synth(seed).Run(seconds); }

}  // namespace LpcTrain
