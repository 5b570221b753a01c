#pragma once
// A small formant synthesiser that makes speech-like sound at 8000 samples per second: syllables
// of voiced vowels (glottal pulse trains through four formant resonators, with formant
// transitions, pitch contours and jitter), fricatives (shaped noise), voiced fricatives and
// pauses, from several speaker sizes and levels. Deterministic for a given seed. It supplies
// the training material of the speech codebooks and test signals for the codec's tools.
#include <cstdint>
#include <vector>

namespace LpcTrain {

struct SynthSpeech {
  std::vector<int16_t> samples;
  std::vector<float> pitch;  // per sample: pitch period in samples, 0 where not voiced
};

SynthSpeech SynthesiseSpeech(uint32_t seed, double seconds);

}  // namespace LpcTrain
