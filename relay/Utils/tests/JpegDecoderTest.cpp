// JPEG pictures become bottom-up blue-green-red rows padded to 4 bytes, whatever the picture
// carries (grey, comments, application markers, a cut-off end), and bad input is refused
// without touching the caller's picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "relay/Utils/JpegDecoder.h"
#include "relay/Utils/JpegEncoder.h"
#include "relay/Utils/tests/JpegFixtures.h"

using namespace ZPRRelay::Testing;

using namespace ZPRRelay;

namespace {

// Hands over the vector's address and length. A temporary vector works when decoding happens in
// the same full expression, as with MakeJpeg in the calls below.
JpegMemory Input(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

// Compares a stored pixel (blue, green, red) with a colour, allowing for JPEG's rounding.
void ExpectPixel(const uint8_t* bgr, Rgb colour, const std::string& where) {
  EXPECT_NEAR(bgr[0], colour.b, 8) << where;
  EXPECT_NEAR(bgr[1], colour.g, 8) << where;
  EXPECT_NEAR(bgr[2], colour.r, 8) << where;
}

TEST(DecodeJpegToDib, RowsAreBottomUpBgrPaddedToFourBytes) {
  JpegFixture fixture;
  // Three pixels take 9 bytes, which is not a multiple of 4, so each row needs padding up to 12.
  fixture.width = 3;
  fixture.height = 2;
  // Different colours in the two rows make the stored row order visible.
  fixture.pixel = [](uint32_t, uint32_t y) { return y == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; };
  const std::vector<uint8_t> jpeg = MakeJpeg(fixture);

  DibImage picture;
  ASSERT_EQ(DecodeJpegToDib(Input(jpeg), &picture), 0);
  ASSERT_EQ(picture.Width(), 3u);
  ASSERT_EQ(picture.Height(), 2u);
  ASSERT_EQ(picture.Size(), 24u);  // two rows of 9 pixel bytes and 3 zero bytes
  const uint8_t* stored = picture.Bits();
  for (int x = 0; x < 3; ++x) {
    ExpectPixel(stored + 3 * x, {0, 0, 255}, "bottom row first");  // the picture's blue row
    // The second stored row starts at byte 12, the padded row length, not at 9.
    ExpectPixel(stored + 12 + 3 * x, {255, 0, 0}, "top row last");
  }
  // Pixels end at byte 9 in the first row and at 12 + 9 = 21 in the second; the three bytes after
  // each must be zero.
  for (int pad : {9, 10, 11, 21, 22, 23}) EXPECT_EQ(stored[pad], 0) << pad;
}

TEST(DecodeJpegToDib, GreyAndMarkedPicturesDecode) {
  JpegFixture grey;
  grey.width = 5;
  grey.height = 4;
  grey.grey = true;
  // A grey fixture takes its single sample from the red field, so 128 here comes back as 128 in
  // all three channels.
  grey.pixel = [](uint32_t, uint32_t) { return Rgb{128, 0, 0}; };

  JpegFixture marked;
  marked.width = 4;
  marked.height = 4;
  marked.pixel = [](uint32_t, uint32_t) { return Rgb{10, 200, 30}; };
  // The decoder has to pass over these segments by their stated length: the 300 bytes of 0xFF must
  // not be taken for markers, and empty segments must not upset it.
  marked.markers = {{JPEG_COM, "a comment"},
                    {JPEG_APP0 + 12, std::string(300, '\xFF')},  // marker-like bytes inside
                    {JPEG_APP0 + 12, ""},
                    {JPEG_COM, ""}};

  const struct {
    const char* name;
    JpegFixture fixture;
    Rgb colour;
  } cases[] = {{"grey", grey, {128, 128, 128}}, {"markers", marked, {10, 200, 30}}};
  for (const auto& c : cases) {
    DibImage picture;
    ASSERT_EQ(DecodeJpegToDib(Input(MakeJpeg(c.fixture)), &picture), 0) << c.name;
    ASSERT_EQ(picture.Width(), c.fixture.width) << c.name;
    for (uint32_t y = 0; y < c.fixture.height; ++y)
      for (uint32_t x = 0; x < c.fixture.width; ++x)
        ExpectPixel(picture.TopDownRow(y) + 3 * x, c.colour, c.name);
  }
}

TEST(DecodeJpegToDib, CutOffPictureDecodesAtFullSize) {
  JpegFixture fixture;
  fixture.width = 64;
  fixture.height = 64;
  fixture.pixel = [](uint32_t x, uint32_t y) {
    // The largest coordinate is 63 and 63 * 4 = 252, so the gradient stays within a byte.
    return Rgb{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 99};
  };
  std::vector<uint8_t> jpeg = MakeJpeg(fixture);
  // Dropping the second half removes the end marker and part of the pixel data, while the header
  // with the full size stays.
  jpeg.resize(jpeg.size() / 2);
  DibImage picture;
  ASSERT_EQ(DecodeJpegToDib(Input(jpeg), &picture), 0);
  EXPECT_EQ(picture.Width(), 64u);
  EXPECT_EQ(picture.Height(), 64u);
  // Picture data runs from the top down, so the first pixel lies in the half that was kept. Rows
  // further down are not compared, since their data may be gone.
  ExpectPixel(picture.TopDownRow(0), {0, 0, 99}, "the part that arrived");
}

TEST(DecodeJpegToDib, BadInputIsRefused) {
  JpegFixture small;
  small.width = small.height = 4;
  const std::vector<uint8_t> good = MakeJpeg(small);

  // A valid picture whose frame header claims 9000 x 9000 pixels.
  std::vector<uint8_t> huge = good;
  // 0xFF 0xC0 marks a baseline frame header. After the marker come two length bytes and one
  // precision byte, so the height sits at i + 5 and the width at i + 7, both high byte first. The
  // bound i + 8 keeps the writes inside the vector.
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      // 9000 is 35 * 256 + 40, so the high bytes become 35 and the low bytes 40.
      huge[i + 5] = huge[i + 7] = 9000 >> 8;
      huge[i + 6] = huge[i + 8] = 9000 & 0xFF;
      break;
    }
  JpegFixture cmyk = small;
  // MakeJpeg looks at grey first, so cmyk takes effect only because grey stays false in the copy.
  cmyk.cmyk = true;
  const std::string text = "this is no picture";
  const std::vector<uint8_t> notJpeg(text.begin(), text.end());
  // Two bytes hold just the start-of-image marker, with no frame after it.
  const std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 2);

  // Data that cannot be decoded as a supported picture gives -1; a picture over the size limit
  // gives -2, as do the null arguments tested after the loop.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  } cases[] = {
      {"not a JPEG", notJpeg, -1},
      {"start marker only", headerOnly, -1},
      {"four components", MakeJpeg(cmyk), -1},
      {"above the size limit", huge, -2},
  };
  for (const auto& c : cases) {
    DibImage picture;
    EXPECT_EQ(DecodeJpegToDib(Input(c.bytes), &picture), c.result) << c.name;
    // A refused input must leave the empty picture empty, without a half-made allocation.
    EXPECT_TRUE(picture.Empty()) << c.name;
  }
  DibImage picture;
  EXPECT_EQ(DecodeJpegToDib(JpegMemory{nullptr, 0}, &picture), -2);
  EXPECT_EQ(DecodeJpegToDib(Input(good), nullptr), -2);
}

TEST(DecodeJpegToDib, ExistingPictureMustMatchTheJpeg) {
  JpegFixture fixture;
  fixture.width = 4;
  fixture.height = 2;
  fixture.pixel = [](uint32_t, uint32_t) { return Rgb{0, 255, 0}; };
  const std::vector<uint8_t> jpeg = MakeJpeg(fixture);

  DibImage wrong;
  // One row more than the JPEG has: the mismatch is refused and the picture keeps its own height
  // of 3.
  ASSERT_TRUE(wrong.Create(4, 3));
  EXPECT_EQ(DecodeJpegToDib(Input(jpeg), &wrong), -1);
  EXPECT_EQ(wrong.Height(), 3u);
  EXPECT_EQ(wrong.Bits()[0], 0);

  DibImage matching;
  ASSERT_TRUE(matching.Create(4, 2));
  // Remembering the address shows afterwards whether the decoder reused the caller's memory or
  // replaced it.
  const uint8_t* bits = matching.Bits();
  ASSERT_EQ(DecodeJpegToDib(Input(jpeg), &matching), 0);
  EXPECT_EQ(matching.Bits(), bits);  // filled in place
  ExpectPixel(matching.Bits(), {0, 255, 0}, "filled");
}

// What the encoder writes decodes to the same picture, the right way up and in its colours.
TEST(EncodeDibToJpeg, RoundTripsThroughTheDecoder) {
  platform::Dib24 picture;
  ASSERT_TRUE(picture.Create(5, 4));
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 5; ++x) {
      uint8_t* p = picture.TopDownRow(y) + 3 * x;
      // Bytes are stored blue, green, red, so index 2 is red and index 1 is green.
      p[2] = y < 2 ? 250 : 0;  // red on top, green below
      p[1] = y < 2 ? 0 : 250;
    }
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(EncodeDibToJpeg(picture, 95, &jpeg), 0);
  DibImage decoded;
  ASSERT_EQ(DecodeJpegToDib(Input(jpeg), &decoded), 0);
  ASSERT_EQ(decoded.Width(), 5u);
  ASSERT_EQ(decoded.Height(), 4u);
  ExpectPixel(decoded.TopDownRow(0), {250, 0, 0}, "top");
  // 12 is 3 * 4, the offset of the last of the five pixels in a row.
  ExpectPixel(decoded.TopDownRow(3) + 12, {0, 250, 0}, "bottom right");
  // A picture without pixels cannot be encoded and gives -1.
  EXPECT_EQ(EncodeDibToJpeg(platform::Dib24(), 95, &jpeg), -1);
}

}  // namespace
