// The colour conversions map white to full luma and no colour, round trip within rounding, clamp,
// and pack 5-6-5 as the wire wants, and the vector form matches the plain one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "codecs/Common/ProcessorFeatures.h"
#include "codecs/Video/DiffCore/ColourConversion.h"

namespace Codecs {
namespace {

std::vector<uint8_t> ColourCube(int step) {
  std::vector<uint8_t> px;
  for (int a = 0; a < 256; a += step)
    for (int b = 0; b < 256; b += step)
      for (int c = 0; c < 256; c += step) px.insert(px.end(), {uint8_t(a), uint8_t(b), uint8_t(c)});
  for (int v : {0, 255}) px.insert(px.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v)});
  return px;
}

int MaxError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(ColourConversion, WhiteMapsToFullLumaAndNoColour) {
  const uint8_t white[3] = {255, 255, 255};
  int16_t planes[3];
  RgbToYCbCr(white, planes, 1);
  EXPECT_EQ(planes[0], 255);
  EXPECT_EQ(planes[1], 0);
  EXPECT_EQ(planes[2], 0);
  RgbToYCbCrOffset(white, planes, 1);
  EXPECT_EQ(planes[0], 255 + 64);
  EXPECT_EQ(planes[1], 32);
  EXPECT_EQ(planes[2], 32);
  const int16_t back[3] = {255, 0, 0};
  uint8_t px[3];
  YCbCrToRgb(back, px, 1);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
}

TEST(ColourConversion, BothFormsRoundTripWithinRounding) {
  const std::vector<uint8_t> px = ColourCube(17);
  const uint32_t n = static_cast<uint32_t>(px.size() / 3);
  std::vector<int16_t> planes(px.size());
  std::vector<uint8_t> back(px.size());
  RgbToYCbCr(px.data(), planes.data(), n);
  YCbCrToRgb(planes.data(), back.data(), n);
  EXPECT_LE(MaxError(px, back), 3);
  RgbToYCbCrOffset(px.data(), planes.data(), n);
  YCbCrOffsetToRgb(planes.data(), back.data(), n);
  EXPECT_LE(MaxError(px, back), 3);
}

TEST(ColourConversion, InverseClampsOutOfRangeSamples) {
  const int16_t planes[6] = {-300, 0, 0, 32000, 20000, -30000};
  uint8_t px[6];
  YCbCrToRgb(planes, px, 2);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 0);  // 32000 + (22970 * -30000 >> 14) is negative
  EXPECT_EQ(px[5], 255);
}

// The decoders convert three separate component rows, sixteen pixels at a time with vector
// arithmetic and the rest one by one; every form must give the bytes of the per-pixel formulas
// for any samples (full 16-bit range, where the products, the offset form's wrap and the clamps
// all matter) and any row length around the vector width.
TEST(ColourConversion, SeparateRowsConvertAsInterleavedPlanes) {
  std::mt19937 rng(3);
  struct Form {
    void (*interleaved)(const int16_t*, uint8_t*, uint32_t);
    void (*separate)(const int16_t*, const int16_t*, const int16_t*, uint8_t*, uint32_t);
    uint32_t bytes;
  } forms[] = {{YCbCrToRgb, SeparateYCbCrToRgb, 3},
               {YCbCrOffsetToRgb, SeparateYCbCrOffsetToRgb, 3},
               {YCbCrToRgb565, SeparateYCbCrToRgb565, 2},
               {YCbCrOffsetToRgb565, SeparateYCbCrOffsetToRgb565, 2}};
  for (uint32_t n : {1u, 15u, 16u, 17u, 40u, 320u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<int16_t> planes(3 * n);
      // Half the rounds stay near the picture range, where the clamps decide less often.
      for (int16_t& v : planes) v = int16_t(round % 2 ? rng() : int(rng() % 700) - 200);
      std::vector<int16_t> luma(n), cb(n), cr(n);
      for (uint32_t i = 0; i < n; ++i) {
        luma[i] = planes[3 * i];
        cb[i] = planes[3 * i + 1];
        cr[i] = planes[3 * i + 2];
      }
      for (const Form& f : forms) {
        // One byte more than the row, which the conversion must leave alone.
        std::vector<uint8_t> expected(n * f.bytes + 1, 0xA5), got(n * f.bytes + 1, 0xA5);
        f.interleaved(planes.data(), expected.data(), n);
        f.separate(luma.data(), cb.data(), cr.data(), got.data(), n);
        ASSERT_EQ(got, expected) << "length " << n << " round " << round << " bytes " << f.bytes;
      }
    }
  }
}

TEST(ColourConversion, Packs565WithFirstByteInLowBits) {
  const int16_t planes[3] = {255, 0, 0};  // white
  uint8_t px[2];
  YCbCrToRgb565(planes, px, 1);
  EXPECT_EQ(px[0] | (px[1] << 8), 0xFFFF);
  const int16_t offsetBlack[3] = {64, 32, 32};
  YCbCrOffsetToRgb565(offsetBlack, px, 1);
  EXPECT_EQ(px[0] | (px[1] << 8), 0);
  // b0 = 255 only: its five high bits land in bits 0..4.
  const int16_t red[3] = {76, -43, 127};
  YCbCrToRgb565(red, px, 1);
  EXPECT_EQ((px[0] | (px[1] << 8)) & 0x1F, 0x1F);
}

TEST(ColourConversion, LumaOffsetSaturates) {
  struct Case {
    uint8_t grey, plain, offset;
  } cases[] = {{0, 0, 64}, {191, 190, 254}, {192, 191, 255}, {255, 254, 255}};
  for (const Case& c : cases) {
    const uint8_t px[3] = {c.grey, c.grey, c.grey};
    uint8_t luma = 0;
    RgbToLuma(px, &luma, 1);
    EXPECT_EQ(luma, c.plain) << int(c.grey);
    RgbToLumaOffset(px, &luma, 1);
    EXPECT_EQ(luma, c.offset) << int(c.grey);
  }
}

TEST(ColourConversion, VectorFormMatchesItsWeightsAndStaysWithinOneUnit) {
  std::vector<uint8_t> px = ColourCube(15);
  px.erase(px.end() - 3 * 2, px.end());  // a count that is not a multiple of four exercises the tail
  const uint32_t n = static_cast<uint32_t>(px.size() / 3);
  std::vector<int16_t> vec(px.size()), plain(px.size());
  RgbToYCbCrVector(px.data(), vec.data(), n);
  RgbToYCbCr(px.data(), plain.data(), n);
  for (uint32_t i = 0; i < n; ++i) {
    const int b0 = px[3 * i], b1 = px[3 * i + 1], b2 = px[3 * i + 2];
    ASSERT_EQ(vec[3 * i], (9797 * b0 + 19234 * b1 + 3735 * b2) >> 15) << i;
    ASSERT_EQ(vec[3 * i + 1], (-5527 * b0 - 10856 * b1 + 16384 * b2) >> 15) << i;
    ASSERT_EQ(vec[3 * i + 2], (16384 * b0 - 13719 * b1 - 2664 * b2) >> 15) << i;
    for (int k = 0; k < 3; ++k) ASSERT_LE(std::abs(vec[3 * i + k] - plain[3 * i + k]), 1) << i;
  }
}

TEST(ColourConversion, ProcessorSelectsTheForm) {
  const std::vector<uint8_t> px = ColourCube(51);
  const uint32_t n = static_cast<uint32_t>(px.size() / 3);
  std::vector<int16_t> chosen(px.size()), expected(px.size());
  ProcessorFeatures none;
  OverrideProcessorFeaturesForTesting(&none);
  RgbToYCbCrForProcessor(px.data(), chosen.data(), n);
  RgbToYCbCr(px.data(), expected.data(), n);
  EXPECT_EQ(chosen, expected);
  ProcessorFeatures mmx;
  mmx.mmxForm = true;
  OverrideProcessorFeaturesForTesting(&mmx);
  RgbToYCbCrForProcessor(px.data(), chosen.data(), n);
  RgbToYCbCrVector(px.data(), expected.data(), n);
  EXPECT_EQ(chosen, expected);
  OverrideProcessorFeaturesForTesting(nullptr);
}

}  // namespace
}  // namespace Codecs
