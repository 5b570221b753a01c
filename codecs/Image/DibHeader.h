#pragma once
// The 40-byte bitmap information header that heads the pictures handed to windows (preview,
// player): written field by field, little-endian, as the window system reads it.
#include <cstdint>

namespace Codecs {

inline constexpr int kDibHeaderSize = 40;

// Row stride of a 24-bit picture: width x 3 rounded up to a multiple of 4.
inline int DibStride24(int width) { return (width * 3 + 3) & ~3; }

// Fills header (40 bytes) for an uncompressed 24-bit picture: size 40, width, height (negative
// for rows stored top-down), 1 plane, 24 bits per pixel, every other field 0.
void WriteDibHeader24(uint8_t* header, int width, int height);

}  // namespace Codecs
