// LPC speech frames (audio types 1, 3 and 4: the B codec; 5: the A codec) as the player receives
// them, decoded by the decoder the player makes for the type. Options bits 0-1 choose the type
// (1, 3, 4 or 5), bit 7 the video-mail decoding of a fixed count of frames per call.
#include "codecs/Choice/CodecChoice.h"
#include "tests/fuzz/AudioFuzz.h"

namespace {

constexpr int kTypes[] = {1, 3, 4, 5};
constexpr uint8_t kVideoMail = 0x80;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::DecodeAudioInput(data, size, [](uint8_t options) {
    return Codecs::MakeAudioDecoder(kTypes[options & 3], (options & kVideoMail) ? 1 : 0);
  });
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  // Each codec in both decodings, with blocks of a quarter second as the capture window sends.
  for (const auto& [type, options] :
       {std::pair{1, 0}, std::pair{5, 3}, std::pair{1, 0x80}, std::pair{5, 0x83}}) {
    const auto encoder = Codecs::MakeAudioEncoder(type);
    seeds.push_back(AudioSeed(*encoder, static_cast<uint8_t>(options), 6, 4000));
  }
  return seeds;
}
