#include "codecs/Image/GlyphFont.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "codecs/Image/BmpFile.h"

namespace Codecs {

CGlyphFont::CGlyphFont(const std::string& fileName) {
  FILE* file = std::fopen(fileName.c_str(), "rb");
  if (!file) return;
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
  const bool read = ReadBmpFile(file, &pixels, &width, &height, true);
  std::fclose(file);
  if (!read || width < kCells) return;
  pixels_ = std::move(pixels);
  stripWidth_ = width;
  cellWidth_ = width / kCells;
  stripHeight_ = height;
  loaded_ = true;
}

int CGlyphFont::CellOf(unsigned char code) {
  return std::clamp(static_cast<int>(code) - kFirstCode, 0, kCells - 1);
}

const uint8_t* CGlyphFont::GlyphPixel(int cell, int row, int column) const {
  const size_t stride = (size_t(stripWidth_) * 3 + 3) & ~size_t(3);
  return &pixels_[row * stride + (size_t(cell) * cellWidth_ + column) * 3];
}

// Where the text lands: its first column and row, and how many cells are drawn.
struct CGlyphFont::Placement {
  int x0;
  int y0;
  int cells;
};

// Moves the text left so that clampCells cells end inside the picture and down so that a glyph
// ends inside it, then cuts the text to the whole cells that fit from the first column.
CGlyphFont::Placement CGlyphFont::Place(int width, int height, int x, int y, int textCells,
                                        int clampCells) const {
  const int h = std::abs(height);
  if (x + clampCells * cellWidth_ >= width) x = width - clampCells * cellWidth_;
  if (y + stripHeight_ >= h) y = h - stripHeight_;
  Placement p{std::max(x, 0), std::max(y, 0), textCells};
  if (p.x0 + p.cells * cellWidth_ >= width) p.cells = std::max(width - p.x0, 0) / cellWidth_;
  return p;
}

int CGlyphFont::DrawText(uint8_t* picture, int width, int height, int x, int y, const std::string& text,
                         int pixelKind) const {
  if (!loaded_) return kNoStrip;
  if (!picture || width <= 0 || height == 0 || (pixelKind != 3 && pixelKind != 7)) return 0;
  const int h = std::abs(height);
  const bool topDown = height < 0;
  const int n = static_cast<int>(std::min<size_t>(text.size(), 0x7FFF));
  // Text in 24-bit pictures is kept whole inside the right edge; in 16-bit ones the first cell.
  const Placement p = Place(width, height, x, y, n, pixelKind == 3 ? n : 1);
  const size_t stride = pixelKind == 3 ? ((size_t(width) * 3 + 3) & ~size_t(3)) : size_t(width) * 2;

  for (int i = 0; i < p.cells; ++i) {
    const int cell = CellOf(static_cast<unsigned char>(text[i]));
    for (int k = 0; k < stripHeight_ && p.y0 + k < h; ++k) {
      // Bottom-up pictures take the glyph's last row first, so the glyph stands upright.
      const int glyphRow = topDown ? k : stripHeight_ - 1 - k;
      uint8_t* row = picture + size_t(p.y0 + k) * stride;
      for (int c = 0; c < cellWidth_; ++c) {
        const int column = p.x0 + i * cellWidth_ + c;
        if (column >= width) break;
        const uint8_t* g = GlyphPixel(cell, glyphRow, c);
        if (pixelKind == 3) {
          uint8_t* px = row + size_t(column) * 3;
          for (int b = 0; b < 3; ++b) px[b] = static_cast<uint8_t>((px[b] >> 1) | g[b]);
        } else {
          uint8_t* px = row + size_t(column) * 2;
          const unsigned v = px[0] | (px[1] << 8);
          const unsigned red = ((g[2] >> 3) | ((v >> 11) >> 1)) & 0x1F;
          const unsigned green = ((g[1] >> 2) | (((v >> 5) & 0x3F) >> 1)) & 0x3F;
          const unsigned blue = ((g[0] >> 3) | ((v & 0x1F) >> 1)) & 0x1F;
          const unsigned out = (red << 11) | (green << 5) | blue;
          px[0] = static_cast<uint8_t>(out & 0xFF);
          px[1] = static_cast<uint8_t>(out >> 8);
        }
      }
    }
  }
  return 0;
}

}  // namespace Codecs
