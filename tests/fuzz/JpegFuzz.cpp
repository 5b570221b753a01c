// JPEG pictures as the skins, logos and snapshots load them from a file or a URL: decoded from
// memory into 24-bit pictures. The input is the picture.
//
// Checks: a picture decoded fits the limits and its pixel bytes; decoding again into that
// picture succeeds and gives the same pixels.
#include <vector>

#include "relay/Utils/JpegDecoder.h"
#include "relay/Utils/tests/JpegFixtures.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace ZPRRelay::Testing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ZPRRelay::JpegMemory input{data, size};
  ZPRRelay::DibImage picture;
  const int result = ZPRRelay::DecodeJpegToDib(input, &picture);
  FUZZ_CHECK(result == 0 || result == -1 || result == -2);
  if (result != 0) {
    FUZZ_CHECK(picture.Empty());
    return 0;
  }
  FUZZ_CHECK(picture.Width() > 0 && picture.Width() <= ZPRRelay::kMaxJpegSide);
  FUZZ_CHECK(picture.Height() > 0 && picture.Height() <= ZPRRelay::kMaxJpegSide);
  FUZZ_CHECK(picture.Size() == platform::Dib24::ImageBytes(picture.Width(), picture.Height()));
  const std::vector<uint8_t> first(picture.Bits(), picture.Bits() + picture.Size());
  FUZZ_CHECK(ZPRRelay::DecodeJpegToDib(input, &picture) == 0);
  FUZZ_CHECK(std::vector<uint8_t>(picture.Bits(), picture.Bits() + picture.Size()) == first);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Colour and grey pictures, one with the comment and APP12 markers the decoder skips.
  Seeds seeds;
  JpegFixture colour;
  colour.width = 24;
  colour.height = 17;
  colour.pixel = [](uint32_t x, uint32_t y) { return Rgb{uint8_t(x * 10), uint8_t(y * 15), uint8_t(x ^ y)}; };
  colour.markers = {{JPEG_COM, "made by the seed writer"}, {JPEG_APP0 + 12, "Ducky"}};
  seeds.push_back(AsString(MakeJpeg(colour)));
  JpegFixture grey = colour;
  grey.grey = true;
  grey.markers.clear();
  seeds.push_back(AsString(MakeJpeg(grey)));
  JpegFixture tiny;
  tiny.width = 1;
  tiny.height = 1;
  seeds.push_back(AsString(MakeJpeg(tiny)));
  return seeds;
}
