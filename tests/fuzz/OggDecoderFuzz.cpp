// Ogg Vorbis sound (audio types 6, 7 and 8) as the player receives it: each frame holds Ogg
// pages of one stream, decoded by the decoder the player makes for the type. Options bits 0-1
// choose the type (6, 7 or 8; 3 counts as 8).
#include "codecs/Choice/CodecChoice.h"
#include "tests/fuzz/AudioFuzz.h"

namespace {

int TypeOf(uint8_t options) { return 6 + ((options & 3) == 3 ? 2 : options & 3); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::DecodeAudioInput(data, size,
                         [](uint8_t options) { return Codecs::MakeAudioDecoder(TypeOf(options), 0); });
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  for (uint8_t options : {0, 1, 2}) {
    const auto encoder = Codecs::MakeAudioEncoder(TypeOf(options));
    seeds.push_back(AudioSeed(*encoder, options, 12, 4000));
  }
  return seeds;
}
