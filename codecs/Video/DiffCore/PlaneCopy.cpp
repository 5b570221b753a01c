/*
 * Moves pictures between tightly packed rows and a caller's padded rows, in either direction.
 * CopyOut and CropToCodedSize work out the row sizes, check that the coded picture fits the
 * caller's picture and buffer, and only then let CopyRows write, so a refused call leaves the
 * target untouched. Nothing is kept between calls.
 */
#include "codecs/Video/DiffCore/PlaneCopy.h"

#include <cstring>

namespace Codecs {
namespace {

// Far above any picture width, low enough that row sizes never overflow 32 bits.
constexpr uint32_t kMaxRowPixels = 1u << 24;

// Bytes touched in a buffer of `rows` rows `stride` apart when `rowBytes` of each are used.
uint64_t SpanOf(uint32_t rows, uint64_t stride, uint64_t rowBytes) {
  // The last row counts without its padding: two rows of 12 bytes, 16 apart, span 28 bytes, not
  // 32.
  return rows == 0 ? 0 : (rows - 1) * stride + rowBytes;
}

}  // namespace

uint32_t CallerRowStride(uint32_t width, int format) {
  if (width > kMaxRowPixels) return 0;
  // Rounds up to a multiple of 4: width 5 gives 15 + 3 = 18, masked to 16.
  if (format == kPackedPixelFormat) return (width * 3 + 3) & ~3u;
  if (format == kTwelveBitFormat) return width + width / 2;
  return 0;
}

uint32_t PackedRowBytes(uint32_t width, int format) {
  if (width > kMaxRowPixels) return 0;
  if (format == kPackedPixelFormat) return width * 3;
  if (format == kTwelveBitFormat) return width + width / 2;
  return 0;
}

void CopyRows(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
              size_t rowBytes, uint32_t rows) {
  for (uint32_t y = 0; y < rows; ++y) {
    std::memcpy(target + y * targetStride, source + y * sourceStride, rowBytes);
  }
}

uint32_t CopyOut(const uint8_t* decoded, uint32_t codedWidth, uint32_t codedHeight, int format,
                 uint8_t* output, size_t outputSize, uint32_t callerWidth, uint32_t callerHeight) {
  const uint32_t rowBytes = PackedRowBytes(codedWidth, format);
  const uint32_t stride = CallerRowStride(callerWidth, format);
  // A width of 0 ends here too, since its rows have no bytes.
  if (rowBytes == 0 || stride == 0) return 0;
  if (callerWidth < codedWidth || callerHeight < codedHeight) return 0;
  if (SpanOf(codedHeight, stride, rowBytes) > outputSize) return 0;
  CopyRows(decoded, rowBytes, output, stride, rowBytes, codedHeight);
  const uint64_t pixels = static_cast<uint64_t>(callerWidth) * callerHeight;
  // Counts the caller's whole picture without row padding, not the bytes copied: a 4 x 2 picture
  // placed in a 5 x 3 one returns 45 for 3-byte pixels.
  return static_cast<uint32_t>(format == kPackedPixelFormat ? pixels * 3 : pixels * 3 / 2);
}

bool CropToCodedSize(const uint8_t* picture, size_t pictureSize, uint32_t callerWidth, uint32_t callerHeight,
                     uint32_t codedWidth, uint32_t codedHeight, uint8_t* crop) {
  if (callerWidth < codedWidth || callerHeight < codedHeight) return false;
  const uint32_t stride = CallerRowStride(callerWidth, kPackedPixelFormat);
  const uint32_t rowBytes = codedWidth * 3;
  if (SpanOf(codedHeight, stride, rowBytes) > pictureSize) return false;
  CopyRows(picture, stride, crop, rowBytes, rowBytes, codedHeight);
  return true;
}

}  // namespace Codecs
