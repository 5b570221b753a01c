#pragma once
// Fonts as drawing sees them: a font request (face name, height, weight, italic, underline)
// resolved to one of the DejaVu fonts at a pixel size, with its metrics and its glyphs rendered
// by FreeType with anti-aliasing and cached. Face names map by kind: names of fixed-pitch faces
// ("Courier", "Consolas", anything with "Mono" or "Fixed") to DejaVu Sans Mono, serif faces
// ("Times", "Georgia", anything with "Serif" but not "Sans") to DejaVu Serif, every other name
// to DejaVu Sans; weights of FW_SEMIBOLD and above use the bold file; italic is slanted.
// Safe from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/GdiValues.h"

namespace platform {

// Where the font files are looked for ($TARVO_FONT_DIR overrides it).
inline constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu";
// The character height of a request with lfHeight 0 (8 points at 96 dots per inch).
inline constexpr int kDefaultFontPixels = 11;

// One rendered glyph: coverage bytes (0 none, 255 full) of width x height, placed with its left
// column `left` pixels right of the pen and its first row `top` pixels above the baseline.
struct Glyph {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int advance = 0;
  std::vector<uint8_t> coverage;
};

class FontInstance {
 public:
  virtual ~FontInstance() = default;
  // Pixels above and below the baseline; their sum is the cell height.
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  int Height() const { return Ascent() + Descent(); }
  // The cell height less the character height (the room above the accents).
  virtual int InternalLeading() const = 0;
  virtual int AverageCharWidth() const = 0;
  virtual int MaxCharWidth() const = 0;
  virtual int Weight() const = 0;
  virtual bool Italic() const = 0;
  virtual bool Underline() const = 0;
  // The underline's first row below the baseline and its thickness, at least 1.
  virtual int UnderlineOffset() const = 0;
  virtual int UnderlineThickness() const = 0;
  // The glyph of a code point; control characters (below U+0020 and U+007F) are empty and do
  // not advance. The reference stays valid as long as the instance.
  virtual const Glyph& GlyphOf(char32_t c) = 0;
};

// The instance for a request; never null: without font files every glyph is blank and advances
// by half the height.
std::shared_ptr<FontInstance> FindFont(const LOGFONT& request);

// The font file a request resolves to (for tests and diagnostics).
std::string FontFileFor(const LOGFONT& request);

}  // namespace platform
