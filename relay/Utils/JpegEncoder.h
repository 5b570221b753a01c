#pragma once
// 24-bit pictures written as JPEG (baseline, RGB in, YCbCr out), as the program's generated
// skin pictures are made.
#include <cstdint>
#include <vector>

#include "platform/gdi/Dib24.h"

namespace ZPRRelay {

inline constexpr int kDefaultJpegQuality = 90;

// The JPEG bytes of picture at quality 1..100 into *out: 0, or kJpegNotEncoded for an empty
// picture or a failure of the library.
inline constexpr int kJpegNotEncoded = -1;
int EncodeDibToJpeg(const platform::Dib24& picture, int quality, std::vector<uint8_t>* out);

}  // namespace ZPRRelay
