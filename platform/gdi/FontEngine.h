#pragma once
// Fonts as drawing sees them: a font request (face name, height, weight, italic, underline)
// resolved through fontconfig the way Linux desktop programs resolve fonts (the installed faces,
// the standard aliases and the metric-compatible substitutes), at a pixel size, with its metrics
// and its glyphs rendered by FreeType with anti-aliasing and cached.
//
// The layouts were drawn in pixels and dialog units for particular faces, so those names ask for
// faces with the same character widths: the dialog face and the common sans names ("MS Sans
// Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma", "System", "Arial Unicode") ask for Arial,
// which fontconfig gives as Arial or as its metric-compatible Liberation Sans; "Arial",
// "Helvetica", "Times New Roman" and "Courier New" go to fontconfig as they are, and its aliases
// give faces with the same widths (Helvetica comes out in Nimbus Sans where the desktop's URW
// fonts are installed, whose widths are Arial's).
// Other names go to fontconfig as they are, followed by the generic family the request's pitch
// and family name (sans-serif when it names none); an empty name asks for that generic family.
// A character the first face lacks is drawn from the next face of fontconfig's sorted list that
// has it. Weights and slants choose the face; where the face has no such style it is made bold
// or slanted as fontconfig's configuration says. Safe from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/GdiValues.h"

namespace platform {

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

// The instance for a request; never null: without any font every glyph is blank and advances
// by half the height.
std::shared_ptr<FontInstance> FindFont(const LOGFONT& request);

// The family name of the face a request's text is drawn in first, and of the face that draws
// one character of it (after fallback); empty when no face was found. For tests and diagnostics.
std::string FontFamilyFor(const LOGFONT& request);
std::string FontFamilyFor(const LOGFONT& request, char32_t c);

}  // namespace platform
