#pragma once
// Reading uncompressed BMP files of 1, 4, 8 or 24 bits per pixel into 3-byte pixels.
#include <cstdint>
#include <cstdio>
#include <vector>

namespace Codecs {

// Reads the picture from the file's current position. pixels receives width x height pixels of
// 3 bytes (blue, green, red), top row first; rows are width x 3 bytes, rounded up to a multiple
// of 4 when padRows is set. False, with the outputs untouched, for a short or malformed file:
// a header that is not a 40-byte information header, compression, sizes that are not positive or
// too large, other bit counts, a palette larger than the bit count allows or incomplete, or a
// pixel index beyond the palette.
bool ReadBmpFile(FILE* file, std::vector<uint8_t>* pixels, int* width, int* height, bool padRows);

}  // namespace Codecs
