// MPEG-4 frames (video type 3) as the player receives them, through the wrapper over the system's
// MPEG-4 library. The options byte is not used.
#include "codecs/Choice/CodecChoice.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "tests/fuzz/VideoFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::DecodeVideoInput(
      data, size, [](uint8_t, int width, int height) -> std::unique_ptr<Codecs::CVideoDecoder> {
        // As the player makes it: the picture is as high as the stream's format says, either sign.
        auto decoder = std::make_unique<Codecs::CMpeg4VideoDecoder>(width, height < 0 ? -height : height);
        if (!decoder->IsCreated()) return nullptr;
        return decoder;
      });
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  for (const auto& [width, height] : {std::pair{176, 144}, std::pair{64, 48}}) {
    const auto encoder = Codecs::MakeVideoEncoder(3, width, height, 10.0f, 64000, 1);
    seeds.push_back(VideoSeed(*encoder, 0, 4));
  }
  return seeds;
}
