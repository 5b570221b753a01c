#pragma once
// Text measured, laid out and drawn with a font instance: single runs (TextOut) and the layout
// of DrawText (prefix characters, lines, alignment, end ellipsis). A run's measured extent holds
// all of its ink: a first glyph that reaches left of the pen moves right by that much, and the
// width covers the last glyph's ink as well as its advance.
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/win32/Types.h"

namespace platform {

// Extent of a run: cx as above, cy the font's cell height.
SIZE MeasureText(FontInstance& font, std::string_view text);

// Draws a run with its cell's top left at (x, y). underlineChar is the index (in code points) of
// one character to underline (-1: none); the whole run is underlined when the font is. With
// underlineOnly only that underline is drawn.
void DrawTextRun(Surface& dst, const Region& clip, FontInstance& font, int x, int y, std::string_view text,
                 COLORREF color, int underlineChar = -1, bool underlineOnly = false);

struct TextLine {
  std::string text;
  int underlineChar = -1;
  int x = 0;
  int y = 0;
  int width = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;
  // The rectangle the lines take.
  RECT bounds;
  // What DrawText returns: from the rectangle's top to the bottom of the last line.
  int height = 0;
};

// The lines of DrawText for text in rect with the given DT_ flags. '&' marks the next character
// for underlining and "&&" stands for '&' unless DT_NOPREFIX; without DT_SINGLELINE the text
// breaks at line feeds (and at blanks to fit the width with DT_WORDBREAK; with DT_EDITCONTROL as
// well, a word wider than the line is broken between characters); DT_END_ELLIPSIS and
// DT_WORD_ELLIPSIS cut a line that does not fit and end it with "..." (as many of its dots as fit
// when not even they do); DT_CENTER, DT_RIGHT and,
// for a single line, DT_VCENTER and DT_BOTTOM place the lines.
TextLayout LayoutText(FontInstance& font, std::string_view text, const RECT& rect, UINT format);

}  // namespace platform
