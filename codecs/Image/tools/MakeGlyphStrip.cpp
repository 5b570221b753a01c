// Build-time tool: draws the glyph strip of the frame statistics overlay, 44 cells for the
// character codes 47 ("/") to 90 ("Z"), white on black, as a 24-bit BMP file.
// Usage: make_glyph_strip <output file>
#include <cstdio>
#include <vector>

#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/tools/BmpBuilder.h"
#include "platform/core/ProgramUsage.h"
#include "platform/shell/ProgramMain.h"
#include "platform/shell/WholeFile.h"

namespace {

constexpr int kCells = 44;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphRows = 7;
// Each cell has one blank column on its right and one blank row above and below the glyph.
constexpr int kCellWidth = kGlyphWidth + 1;
constexpr int kCellHeight = kGlyphRows + 2;
static_assert(kCellHeight == Codecs::CGlyphFont::kBuiltStripHeight,
              "pictures' overlays reserve the rows the built strip takes");

// 5 x 7 glyphs, top row first, in cell order. Cell 17 ("@") holds a decimal point: the
// statistics text writes every "." as "@", since "." lies below the first code of the strip.
const char* const kGlyphs[kCells][kGlyphRows] = {
    {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."},  // /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."},  // :
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", ".#..."},  // ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // >
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // ?
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // @ (decimal point)
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
};

}  // namespace

int main(int argc, char** argv) try {
  platform::OpenClosedStandardDescriptors();
  constexpr char kUsage[] = "usage: make_glyph_strip OUTPUT\n";
  if (platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  Codecs::BmpImage strip;
  strip.width = kCells * kCellWidth;
  strip.height = kCellHeight;
  strip.values.assign(size_t(strip.width) * strip.height, 0);
  for (int cell = 0; cell < kCells; ++cell) {
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (kGlyphs[cell][row][column] != '#') continue;
        strip.values[size_t(row + 1) * strip.width + cell * kCellWidth + column] = 0xFFFFFF;
      }
    }
  }
  const std::vector<uint8_t> file = Codecs::BuildBmp(strip);
  if (std::string why; !platform::WriteWholeFile(argv[1], file, &why)) {
    std::fprintf(stderr, "make_glyph_strip: cannot write %s\n", why.c_str());
    return 1;
  }
  return 0;
} catch (...) {
  return platform::EndOnEscapedException("make_glyph_strip", 1);
}
