/*
 * Measures, lays out and paints UTF-8 text. LayoutText splits the text into paragraphs, strips
 * prefix marks, wraps or shortens lines and then places them, without touching a surface;
 * DrawTextRun paints a single run through the raster functions. Both rely on Measure, so text is
 * aligned by the same extent it is painted with. Underline positions count code points, not bytes.
 */
#include "platform/gdi/TextLayout.h"

#include <algorithm>

#include "platform/core/Utf8.h"
#include "platform/gdi/Raster.h"
#include "platform/win32/GdiValues.h"

namespace platform {
namespace {

constexpr std::string_view kEllipsis = "...";

// Where a run's ink lies relative to its pen start.
struct RunMetrics {
  int offset = 0;  // how far the pen starts right of the run's left edge
  int width = 0;
};

RunMetrics Measure(FontInstance& font, std::string_view text) {
  // Starting the ink at 0 keeps the offset from going negative. A single glyph with left -2, width
  // 8 and advance 5 has ink from -2 to 6, which gives offset 2 and width 2 + 6 = 8.
  int pen = 0, minInk = 0, maxInk = 0;
  for (size_t pos = 0; pos < text.size();) {
    const Glyph& g = font.GlyphOf(DecodeUtf8(text, pos));
    // A glyph without ink, such as a blank, still moves the pen but must not stretch the ink.
    if (g.width > 0) {
      minInk = std::min(minInk, pen + g.left);
      maxInk = std::max(maxInk, pen + g.left + g.width);
    }
    pen += g.advance;
  }
  return RunMetrics{-minInk, -minInk + std::max(pen, maxInk)};
}

size_t CodePoints(std::string_view text) {
  size_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) DecodeUtf8(text, pos);
  return n;
}

// Removes prefix marks: "&&" gives '&', '&' before a character marks it for underlining.
std::string StripPrefixes(std::string_view text, int* underline) {
  // "&File" gives "File" with underline 0, and "A&&B" gives "A&B" with none. The index counts
  // characters of the result, not of the input.
  std::string out;
  *underline = -1;
  int index = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '&') {
      ++pos;
      // A lone '&' at the end is dropped.
      if (pos >= text.size()) break;
      // With several marks the last one wins.
      if (text[pos] != '&') *underline = index;
    }
    const size_t start = pos;
    DecodeUtf8(text, pos);
    out.append(text.substr(start, pos - start));
    ++index;
  }
  return out;
}

// Cuts text until it and the ellipsis fit in width.
std::string WithEllipsis(FontInstance& font, const std::string& text, int width) {
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    DecodeUtf8(text, pos);
  }
  // The first try already drops the last character, since the caller comes here only when the
  // whole text is too wide; the last try is the ellipsis alone. Cutting at recorded starts never
  // splits a character.
  for (size_t keep = starts.size(); keep-- > 0;) {
    std::string candidate = text.substr(0, starts[keep]);
    candidate += kEllipsis;
    if (Measure(font, candidate).width <= width) return candidate;
  }
  // Not even the ellipsis fits: as many of its dots as do.
  std::string dots(kEllipsis);
  while (!dots.empty() && Measure(font, dots).width > width) dots.pop_back();
  return dots;
}

// One line of a wrapped paragraph, and whether the break after it took a blank away.
struct WrappedLine {
  std::string text;
  bool blankRemoved = false;
};

// The longest start of word (whole characters, at least one) that fits in width.
size_t FittingPrefix(FontInstance& font, const std::string& word, int width) {
  size_t fits = 0;
  for (size_t pos = 0; pos < word.size();) {
    DecodeUtf8(word, pos);
    // The first character is taken unmeasured, so WrapWords removes something from the word each
    // time, even when a single character is too wide.
    if (fits > 0 && Measure(font, word.substr(0, pos)).width > width) break;
    fits = pos;
  }
  return fits;
}

// Breaks one paragraph at blanks so that each line fits in width where it can. With breakWords
// (DT_EDITCONTROL, as an edit control wraps) a word wider than a whole line starts a line of its
// own and is broken between characters at the width; otherwise it stays whole and overhangs.
void WrapWords(FontInstance& font, const std::string& paragraph, int width, bool breakWords,
               std::vector<WrappedLine>& out) {
  std::string line;
  size_t pos = 0;
  while (pos < paragraph.size()) {
    size_t end = paragraph.find(' ', pos);
    if (end == std::string::npos) end = paragraph.size();
    std::string word = paragraph.substr(pos, end - pos);
    // A second blank in a row yields an empty word, and joining it here keeps that blank in the
    // line.
    const std::string candidate = line.empty() ? word : line + " " + word;
    if (Measure(font, candidate).width <= width) {
      line = candidate;
    } else {
      if (!line.empty()) {
        out.push_back(WrappedLine{line, true});
        line.clear();
      }
      while (breakWords && Measure(font, word).width > width) {
        const size_t fits = FittingPrefix(font, word, width);
        out.push_back(WrappedLine{word.substr(0, fits), false});
        word.erase(0, fits);
      }
      // What is left of a broken word opens the next line, and later words may still join it.
      line = word;
    }
    pos = end + 1;
  }
  // An empty paragraph also gets its line, so blank lines keep their height.
  out.push_back(WrappedLine{line, true});
}

}  // namespace

SIZE MeasureText(FontInstance& font, std::string_view text) {
  return SIZE{Measure(font, text).width, font.Height()};
}

void DrawTextRun(Surface& dst, const Region& clip, FontInstance& font, int x, int y, std::string_view text,
                 COLORREF color, int underlineChar, bool underlineOnly) {
  const RunMetrics metrics = Measure(font, text);
  const int baseline = y + font.Ascent();
  // x is the left edge of the run's extent, so ink reaching left of the pen still starts at x and
  // not before it.
  int pen = x + metrics.offset;
  int index = 0;
  const int lineTop = baseline + font.UnderlineOffset();
  for (size_t pos = 0; pos < text.size(); ++index) {
    const Glyph& g = font.GlyphOf(DecodeUtf8(text, pos));
    if (!underlineOnly && g.width > 0)
      raster::BlendCoverage(dst, clip, pen + g.left, baseline - g.top, g.coverage.data(), g.width, g.height,
                            g.width, color);
    // When the font underlines the whole run, a separate mark would only be drawn over again.
    if (index == underlineChar && !font.Underline())
      raster::Fill(dst, clip, RECT{pen, lineTop, pen + g.advance, lineTop + font.UnderlineThickness()},
                   color);
    pen += g.advance;
  }
  if (font.Underline() && !underlineOnly)
    raster::Fill(dst, clip, RECT{x + metrics.offset, lineTop, pen, lineTop + font.UnderlineThickness()},
                 color);
}

TextLayout LayoutText(FontInstance& font, std::string_view text, const RECT& rect, UINT format) {
  const int width = rect.right - rect.left;
  std::vector<std::string> paragraphs;
  if (format & DT_SINGLELINE) {
    paragraphs.emplace_back(text);
  } else {
    size_t pos = 0;
    while (true) {
      size_t end = text.find('\n', pos);
      std::string part(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
      if (!part.empty() && part.back() == '\r') part.pop_back();
      paragraphs.push_back(std::move(part));
      // Text ending in a newline yields a last empty paragraph, and empty text yields one.
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
  }

  TextLayout layout;
  const int lineHeight = font.Height();
  int y = rect.top;
  for (const std::string& paragraph : paragraphs) {
    int underline = -1;
    const std::string shown = (format & DT_NOPREFIX) ? paragraph : StripPrefixes(paragraph, &underline);
    // The marks are still stripped; only the underline is given up.
    if (format & DT_HIDEPREFIX) underline = -1;
    std::vector<WrappedLine> pieces;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
      WrapWords(font, shown, width, (format & DT_EDITCONTROL) != 0, pieces);
    else
      pieces.push_back(WrappedLine{shown, false});
    int firstChar = 0;
    for (WrappedLine& wrapped : pieces) {
      std::string& piece = wrapped.text;
      TextLine line;
      const int chars = static_cast<int>(CodePoints(piece));
      // underline counts from the start of the paragraph. After "one two" the next line starts at
      // 7 + 1 = 8 because a blank was removed, so underline 9 becomes character 1 there.
      if (underline >= firstChar && underline < firstChar + chars) line.underlineChar = underline - firstChar;
      firstChar += chars + (wrapped.blankRemoved ? 1 : 0);
      line.width = Measure(font, piece).width;
      if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) && line.width > width) {
        piece = WithEllipsis(font, piece, width);
        // The last three characters are now dots, so a mark there or beyond has lost its
        // character: "Save..." has 7, and marks from 4 on are dropped.
        if (line.underlineChar >= static_cast<int>(CodePoints(piece)) - 3) line.underlineChar = -1;
        line.width = Measure(font, piece).width;
      }
      line.text = std::move(piece);
      line.y = y;
      y += lineHeight;
      layout.lines.push_back(std::move(line));
    }
  }

  int shift = 0;
  const int total = y - rect.top;
  // Vertical alignment applies to single lines only. shift goes negative when the line is taller
  // than rect: height 30 in 20 gives -5, an equal overhang on both sides.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER)
      shift = (rect.bottom - rect.top - total) / 2;
    else if (format & DT_BOTTOM)
      shift = rect.bottom - rect.top - total;
  }
  RECT bounds{rect.left, rect.top + shift, rect.left, rect.top + shift + total};
  bool first = true;
  for (TextLine& line : layout.lines) {
    line.y += shift;
    if (format & DT_CENTER)
      line.x = rect.left + (width - line.width) / 2;
    else if (format & DT_RIGHT)
      line.x = rect.right - line.width;
    else
      line.x = rect.left;
    bounds.left = first ? line.x : std::min(bounds.left, line.x);
    bounds.right = first ? line.x + line.width : std::max(bounds.right, line.x + line.width);
    first = false;
  }
  layout.bounds = bounds;
  layout.height = shift + total;
  return layout;
}

}  // namespace platform
