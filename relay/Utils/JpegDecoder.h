#pragma once
// JPEG pictures decoded from memory into 24-bit bottom-up pictures (platform::Dib24).
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Dib24.h"

namespace ZPRRelay {

// The decoder's output: width, height and bits of a 24-bit bottom-up picture.
using DibImage = platform::Dib24;

// The decoder's input: the JPEG bytes and their count.
struct JpegMemory {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Pictures larger than this are refused before any pixel memory is taken.
inline constexpr uint32_t kMaxJpegSide = 8192;
inline constexpr size_t kMaxJpegImageBytes = size_t{64} << 20;

// Decodes input into *output: 0 on success, kJpegRejected when the JPEG library reports an error
// (not a JPEG, damaged data, a colour model it cannot turn into RGB), kJpegNotDecoded on any other
// failure (no input, a picture above the limits, no memory). The library is asked for RGB output, so
// greyscale pictures decode as grey RGB. A picture cut off early decodes at full size, the missing part
// filled as if the data had ended there. When *output already holds a picture, its width and
// height must be the JPEG's (else kJpegRejected) and it receives the pixels; on failure it is
// unchanged.
inline constexpr int kJpegRejected = -1;
inline constexpr int kJpegNotDecoded = -2;
int DecodeJpegToDib(const JpegMemory& input, DibImage* output);

}  // namespace ZPRRelay
