#pragma once
// Conversions between 3-byte pixels (b0, b1, b2 weighted as red, green, blue) and colour planes
// held interleaved, three int16 samples a pixel (Y, Cb, Cr). Integer arithmetic throughout; going
// back restores bytes in their original positions, whatever order the picture used.
//
// Plain form: Y in 0..255, Cb and Cr centred on 0. Offset form: Y + 64, Cb and Cr at twice the
// scale plus 32 (used for the motion-compensated residual frames).
#include <cstdint>

namespace Codecs {

void RgbToYCbCr(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount);
void RgbToYCbCrOffset(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount);

// Vector form of RgbToYCbCr with slightly different weights; differs by at most one unit.
// Either form is a valid encoder choice: the decoder never converts in this direction.
void RgbToYCbCrVector(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount);

// Runs the vector form when the processor offers the MMX-class vectors, else the plain one.
void RgbToYCbCrForProcessor(const uint8_t* pixels, int16_t* planes, uint32_t pixelCount);

void YCbCrToRgb(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount);
void YCbCrOffsetToRgb(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount);

// The same from three separate component rows (luma, cb, cr, pixelCount samples each).
void SeparateYCbCrToRgb(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                        uint32_t pixelCount);
void SeparateYCbCrOffsetToRgb(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                              uint32_t pixelCount);

// 16-bit 5-6-5 pixels (b0 in the low bits), stored little-endian, 2 bytes a pixel.
void YCbCrToRgb565(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount);
void YCbCrOffsetToRgb565(const int16_t* planes, uint8_t* pixels, uint32_t pixelCount);
void SeparateYCbCrToRgb565(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                           uint32_t pixelCount);
void SeparateYCbCrOffsetToRgb565(const int16_t* luma, const int16_t* cb, const int16_t* cr, uint8_t* pixels,
                                 uint32_t pixelCount);

// One luma byte a pixel. The offset form adds 64 and saturates at 255.
void RgbToLuma(const uint8_t* pixels, uint8_t* luma, uint32_t pixelCount);
void RgbToLumaOffset(const uint8_t* pixels, uint8_t* luma, uint32_t pixelCount);

}  // namespace Codecs
