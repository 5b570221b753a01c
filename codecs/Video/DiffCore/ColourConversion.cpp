/*
 * Converts runs of pixels between three-byte or 5-6-5 form and Y, Cb, Cr samples in integer fixed
 * point. Towards planes, weighted sums scaled by 32768 are shifted down; back to pixels, the
 * colour differences are weighted at a scale of 16384, added to luma and clamped. Interleaved
 * planes and 5-6-5 output share one scalar loop, while separate rows to three-byte pixels use an
 * SSE2 path whose results must equal the scalar ones, since that form finishes each run. No state
 * is kept between calls, so a picture can be converted in pieces.
 */
#include "codecs/Video/DiffCore/ColourConversion.h"

#include <emmintrin.h>

#include "codecs/Common/PixelVectors.h"
#include "codecs/Common/ProcessorFeatures.h"

namespace Codecs {
namespace {

// The weights add up to 32768, so after the shift by 15 a grey pixel keeps its value: 255 in each
// byte gives exactly 255.
int32_t LumaSum(int32_t b0, int32_t b1, int32_t b2) { return 9798 * b0 + 19235 * b1 + 3735 * b2; }
// These weights, like those of RedSum, add up to zero, so greys give a colour difference of
// exactly 0. Changing one weight means adjusting another to keep that.
int32_t BlueSum(int32_t b0, int32_t b1, int32_t b2) { return 16384 * b2 - 10857 * b1 - 5527 * b0; }
int32_t RedSum(int32_t b0, int32_t b1, int32_t b2) { return 16384 * b0 - 13719 * b1 - 2665 * b2; }

uint8_t Clamp(int32_t x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }

struct Rgb {
  uint8_t b0, b1, b2;
};

// Each colour term is shifted before luma is added, and the shift rounds down, also for negative
// values. With y = 100, cb = -1 and cr = 0, the last byte is 100 + (-29032 >> 14) = 98. Green adds
// both products before its single shift; shifting them separately could give a different result.
Rgb PlainToRgb(int32_t y, int32_t cb, int32_t cr) {
  return Rgb{Clamp(y + ((22970 * cr) >> 14)), Clamp(y + ((-5638 * cb - 11700 * cr) >> 14)),
             Clamp(y + ((29032 * cb) >> 14))};
}

// Undoes the offsets and the doubled colour scale, then continues as the plain form. The cast
// wraps y - 64 to 16 bits, as the vector subtraction in SeparateToRgb does, so both paths agree
// even at the bottom of the int16 range.
Rgb OffsetToRgb(int32_t y, int32_t cb, int32_t cr) {
  return PlainToRgb(static_cast<int16_t>(y - 64), (cb - 32) >> 1, (cr - 32) >> 1);
}

void StoreRgb(const Rgb& p, uint8_t* out) {
  out[0] = p.b0;
  out[1] = p.b1;
  out[2] = p.b2;
}

// Drops the low bits without rounding. Bytes 255, 128, 0 become 31 | 32 << 5 = 0x041F, stored as
// 1F then 04 whatever the byte order of the processor.
void Store565(const Rgb& p, uint8_t* out) {
  const uint16_t v = static_cast<uint16_t>((p.b0 >> 3) | ((p.b1 >> 2) << 5) | ((p.b2 >> 3) << 11));
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}

// Samples `step` apart: 3 for interleaved planes, 1 for separate rows.
template <Rgb (*Convert)(int32_t, int32_t, int32_t), void (*Store)(const Rgb&, uint8_t*), int kBytes>
void PlanesToPixels(const int16_t* luma, const int16_t* cb, const int16_t* cr, size_t step, uint8_t* pixels,
                    uint32_t pixelCount) {
  for (uint32_t i = 0; i < pixelCount; ++i, pixels += kBytes) {
    const size_t at = i * step;
    Store(Convert(luma[at], cb[at], cr[at]), pixels);
  }
}

// One byte of eight pixels: luma (int16, four pixels in each half as 32-bit) plus the weighted
// colour differences shifted down by 14, saturated to 16 bits. Products and sums are exact in 32
// bits, and saturating first to 16 bits and then to 0..255 clamps as the scalar form does.
__m128i ByteTerm(__m128i lumaLow, __m128i lumaHigh, __m128i pairsLow, __m128i pairsHigh, __m128i weights) {
  // The multiply-add sums both products of a pixel before the shift, which keeps the rounding
  // equal to PlainToRgb.
  const __m128i low = _mm_add_epi32(lumaLow, _mm_srai_epi32(_mm_madd_epi16(pairsLow, weights), 14));
  const __m128i high = _mm_add_epi32(lumaHigh, _mm_srai_epi32(_mm_madd_epi16(pairsHigh, weights), 14));
  return _mm_packs_epi32(low, high);
}

// Separate rows to 3-byte pixels, sixteen at a time; the rest as the scalar form.
template <bool kOffset>
void SeparateToRgb(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                   uint32_t pixelCount) {
  // Weights stand in the order Cb, Cr, matching the interleave of u and v below; the two must
  // change together.
  const __m128i red = PairWeights(0, 22970);
  const __m128i green = PairWeights(-5638, -11700);
  const __m128i blue = PairWeights(29032, 0);
  uint32_t i = 0;
  for (; i + 16 <= pixelCount; i += 16, pixels += 48) {
    __m128i bytes[3][2];
    for (int half = 0; half < 2; ++half) {
      const uint32_t at = i + 8 * half;
      __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + at));
      __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + at));
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + at));
      if (kOffset) {
        // Y - 64 wraps in 16 bits; (C - 32) >> 1 equals (C >> 1) - 16 without overflow.
        y = _mm_sub_epi16(y, _mm_set1_epi16(64));
        u = _mm_sub_epi16(_mm_srai_epi16(u, 1), _mm_set1_epi16(16));
        v = _mm_sub_epi16(_mm_srai_epi16(v, 1), _mm_set1_epi16(16));
      }
      // Pairing each sample with itself puts it in the upper half of a 32-bit lane, and the
      // arithmetic shift then brings it down with its sign.
      const __m128i yLow = _mm_srai_epi32(_mm_unpacklo_epi16(y, y), 16);
      const __m128i yHigh = _mm_srai_epi32(_mm_unpackhi_epi16(y, y), 16);
      const __m128i pairsLow = _mm_unpacklo_epi16(u, v), pairsHigh = _mm_unpackhi_epi16(u, v);
      bytes[0][half] = ByteTerm(yLow, yHigh, pairsLow, pairsHigh, red);
      bytes[1][half] = ByteTerm(yLow, yHigh, pairsLow, pairsHigh, green);
      bytes[2][half] = ByteTerm(yLow, yHigh, pairsLow, pairsHigh, blue);
    }
    StoreSixteenPixels(_mm_packus_epi16(bytes[0][0], bytes[0][1]), _mm_packus_epi16(bytes[1][0], bytes[1][1]),
                       _mm_packus_epi16(bytes[2][0], bytes[2][1]), pixels);
  }
  // The pixel pointer has already moved past the vector rounds, while the sample rows are still
  // indexed from the start by i.
  for (; i < pixelCount; ++i, pixels += 3)
    StoreRgb(kOffset ? OffsetToRgb(luma[i], cb[i], cr[i]) : PlainToRgb(luma[i], cb[i], cr[i]), pixels);
}

// These weights add up to 32766, as in RgbToYCbCrVector, so every grey above 0 comes out one
// lower: 255 gives 254.
uint8_t LumaOf(const uint8_t* p) {
  return static_cast<uint8_t>((9797 * p[0] + 19234 * p[1] + 3735 * p[2]) >> 15);
}

}  // namespace

void RgbToYCbCr(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount) {
  for (uint32_t i = 0; i < pixelCount; ++i, pixels += 3, planes += 3) {
    const int32_t b0 = pixels[0], b1 = pixels[1], b2 = pixels[2];
    planes[0] = static_cast<int16_t>(LumaSum(b0, b1, b2) >> 15);
    // Negative sums round down too: a pixel of 255, 0, 0 gives -1409385 >> 15 = -44, not -43.
    planes[1] = static_cast<int16_t>(BlueSum(b0, b1, b2) >> 15);
    planes[2] = static_cast<int16_t>(RedSum(b0, b1, b2) >> 15);
  }
}

void RgbToYCbCrOffset(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount) {
  for (uint32_t i = 0; i < pixelCount; ++i, pixels += 3, planes += 3) {
    const int32_t b0 = pixels[0], b1 = pixels[1], b2 = pixels[2];
    planes[0] = static_cast<int16_t>((LumaSum(b0, b1, b2) >> 15) + 64);
    // Shifting by 14 instead of 15 keeps one more bit. A pixel of 0, 0, 255 gives 255 + 32 = 287,
    // and OffsetToRgb returns (287 - 32) >> 1 = 127, the same as the plain form.
    planes[1] = static_cast<int16_t>((BlueSum(b0, b1, b2) >> 14) + 32);
    planes[2] = static_cast<int16_t>((RedSum(b0, b1, b2) >> 14) + 32);
  }
}

void RgbToYCbCrVector(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount) {
  // Four pixels a round: the (b0, b1) pairs go through one multiply-add per component and b2
  // through another, giving 32-bit sums exactly as the weights below.
  const __m128i yPair = _mm_setr_epi16(9797, 19234, 9797, 19234, 9797, 19234, 9797, 19234);
  const __m128i cbPair = _mm_setr_epi16(-5527, -10856, -5527, -10856, -5527, -10856, -5527, -10856);
  const __m128i crPair = _mm_setr_epi16(16384, -13719, 16384, -13719, 16384, -13719, 16384, -13719);
  const __m128i yLast = _mm_setr_epi16(3735, 0, 3735, 0, 3735, 0, 3735, 0);
  const __m128i cbLast = _mm_setr_epi16(16384, 0, 16384, 0, 16384, 0, 16384, 0);
  const __m128i crLast = _mm_setr_epi16(-2664, 0, -2664, 0, -2664, 0, -2664, 0);
  uint32_t i = 0;
  for (; i + 4 <= pixelCount; i += 4, pixels += 12, planes += 12) {
    const uint8_t* p = pixels;
    // Picks out single bytes, so a round reads exactly its own 12 bytes and never beyond the run.
    const __m128i pairs = _mm_setr_epi16(p[0], p[1], p[3], p[4], p[6], p[7], p[9], p[10]);
    const __m128i lasts = _mm_setr_epi16(p[2], 0, p[5], 0, p[8], 0, p[11], 0);
    const __m128i y =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, yPair), _mm_madd_epi16(lasts, yLast)), 15);
    const __m128i cb =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, cbPair), _mm_madd_epi16(lasts, cbLast)), 15);
    const __m128i cr =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, crPair), _mm_madd_epi16(lasts, crLast)), 15);
    // The aligned stores below require 16-byte alignment.
    alignas(16) int32_t ys[4], cbs[4], crs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), y);
    _mm_store_si128(reinterpret_cast<__m128i*>(cbs), cb);
    _mm_store_si128(reinterpret_cast<__m128i*>(crs), cr);
    for (int k = 0; k < 4; ++k) {
      planes[3 * k] = static_cast<int16_t>(ys[k]);
      planes[3 * k + 1] = static_cast<int16_t>(cbs[k]);
      planes[3 * k + 2] = static_cast<int16_t>(crs[k]);
    }
  }
  // The remainder uses the vector weights, not LumaSum and its companions, so a pixel's result
  // does not depend on where it falls in the run.
  for (; i < pixelCount; ++i, pixels += 3, planes += 3) {
    const int32_t b0 = pixels[0], b1 = pixels[1], b2 = pixels[2];
    planes[0] = static_cast<int16_t>((9797 * b0 + 19234 * b1 + 3735 * b2) >> 15);
    planes[1] = static_cast<int16_t>((-5527 * b0 - 10856 * b1 + 16384 * b2) >> 15);
    planes[2] = static_cast<int16_t>((16384 * b0 - 13719 * b1 - 2664 * b2) >> 15);
  }
}

void RgbToYCbCrForProcessor(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount) {
  // The choice can change the samples slightly: white has luma 254 in the vector form and 255 in
  // the plain one.
  if (DetectProcessorFeatures().mmxForm) {
    RgbToYCbCrVector(pixels, planes, pixelCount);
  } else {
    RgbToYCbCr(pixels, planes, pixelCount);
  }
}

void YCbCrToRgb(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount) {
  PlanesToPixels<PlainToRgb, StoreRgb, 3>(planes, planes + 1, planes + 2, 3, pixels, pixelCount);
}

void SeparateYCbCrToRgb(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                        uint32_t pixelCount) {
  SeparateToRgb<false>(luma, cb, cr, pixels, pixelCount);
}

void YCbCrOffsetToRgb(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount) {
  PlanesToPixels<OffsetToRgb, StoreRgb, 3>(planes, planes + 1, planes + 2, 3, pixels, pixelCount);
}

void SeparateYCbCrOffsetToRgb(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                              uint32_t pixelCount) {
  SeparateToRgb<true>(luma, cb, cr, pixels, pixelCount);
}

void YCbCrToRgb565(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount) {
  PlanesToPixels<PlainToRgb, Store565, 2>(planes, planes + 1, planes + 2, 3, pixels, pixelCount);
}

void SeparateYCbCrToRgb565(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                           uint32_t pixelCount) {
  // Separate rows advance one sample a pixel, hence step 1 where the interleaved calls pass 3.
  PlanesToPixels<PlainToRgb, Store565, 2>(luma, cb, cr, 1, pixels, pixelCount);
}

void YCbCrOffsetToRgb565(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount) {
  PlanesToPixels<OffsetToRgb, Store565, 2>(planes, planes + 1, planes + 2, 3, pixels, pixelCount);
}

void SeparateYCbCrOffsetToRgb565(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                                 uint32_t pixelCount) {
  PlanesToPixels<OffsetToRgb, Store565, 2>(luma, cb, cr, 1, pixels, pixelCount);
}

void RgbToLuma(const uint8_t* pixels, uint8_t* luma, uint32_t pixelCount) {
  for (uint32_t i = 0; i < pixelCount; ++i, pixels += 3) luma[i] = LumaOf(pixels);
}

void RgbToLumaOffset(const uint8_t* pixels, uint8_t* luma, uint32_t pixelCount) {
  for (uint32_t i = 0; i < pixelCount; ++i, pixels += 3) {
    const uint8_t v = LumaOf(pixels);
    // 191 + 64 is the last sum that fits a byte; from 192 on it would wrap round to 0 and up.
    luma[i] = v >= 192 ? 255 : static_cast<uint8_t>(v + 64);
  }
}

}  // namespace Codecs
