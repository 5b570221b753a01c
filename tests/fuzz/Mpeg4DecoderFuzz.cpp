// MPEG-4 frames (video type 3) as the player receives them, through the wrapper over the system's
// MPEG-4 library. The options byte is not used.
#include "codecs/Choice/CodecChoice.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/testing/Mpeg4Streams.h"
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
  // Sizes of the capture presets, the ends of the size range, and pictures 2 to 6 pixels wide,
  // which the library once decoded and coded past the picture's end.
  for (const auto& [width, height] : {std::pair{176, 144}, std::pair{64, 48}, std::pair{4096, 8},
                                      std::pair{8, 4096}, std::pair{2, 64}, std::pair{2, 2},
                                      std::pair{4, 16}, std::pair{6, 16}}) {
    const auto encoder = Codecs::MakeVideoEncoder(3, width, height, 10.0f, 64000, 1);
    seeds.push_back(VideoSeed(*encoder, 0, 4));
  }
  // Odd sizes, which the encoder refuses: an 8 x 8 stream announcing them.
  for (const auto& size : {std::pair{3, 3}, std::pair{1, 1}, std::pair{7, 5}}) {
    const auto encoder = Codecs::MakeVideoEncoder(3, 8, 8, 10.0f, 64000, 1);
    const std::string seed = VideoSeed(*encoder, 0, 4, [&size](std::string& frame) {
      Codecs::Testing::AnnounceMpeg4Size(frame, size.first, size.second);
    });
    seeds.push_back(WithAnnouncedSize(seed, size.first, size.second));
  }
  return seeds;
}
