// The plane helpers measure picture differences, decide the scene change and copy coded rows in
// and out of padded planes.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/Video/DiffCore/ColourConversion.h"
#include "codecs/Video/DiffCore/PlaneCopy.h"
#include "codecs/Video/DiffCore/SceneChange.h"

namespace Codecs {
namespace {

// The tests run the plane helpers on small made-up buffers whose results can be worked out by
// hand, and share no state. Targets are prefilled with markers such as 7 or 0xEE, so a byte left
// alone can be told from one written. In the copy tests the caller's rows are wider than the coded
// rows and may be padded, so source and target must each advance by their own stride.
TEST(MeasureDifference, MeanAndRms) {
  // The squares sum to 65025 * 76800 = 4,993,920,000, which no longer fits 32 bits, so this case
  // also needs a wider sum.
  std::vector<uint8_t> a(320 * 240, 0), b(320 * 240, 255);
  LumaDifference d = MeasureDifference(a.data(), b.data(), 320 * 240);
  EXPECT_EQ(d.mean, 255u);
  EXPECT_EQ(d.rms, 255u);
  const uint8_t x[3] = {10, 10, 10}, y[3] = {10, 13, 6};  // differences 0, 3, 4
  d = MeasureDifference(x, y, 3);
  EXPECT_EQ(d.mean, 2u);  // 7 / 3
  EXPECT_EQ(d.rms, 2u);   // sqrt(25 / 3)
  // A count of zero must give a mean of 0 rather than divide by it.
  d = MeasureDifference(x, y, 0);
  EXPECT_EQ(d.mean, 0u);
}

TEST(IsSameScene, DecidesAndSwapsOnlyForSimilarPictures) {
  const uint32_t n = 64;
  std::vector<uint8_t> grey(n * 3, 100), brighter(n * 3, 110), white(n * 3, 255);
  // The uniform step from 100 to 110 passes with a fluctuation threshold of 1 but not 0, while the
  // identical picture passes with 0 because its mean is already below 5.
  struct Case {
    const char* name;
    const std::vector<uint8_t>* picture;
    SceneThresholds thresholds;
    bool same;
  } cases[] = {
      {"identical", &grey, {5, 0, 23}, true},
      {"small uniform change above mean threshold, no fluctuation", &brighter, {5, 1, 23}, true},
      {"small uniform change, zero fluctuation threshold", &brighter, {5, 0, 23}, false},
      {"large change beyond rms threshold", &white, {1000, 1000, 23}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> lumaA(n), lumaB(n, 7);
    RgbToLumaOffset(grey.data(), lumaA.data(), n);
    const std::vector<uint8_t> previous = lumaA;
    std::vector<uint8_t> current(n);
    RgbToLumaOffset(c.picture->data(), current.data(), n);
    EXPECT_EQ(IsSameScene(c.picture->data(), n, true, c.thresholds, lumaA, lumaB), c.same) << c.name;
    // A similar picture leaves its luma in lumaA and the old one in lumaB; otherwise lumaA stays
    // the reference and lumaB receives the new luma.
    EXPECT_EQ(lumaA, c.same ? current : previous) << c.name;
    EXPECT_EQ(lumaB, c.same ? previous : current) << c.name;
  }
  std::vector<uint8_t> small(n - 1), other(n);
  EXPECT_FALSE(IsSameScene(grey.data(), n, false, {}, small, other));
}

TEST(CopyOut, WritesCodedRowsIntoPaddedCallerRows) {
  const uint32_t codedW = 320, codedH = 4, callerW = 322, callerH = 5;
  std::vector<uint8_t> decoded(codedW * codedH * 3);
  for (size_t i = 0; i < decoded.size(); ++i) decoded[i] = uint8_t(i % 251);
  const uint32_t stride = CallerRowStride(callerW, kPackedPixelFormat);
  // 322 * 3 = 966 bytes, padded to the next multiple of four.
  ASSERT_EQ(stride, 968u);
  std::vector<uint8_t> out(stride * callerH, 0xEE);
  // The result counts pixels without row padding: 322 * 5 * 3 = 4830, although the buffer holds
  // 4840 bytes.
  EXPECT_EQ(
      CopyOut(decoded.data(), codedW, codedH, kPackedPixelFormat, out.data(), out.size(), callerW, callerH),
      callerW * callerH * 3);
  for (uint32_t y = 0; y < callerH; ++y)
    for (uint32_t x = 0; x < stride; ++x) {
      const uint8_t expected = (y < codedH && x < codedW * 3) ? decoded[y * codedW * 3 + x] : 0xEE;
      ASSERT_EQ(out[y * stride + x], expected) << y << "," << x;
    }
}

TEST(CopyOut, RefusesWhatDoesNotFit) {
  std::vector<uint8_t> decoded(8 * 4 * 3, 1), out(8 * 4 * 3, 0);
  EXPECT_EQ(CopyOut(decoded.data(), 8, 4, kPackedPixelFormat, out.data(), out.size() - 1, 8, 4), 0u);
  EXPECT_EQ(CopyOut(decoded.data(), 8, 4, kPackedPixelFormat, out.data(), out.size(), 7, 4), 0u);
  EXPECT_EQ(CopyOut(decoded.data(), 8, 4, 5, out.data(), out.size(), 8, 4), 0u);
  // A refused copy must not have written part of its rows.
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
  // Twelve-bit rows: width + width / 2 bytes, unpadded.
  EXPECT_EQ(CopyOut(decoded.data(), 8, 4, kTwelveBitFormat, out.data(), 60, 10, 4), 10u * 4 * 3 / 2);
  // Caller rows take 15 bytes and coded rows 12, so byte 15 starts the second row and bytes 12 to
  // 14 stay untouched.
  EXPECT_EQ(out[15], 1);
  EXPECT_EQ(out[12], 0);
}

TEST(CropToCodedSize, TakesTheTopLeftCodedPart) {
  const uint32_t callerW = 322, callerH = 3, codedW = 320, codedH = 2;
  const uint32_t stride = 968;
  std::vector<uint8_t> picture(stride * callerH);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7);
  std::vector<uint8_t> crop(codedW * codedH * 3);
  ASSERT_TRUE(CropToCodedSize(picture.data(), picture.size(), callerW, callerH, codedW, codedH, crop.data()));
  // Coded row 1 starts at 960 in the crop but at 968 in the picture; the pattern holds 64 at 960
  // and 120 at 968, so a missed stride shows.
  EXPECT_EQ(crop[codedW * 3], picture[stride]);
  EXPECT_EQ(crop.back(), picture[stride + codedW * 3 - 1]);
  // The last byte needed is at 968 + 960 - 1, so a length of 1927 is one short even though the
  // third caller row is never used.
  EXPECT_FALSE(CropToCodedSize(picture.data(), stride + codedW * 3 - 1, callerW, callerH, codedW, codedH,
                               crop.data()));
}

}  // namespace
}  // namespace Codecs
