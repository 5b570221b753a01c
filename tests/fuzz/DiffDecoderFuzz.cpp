// Difference-codec frames (video types 1, 2 and 4 to 8, and the block-copy mode) as the player
// receives them. Options bits 0-1: the mode (0 WAVE, 1 OBMC, 2 block copy; 3 counts as 2),
// bit 2: the precision flag; both must match the encoder's, as the stream's video type makes them.
#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "codecs/Video/Wrappers/DiffVideoEncoder.h"
#include "tests/fuzz/VideoFuzz.h"

namespace {

int ModeOf(uint8_t options) { return (options & 3) == 3 ? 2 : options & 3; }
int PrecisionOf(uint8_t options) { return (options >> 2) & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::DecodeVideoInput(data, size, [](uint8_t options, int width, int height) {
    return std::make_unique<Codecs::CDiffVideoDecoder>(width, height, ModeOf(options), PrecisionOf(options));
  });
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Every mode with both precisions, at a size of the capture presets, at an odd one and long and
  // narrow; the key-rate and scene flags as the video types set them.
  Seeds seeds;
  const struct {
    int width, height, mode, precision, keyRate, scene;
  } streams[] = {{160, 120, 0, 0, 0, 1},
                 {160, 120, 1, 1, 0, 1},
                 {88, 72, 2, 1, 0, 0},
                 {48, 36, 0, 1, 1, 1},
                 {50, 30, 1, 0, 0, 0},
                 {2048, 16, 0, 0, 0, 1},
                 {16, 2048, 1, 1, 0, 1}};
  for (const auto& s : streams) {
    Codecs::CDiffVideoEncoder encoder(s.width, s.height, 10.0f, 96000, s.mode, s.precision, s.keyRate,
                                      static_cast<uint8_t>(s.scene));
    seeds.push_back(VideoSeed(encoder, static_cast<uint8_t>(s.mode | s.precision << 2), 4));
  }
  return seeds;
}
