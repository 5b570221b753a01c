#pragma once
// Copies between the codec's packed coded-size pictures and the caller's row layout.
// A caller's 3-byte-pixel picture steps (width * 3 + 3) & ~3 bytes from row to row; a 12-bit
// picture (format 7) steps width + width / 2 bytes with no padding.
#include <cstddef>
#include <cstdint>

namespace Codecs {

constexpr int kPackedPixelFormat = 3;  // 3 bytes a pixel
constexpr int kTwelveBitFormat = 7;    // 1.5 bytes a pixel

// Bytes between two rows of a caller picture of `width` pixels; 0 for an unknown format.
uint32_t CallerRowStride(uint32_t width, int format);

// Bytes of one row of `width` pixels without padding; 0 for an unknown format.
uint32_t PackedRowBytes(uint32_t width, int format);

// Copies `rows` rows of `rowBytes` bytes between buffers whose rows are the given strides apart.
void CopyRows(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
              size_t rowBytes, uint32_t rows);

// Copies the decoded picture (coded size, rows packed) into the top-left corner of the caller's
// picture of callerWidth x callerHeight and returns the caller picture's size in bytes
// (callerWidth * callerHeight * 3, or * 3 / 2 for format 7). Bytes of the caller's rows beyond
// the coded width are left as they were. Returns 0, copying nothing, for an unknown format, a
// caller picture smaller than the coded size, or an output buffer too small for the rows written.
uint32_t CopyOut(const uint8_t* decoded, uint32_t codedWidth, uint32_t codedHeight, int format,
                 uint8_t* output, size_t outputSize, uint32_t callerWidth, uint32_t callerHeight);

// The encoder's cut: copies the top-left coded-size part of a caller picture (packed 3-byte
// pixels, caller row stride) into `crop` (rows packed). False, copying nothing, when the caller
// picture is smaller than the coded size or `pictureSize` does not cover the rows read.
bool CropToCodedSize(const uint8_t* picture, size_t pictureSize, uint32_t callerWidth, uint32_t callerHeight,
                     uint32_t codedWidth, uint32_t codedHeight, uint8_t* crop);

}  // namespace Codecs
