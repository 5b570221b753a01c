/*
 * Turns stream codec ids into codec kinds and settings by direct table lookup, an entry's position
 * plus one being its id.
 */
#include "codecs/Common/CodecIds.h"

namespace Codecs {

AudioCodecInfo AudioCodecForId(int id) {
  using K = AudioCodecKind;
  static const AudioCodecInfo kTable[] = {
      {K::LpcB, 0}, {K::Pcm, 0},           {K::LpcB, 0},         {K::LpcB, 0},
      {K::LpcA, 0}, {K::OggVorbis, 16000}, {K::OggVorbis, 8000}, {K::OggVorbis, 32000},
  };
  // Must precede the lookup, since id 0 would read entry -1; id 6 reads entry 5.
  if (id < 1 || id > CodecId::kLastAudio) return {};
  return kTable[id - 1];
}

VideoCodecInfo VideoCodecForId(int id) {
  using K = VideoCodecKind;
  // Columns follow the struct's field order, so reordering either one changes meanings silently.
  static const VideoCodecInfo kTable[] = {
      {K::DifferenceWave, 0, 0, 0, 1}, {K::DifferenceObmc, 1, 0, 0, 1}, {K::Mpeg4, 0, 0, 0, 0},
      {K::DifferenceWave, 0, 1, 0, 1}, {K::DifferenceObmc, 1, 1, 0, 1}, {K::DifferenceWave, 0, 1, 1, 1},
      {K::DifferenceWave, 0, 1, 0, 0}, {K::DifferenceObmc, 1, 1, 0, 0}, {K::Wavelet, 0, 0, 0, 0},
  };
  if (id < 1 || id > CodecId::kLastVideo) return {};
  return kTable[id - 1];
}

}  // namespace Codecs
