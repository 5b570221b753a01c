// Wavelet frames (video type 9) as the player receives them from a capture side or a modem
// camera station. Options bit 0 selects the station's least-significant-byte-first words.
#include <algorithm>

#include "codecs/Choice/CodecChoice.h"
#include "codecs/Video/Wrappers/WaveletVideoDecoder.h"
#include "tests/fuzz/VideoFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::DecodeVideoInput(data, size, [](uint8_t options, int width, int height) {
    // The capture side's words are most significant byte first: the word-swap flag.
    return std::make_unique<Codecs::CWaveletVideoDecoder>(width, height, (options & 1) ? 0 : 1);
  });
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  // Sizes of the capture presets, and the smallest and the ends of the size range.
  const struct { int width, height, colour; } sizes[] = {{160, 120, 1}, {64, 48, 0}, {32, 16, 1},
                                                         {2, 2, 1},     {4096, 8, 1}, {8, 4096, 0}};
  for (const auto& s : sizes) {
    const auto encoder = Codecs::MakeVideoEncoder(9, s.width, s.height, 10.0f, 64000, s.colour);
    seeds.push_back(VideoSeed(*encoder, 0, 4));
  }
  // A camera station's grey 128 x 128 frames, their words least significant byte first.
  const auto station = Codecs::MakeVideoEncoder(9, 128, 128, 10.0f, 20000, 0);
  seeds.push_back(VideoSeed(*station, 1, 3, [](std::string& frame) {
    for (size_t at = 4; at + 4 <= frame.size(); at += 4)
      std::reverse(frame.begin() + at, frame.begin() + at + 4);
  }));
  return seeds;
}
