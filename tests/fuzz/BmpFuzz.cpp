// BMP files as the statistics overlay and the player's time overlay load their glyph strips
// (a file that anyone who can write beside the modules may replace). The input is the file.
// It is read in both row layouts, then loaded as a glyph strip whose text is drawn into small
// pictures of both pixel kinds.
//
// Checks: a picture read holds exactly width x height pixels in its row layout; drawing writes
// only inside the picture (the buffers are exact, so the address sanitizer sees any stray byte).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codecs/Image/BmpFile.h"
#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/tools/BmpBuilder.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace Codecs;

void Read(const uint8_t* data, size_t size, bool padRows) {
  if (size == 0) return;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  FUZZ_CHECK(file != nullptr);
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  const bool read = ReadBmpFile(file, &pixels, &width, &height, padRows);
  std::fclose(file);
  if (!read) return;
  FUZZ_CHECK(width > 0 && height > 0);
  size_t row = size_t(width) * 3;
  if (padRows) row = (row + 3) & ~size_t(3);
  FUZZ_CHECK(pixels.size() == row * size_t(height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Read(data, size, false);
  Read(data, size, true);

  const CGlyphFont font(Testing::WriteScratchFile("strip.bmp", Testing::AsText(data, size)));
  if (!font.IsLoaded()) return 0;
  for (const auto& [width, height] : {std::pair{40, 12}, std::pair{7, -3}, std::pair{300, 30}}) {
    std::vector<uint8_t> rgb(((size_t(width) * 3 + 3) & ~size_t(3)) * size_t(std::abs(height)));
    FUZZ_CHECK(font.DrawText(rgb.data(), width, height, 2, 1, "F:12@50P:007B:3@20", 3) == 0);
    std::vector<uint8_t> rgb565(size_t(width) * 2 * size_t(std::abs(height)));
    FUZZ_CHECK(font.DrawText(rgb565.data(), width, height, 0, 0, "00:01:02", 7) == 0);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // A glyph strip of 44 cells in each bit count, and a picture of odd width.
  Seeds seeds;
  for (int bits : {24, 8, 4, 1}) {
    BmpImage strip;
    strip.width = CGlyphFont::kCells * 3;
    strip.height = 5;
    strip.bitCount = bits;
    const uint32_t colours = bits == 24 ? 0 : 1u << bits;
    for (uint32_t i = 0; i < colours; ++i)
      strip.palette.insert(strip.palette.end(), {uint8_t(i), uint8_t(i * 3), 0x80, 0});
    for (int i = 0; i < strip.width * strip.height; ++i)
      strip.values.push_back(bits == 24 ? 0x010203u * uint32_t(i % 80) : uint32_t(i * 7) % colours);
    seeds.push_back(AsString(BuildBmp(strip)));
  }
  BmpImage odd;
  odd.width = 5;
  odd.height = 3;
  odd.values.assign(15, 0xFFFFFF);
  seeds.push_back(AsString(BuildBmp(odd)));
  return seeds;
}
