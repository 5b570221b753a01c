// Pictures as a capturer hands them to the MPEG-4 encoder (video type 3), at any size and rate.
// The library writes its frames without looking at the length it is given: each frame must fit
// the output's capacity, and the stream must decode as the player decodes it.
// Input: width (2) and height (2), big-endian, each modulo 4097; the bit rate (4, big-endian); then
// the pictures as records, each repeated over a picture's width x height x 3 bytes.
#include <string>
#include <vector>

#include "codecs/Video/Wrappers/Mpeg4VideoDecoder.h"
#include "codecs/Video/Wrappers/Mpeg4VideoEncoder.h"
#include "tests/fuzz/VideoFuzz.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

namespace {

constexpr int kSizeModulus = 4096 + 1;
// As for the decoders: larger pictures spend the run's time coding rather than on new inputs.
constexpr int kMostPixels = 256 * 192;
constexpr int kMaxPictures = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const int width = input.Be16() % kSizeModulus;
  const int height = input.Be16() % kSizeModulus;
  const int bitRate = static_cast<int>(input.Be32() & 0x7FFFFFFF);
  if (width * height > kMostPixels) return 0;
  Codecs::CMpeg4VideoEncoder encoder(width, height, 10.0f, bitRate);
  if (!encoder.IsCreated()) return 0;
  // What the player receives: the coded frames, decoded with the harnesses' checks.
  Testing::SeedWriter stream;
  stream.Byte(0).Be16(static_cast<uint16_t>(width)).Be16(static_cast<uint16_t>(height));
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3);
  for (int i = 0; i < kMaxPictures && !input.Empty(); ++i) {
    const std::string_view record = input.Record();
    if (record.empty()) continue;
    for (size_t b = 0; b < picture.size(); ++b) picture[b] = static_cast<uint8_t>(record[b % record.size()]);
    FUZZ_CHECK(encoder.Encode(picture.data(), 0));
    FUZZ_CHECK(encoder.GetOutputLength() > 0 && encoder.GetOutputLength() <= encoder.GetOutputCapacity());
    stream.Record(std::string(1, encoder.IsKeyFrame() ? '\1' : '\0') +
                  std::string(reinterpret_cast<const char*>(encoder.GetOutput()),
                              static_cast<size_t>(encoder.GetOutputLength())));
  }
  const std::string& coded = stream.Text();
  Testing::DecodeVideoInput(reinterpret_cast<const uint8_t*>(coded.data()), coded.size(),
                            [](uint8_t, int w, int h) -> std::unique_ptr<Codecs::CVideoDecoder> {
                              auto decoder = std::make_unique<Codecs::CMpeg4VideoDecoder>(w, h);
                              FUZZ_CHECK(decoder->IsCreated());
                              return decoder;
                            },
                            Testing::PictureCheck::kEveryByteWritten);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  // The synthetic camera at a preset size and the capture control's lowest and highest rates, and
  // narrow pictures, which the library codes as whole blocks of 16 x 16 pixels.
  for (const auto& [width, height, bitRate] : {std::tuple{160, 120, 32000}, std::tuple{160, 120, 3000000},
                                               std::tuple{64, 2, 3000000}, std::tuple{4, 16, 3000000}}) {
    const Transport::Testing::SyntheticPictureSource camera(width, height);
    SeedWriter seed;
    seed.Be16(static_cast<uint16_t>(width)).Be16(static_cast<uint16_t>(height)).Be32(static_cast<uint32_t>(bitRate));
    for (int i = 0; i < 4; ++i) seed.Record(AsString(camera.Picture(static_cast<uint32_t>(i))));
    seeds.push_back(seed.Text());
  }
  return seeds;
}
