// MPEG-4 frames (video type 3) as the player receives them, through the wrapper over the system's
// MPEG-4 library. The options byte is not used.
#include <vector>

#include "codecs/Choice/CodecChoice.h"
#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/testing/Mpeg4Streams.h"
#include "tests/fuzz/VideoFuzz.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::DecodeVideoInput(
      data, size, [](uint8_t, int width, int height) -> std::unique_ptr<Codecs::CVideoDecoder> {
        // As the player makes it: the picture is as high as the stream's format says, either sign.
        auto decoder = std::make_unique<Codecs::CMpeg4VideoDecoder>(width, height < 0 ? -height : height);
        if (!decoder->IsCreated()) return nullptr;
        return decoder;
      },
      Testing::PictureCheck::kEveryByteWritten);
  return 0;
}

namespace {

constexpr int kSeedFrames = 4;

// A stream the encoder makes at codedWidth x codedHeight, its header rewritten to announce
// width x height (as many blocks across and down): sizes the encoder refuses.
std::string AnnouncingSeed(int width, int height, int codedWidth, int codedHeight) {
  const auto encoder = Codecs::MakeVideoEncoder(3, codedWidth, codedHeight, 10.0f, 64000, 1);
  const std::string seed = Testing::VideoSeed(*encoder, 0, kSeedFrames, [&](std::string& frame) {
    Codecs::Testing::AnnounceMpeg4Size(frame, width, height, codedWidth, codedHeight);
  });
  return Testing::WithAnnouncedSize(seed, width, height);
}

// An interlaced stream of the synthetic camera's pictures, which the encoder never makes.
std::string InterlacedSeed(int width, int height) {
  const Transport::Testing::SyntheticPictureSource camera(width, height);
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < kSeedFrames; ++i) pictures.push_back(camera.Picture(static_cast<uint32_t>(i)));
  Testing::SeedWriter seed;
  seed.Byte(0).Be16(static_cast<uint16_t>(width)).Be16(static_cast<uint16_t>(height));
  bool first = true;
  for (const std::string& frame : Codecs::Testing::InterlacedMpeg4Frames(width, height, pictures)) {
    seed.Record(std::string(1, first ? '\1' : '\0') + frame);
    first = false;
  }
  return seed.Text();
}

}  // namespace

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  // Sizes of the capture presets, the ends of the size range, and pictures 4 and 6 pixels wide,
  // which the library once coded past the picture's end.
  for (const auto& [width, height] : {std::pair{176, 144}, std::pair{64, 48}, std::pair{4096, 8},
                                      std::pair{8, 4096}, std::pair{4, 16}, std::pair{6, 16}}) {
    const auto encoder = Codecs::MakeVideoEncoder(3, width, height, 10.0f, 64000, 1);
    seeds.push_back(VideoSeed(*encoder, 0, kSeedFrames));
  }
  // Sizes the encoder refuses: pictures 1 and 2 pixels wide, whose rows the library steps past any
  // buffer; odd sizes, whose last row or column the library never writes.
  for (const auto& [width, height, codedWidth, codedHeight] :
       {std::tuple{2, 64, 8, 64}, std::tuple{2, 2, 8, 8}, std::tuple{3, 3, 8, 8}, std::tuple{1, 1, 8, 8},
        std::tuple{7, 5, 8, 8}, std::tuple{8, 5, 8, 8}, std::tuple{160, 119, 160, 120}, std::tuple{33, 16, 34, 16}})
    seeds.push_back(AnnouncingSeed(width, height, codedWidth, codedHeight));
  // Interlaced pictures, converted four rows at a time: heights of 2 mod 4 leave two rows out.
  for (const auto& [width, height] : {std::pair{8, 6}, std::pair{16, 10}, std::pair{34, 6}})
    seeds.push_back(InterlacedSeed(width, height));
  return seeds;
}
