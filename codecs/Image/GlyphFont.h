#pragma once
// A strip of 44 glyph cells loaded from a BMP file, drawn onto 24-bit or 16-bit pictures. Cell n
// shows character code 47 + n: "/" is cell 0, "0" to "9" cells 1 to 10, ":" 11, "@" 17, "A" to
// "Z" 18 to 43; codes below 47 draw cell 0 and codes above 90 cell 43.
#include <cstdint>
#include <string>
#include <vector>

namespace Codecs {

class CGlyphFont {
 public:
  static constexpr int kCells = 44;
  static constexpr int kFirstCode = 47;
  // Rows of the strip the build draws (make_glyph_strip) and places beside the modules: text
  // drawn with it takes this many rows of a picture.
  static constexpr int kBuiltStripHeight = 9;

  // Loads the strip; on failure (also for a strip narrower than kCells pixels) nothing is loaded.
  explicit CGlyphFont(const std::string& fileName);
  virtual ~CGlyphFont() = default;

  bool IsLoaded() const { return loaded_; }
  int GetCellWidth() const { return cellWidth_; }
  int GetGlyphHeight() const { return stripHeight_; }

  // Draws text with its first cell at column x, row y (rows counted from the start of the
  // buffer). A negative height means the rows run top-down, a positive one bottom-up. Pixel kind 3:
  // 3 bytes a pixel, rows padded to 4 bytes; pixel kind 7: 16-bit 5-6-5 pixels (little-endian),
  // rows width pixels apart; other kinds draw nothing. Text that would run past the right or top
  // edge is moved back inside; what still does not fit is cut off. Each picture byte (or colour
  // field) becomes half its value ORed with the glyph's. 0, or kNoStrip when none is loaded.
  static constexpr int kNoStrip = -1;
  int DrawText(uint8_t* picture, int width, int height, int x, int y, const std::string& text,
               int pixelKind) const;

  // Strip cell of a character code.
  static int CellOf(unsigned char code);

 private:
  struct Placement;
  Placement Place(int width, int height, int x, int y, int textCells, int clampCells) const;
  const uint8_t* GlyphPixel(int cell, int row, int column) const;

  bool loaded_ = false;
  std::vector<uint8_t> pixels_;  // 3-byte pixels, top row first, rows padded to 4 bytes
  int stripWidth_ = 0;
  int cellWidth_ = 0;
  int stripHeight_ = 0;
};

}  // namespace Codecs
