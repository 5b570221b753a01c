// The wavelet video decoder gives pictures upright with their colours, and fails only without
// arguments or a usable size.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/Video/Wavelet/ZPREncoder.h"
#include "codecs/Video/Wrappers/WaveletVideoDecoder.h"

namespace Codecs {
namespace {

// Top half one colour, bottom half another, rows first row first as the capture side gives them.
std::vector<uint8_t> TwoColourPicture(int w, int h, const uint8_t top[3], const uint8_t bottom[3]) {
  std::vector<uint8_t> p(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k) p[(size_t(y) * w + x) * 3 + k] = (y < h / 2 ? top : bottom)[k];
  return p;
}

// The wavelet decoder writes the bottom row first (its top-down flag is 0) and gives each byte
// the role the encoder's byte had.
TEST(CWaveletVideoDecoder, PicturesComeOutUprightWithTheirColours) {
  const int w = 32, h = 24;
  const uint8_t top[3] = {220, 40, 30}, bottom[3] = {20, 60, 210};
  std::vector<uint8_t> picture = TwoColourPicture(w, h, top, bottom);
  CZPREncoder encoder(w, h, 10, 64000, 1);
  ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
  CWaveletVideoDecoder decoder(w, h, 1);
  EXPECT_EQ(decoder.IsTopDown(), 0);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  ASSERT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 1), 1);
  auto near = [](const uint8_t* px, const uint8_t want[3]) {
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(px[k]) - int(want[k])) > 12) return false;
    return true;
  };
  const size_t firstRow = 2 * size_t(w) * 3 + 3 * 5, lastRow = size_t(h - 3) * w * 3 + 3 * 5;
  EXPECT_TRUE(near(&out[firstRow], bottom));
  EXPECT_TRUE(near(&out[lastRow], top));
}

TEST(CWaveletVideoDecoder, FailsOnlyWithoutArgumentsOrUsableSize) {
  const int w = 16, h = 16;
  std::vector<uint8_t> picture(size_t(w) * h * 3, 100), out(size_t(w) * h * 4);
  CZPREncoder encoder(w, h, 10, 64000, 1);
  ASSERT_EQ(encoder.Encode(picture.data(), 0), 1);
  CWaveletVideoDecoder decoder(w, h, 1);
  EXPECT_EQ(decoder.Decode(nullptr, out.data(), 40, 0, 1), 0);
  EXPECT_EQ(decoder.Decode(encoder.GetOutput(), nullptr, encoder.GetOutputLength(), 0, 1), 0);
  EXPECT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), -8, 0, 1), 0);
  EXPECT_EQ(decoder.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 77, 1), 1);
  CWaveletVideoDecoder odd(w + 1, h, 1);
  EXPECT_EQ(odd.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 1), 0);
  CWaveletVideoDecoder negativeHeight(w, -h, 1);
  EXPECT_EQ(negativeHeight.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 1), 1);
  // A delta frame first: black and success.
  CWaveletVideoDecoder fresh(w, h, 1);
  std::fill(out.begin(), out.end(), 9);
  EXPECT_EQ(fresh.Decode(encoder.GetOutput(), out.data(), encoder.GetOutputLength(), 0, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + w * h * 3), std::vector<uint8_t>(w * h * 3, 0));
}

}  // namespace
}  // namespace Codecs
