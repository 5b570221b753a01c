// The glyph font needs a strip of 44 cells, maps character codes to cells and draws text inside
// the picture in 24-bit rows of either order and in 16-bit 5-6-5.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codecs/Image/GlyphFont.h"
#include "codecs/Image/tools/BmpBuilder.h"

namespace Codecs {
namespace {

constexpr int kCellW = 2;
constexpr int kGlyphH = 3;

// Glyph byte of (cell, row, column, byte); every glyph pixel is distinct and below 0x80.
uint8_t GlyphByte(int cell, int row, int column, int b) {
  return static_cast<uint8_t>((cell + 1) | (row << 5) | ((column ^ b) << 4)) & 0x7F;
}

// Writes bytes into a temporary file: its path.
std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = testing::TempDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

// Writes a strip of 44 cells of 2 x 3 pixels into a temporary file.
std::string WriteStrip(int cells = CGlyphFont::kCells) {
  BmpImage strip;
  strip.width = cells * kCellW;
  strip.height = kGlyphH;
  for (int row = 0; row < kGlyphH; ++row) {
    for (int x = 0; x < strip.width; ++x) {
      const int cell = x / kCellW, column = x % kCellW;
      strip.values.push_back(GlyphByte(cell, row, column, 0) | (GlyphByte(cell, row, column, 1) << 8) |
                             (GlyphByte(cell, row, column, 2) << 16));
    }
  }
  return WriteFile("strip" + std::to_string(cells) + ".bmp", BuildBmp(strip));
}

// 24-bit picture rows: width x 3 bytes padded to 4.
size_t Stride(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

TEST(GlyphFont, CellsOfCharacterCodes) {
  const struct {
    unsigned char code;
    int cell;
  } cases[] = {{'/', 0},  {'.', 0},  {' ', 0},  {'0', 1},  {'9', 10}, {':', 11},
               {'@', 17}, {'A', 18}, {'Z', 43}, {'a', 43}, {0xFF, 43}};
  for (const auto& c : cases) EXPECT_EQ(CGlyphFont::CellOf(c.code), c.cell) << c.code;
}

TEST(GlyphFont, LoadingNeedsAStripOf44Cells) {
  EXPECT_TRUE(CGlyphFont(WriteStrip()).IsLoaded());
  EXPECT_FALSE(CGlyphFont(testing::TempDir() + "missing.bmp").IsLoaded());
  // 43 cells of 1 pixel would give a cell width of 0.
  BmpImage narrow;
  narrow.width = 43;
  narrow.height = 3;
  narrow.values.assign(43 * 3, 0xFFFFFF);
  CGlyphFont font(WriteFile("narrow.bmp", BuildBmp(narrow)));
  EXPECT_FALSE(font.IsLoaded());
  std::vector<uint8_t> picture(Stride(50) * 5);
  EXPECT_EQ(font.DrawText(picture.data(), 50, 5, 0, 0, "1", 3), -1);
  // Every player and statistics overlay loads its strip at start: a file announcing a strip of
  // 2^31 - 1 square pixels must leave the font unloaded, not end the process.
  EXPECT_FALSE(CGlyphFont(WriteFile("huge.bmp", BuildBmpHeaders(0x7FFFFFFF, 0x7FFFFFFF, 24))).IsLoaded());
}

// Bottom-up pictures take the glyph's last row into the lower buffer row; top-down the first.
TEST(GlyphFont, Draws24BitBothRowOrders) {
  const CGlyphFont font(WriteStrip());
  ASSERT_TRUE(font.IsLoaded());
  const int w = 10, h = 6;
  for (int height : {h, -h}) {
    std::vector<uint8_t> picture(Stride(w) * h, 0);
    ASSERT_EQ(font.DrawText(picture.data(), w, height, 1, 1, "0A", 3), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int b = 0; b < 3; ++b) {
          uint8_t want = 0;
          if (y >= 1 && y < 1 + kGlyphH && x >= 1 && x < 1 + 2 * kCellW) {
            const int cell = x < 1 + kCellW ? 1 : 18;
            const int row = height < 0 ? y - 1 : kGlyphH - 1 - (y - 1);
            want = GlyphByte(cell, row, (x - 1) % kCellW, b);
          }
          ASSERT_EQ(picture[y * Stride(w) + x * 3 + b], want)
              << "height " << height << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(GlyphFont, DrawingHalvesThePictureUnderTheGlyph) {
  const CGlyphFont font(WriteStrip());
  std::vector<uint8_t> picture(Stride(4) * 3, 0xC8);
  font.DrawText(picture.data(), 4, -3, 0, 0, "/", 3);
  EXPECT_EQ(picture[0], (0xC8 >> 1) | GlyphByte(0, 0, 0, 0));
  EXPECT_EQ(picture[2 * 3], 0xC8);  // beside the one-cell text
}

TEST(GlyphFont, Draws16BitFiveSixFive) {
  const CGlyphFont font(WriteStrip());
  const int w = 4, h = 3;
  std::vector<uint8_t> picture(w * h * 2);
  for (size_t i = 0; i < picture.size(); i += 2) {
    picture[i] = 0xFF;  // white 0xFFFF
    picture[i + 1] = 0xFF;
  }
  ASSERT_EQ(font.DrawText(picture.data(), w, -h, 0, 0, "1", 7), 0);
  for (int y = 0; y < kGlyphH; ++y) {
    for (int x = 0; x < kCellW; ++x) {
      const unsigned red = (GlyphByte(2, y, x, 2) >> 3) | 15;
      const unsigned green = (GlyphByte(2, y, x, 1) >> 2) | 31;
      const unsigned blue = (GlyphByte(2, y, x, 0) >> 3) | 15;
      const unsigned got = picture[(y * w + x) * 2] | (picture[(y * w + x) * 2 + 1] << 8);
      EXPECT_EQ(got, (red << 11) | (green << 5) | blue) << x << "," << y;
    }
    EXPECT_EQ(picture[(y * w + 2) * 2], 0xFF);  // beside the glyph
  }
}

// Buffers are sized exactly, so any write outside the picture shows under the address sanitizer.
TEST(GlyphFont, TextIsKeptInsideThePicture) {
  const CGlyphFont font(WriteStrip());
  const struct {
    const char* what;
    int width, height, x, y;
    std::string text;
    int kind;
    int firstColumn;  // where the first glyph lands (bottom-up, kind 3)
    int cells;        // cells drawn
  } cases[] = {
      {"runs past the right edge: moved left", 10, 4, 6, 0, "123", 3, 4, 3},
      {"longer than the picture: cut to whole cells", 9, 4, 0, 0, "123456", 3, 0, 4},
      {"above the top: moved down", 10, 4, 0, 3, "1", 3, 0, 1},
      {"negative position", 10, 4, -5, -5, "1", 3, 0, 1},
      {"picture lower than a glyph", 10, 2, 0, 0, "12", 3, 0, 2},
      {"picture narrower than a cell", 1, 4, 0, 0, "1", 3, 0, 0},
      {"16-bit, narrower than the text", 3, 4, 0, 0, "1234", 7, 0, 1},
      {"16-bit, lower than a glyph", 4, 2, 0, 1, "1", 7, 0, 1},
  };
  for (const auto& c : cases) {
    const size_t stride = c.kind == 3 ? Stride(c.width) : size_t(c.width) * 2;
    std::vector<uint8_t> picture(stride * c.height, 0);
    ASSERT_EQ(font.DrawText(picture.data(), c.width, c.height, c.x, c.y, c.text, c.kind), 0) << c.what;
    if (c.kind != 3) continue;
    int drawnColumns = 0, firstColumn = -1;
    for (int x = 0; x < c.width; ++x) {
      bool drawn = false;
      for (int y = 0; y < c.height; ++y) drawn = drawn || picture[y * stride + x * 3] != 0;
      if (drawn && firstColumn < 0) firstColumn = x;
      drawnColumns += drawn;
    }
    EXPECT_EQ(drawnColumns, c.cells * kCellW) << c.what;
    if (c.cells > 0) {
      EXPECT_EQ(firstColumn, c.firstColumn) << c.what;
    }
  }
}

TEST(GlyphFont, OtherPixelKindsDrawNothing) {
  const CGlyphFont font(WriteStrip());
  std::vector<uint8_t> picture(64, 0);
  EXPECT_EQ(font.DrawText(picture.data(), 4, 4, 0, 0, "1", 4), 0);
  EXPECT_EQ(picture, std::vector<uint8_t>(64, 0));
}

TEST(GlyphFont, BuiltStripHas44Cells) {
  const CGlyphFont font(GLYPH_STRIP_FILE);
  ASSERT_TRUE(font.IsLoaded());
  EXPECT_GE(font.GetCellWidth(), 4);
  EXPECT_EQ(font.GetGlyphHeight(), CGlyphFont::kBuiltStripHeight);
  // Every cell shows something, and "/" differs from "0".
  const int w = font.GetCellWidth(), h = font.GetGlyphHeight();
  auto ink = [&](char c) {
    std::vector<uint8_t> picture(Stride(w) * h, 0);
    font.DrawText(picture.data(), w, -h, 0, 0, std::string(1, c), 3);
    return picture;
  };
  for (int code = 47; code <= 90; ++code) {
    const std::vector<uint8_t> p = ink(static_cast<char>(code));
    EXPECT_NE(p, std::vector<uint8_t>(p.size(), 0)) << char(code);
  }
  EXPECT_NE(ink('/'), ink('0'));
  EXPECT_NE(ink('8'), ink('B'));
}

}  // namespace
}  // namespace Codecs
