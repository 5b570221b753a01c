#include "codecs/Common/CodecTable.h"

namespace Codecs {

namespace {

// The LPC codecs' silence thresholds. The capture side picks one by id; the player decodes types
// 3 and 4 with the same argument as type 1.
constexpr float kLpc42 = 42.0f;
constexpr float kLpc35 = 35.0f;
constexpr float kLpc47 = 47.0f;

AudioCodecInfo Lpc(AudioCodecKind kind, float encodeThreshold) { return {kind, encodeThreshold, kLpc42, {}}; }

// One mono stream of 8000 samples per second, a page forced out after 2000 samples.
AudioCodecInfo Ogg(int managed, int minimum, int nominal, int maximum, float quality) {
  return {AudioCodecKind::OggVorbis, 0.0f, 0.0f,
          OggSettings{1, 8000, 2000, managed, minimum, nominal, maximum, quality}};
}

}  // namespace

AudioCodecInfo AudioCodecForId(int id) {
  using K = AudioCodecKind;
  static const AudioCodecInfo kTable[] = {
      Lpc(K::LpcB, kLpc42),           {K::Pcm, 0.0f, 0.0f, {}},    Lpc(K::LpcB, kLpc35),
      Lpc(K::LpcB, kLpc47),           Lpc(K::LpcA, kLpc42),        Ogg(1, 16000, 16000, 16000, 1.0f),
      Ogg(1, 8000, 8000, 8000, 1.0f), Ogg(0, -1, 32000, -1, 5.0f),
  };
  static_assert(sizeof(kTable) / sizeof(kTable[0]) == CodecId::kLastAudio);
  if (id < 1 || id > CodecId::kLastAudio) return {};
  return kTable[id - 1];
}

VideoCodecInfo VideoCodecForId(int id) {
  using K = VideoCodecKind;
  static const VideoCodecInfo kTable[] = {
      {K::DifferenceWave, 0, 0, 0, 1}, {K::DifferenceObmc, 1, 0, 0, 1}, {K::Mpeg4, 0, 0, 0, 0},
      {K::DifferenceWave, 0, 1, 0, 1}, {K::DifferenceObmc, 1, 1, 0, 1}, {K::DifferenceWave, 0, 1, 1, 1},
      {K::DifferenceWave, 0, 1, 0, 0}, {K::DifferenceObmc, 1, 1, 0, 0}, {K::Wavelet, 0, 0, 0, 0},
  };
  static_assert(sizeof(kTable) / sizeof(kTable[0]) == CodecId::kLastVideo);
  if (id < 1 || id > CodecId::kLastVideo) return {};
  return kTable[id - 1];
}

bool OggSettingsForAudioType(int audioType, OggSettings* settings) {
  const AudioCodecInfo codec = AudioCodecForId(audioType);
  if (codec.kind != AudioCodecKind::OggVorbis) return false;
  *settings = codec.ogg;
  return true;
}

}  // namespace Codecs
