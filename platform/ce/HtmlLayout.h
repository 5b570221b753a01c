#pragma once
// The HTML view's reading and layout of a page, apart from its window: the source becomes a list
// of painting steps (filled rectangles, then runs of text) for a given width.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Types.h"

namespace platform::ce {

struct HtmlFill {
  RECT rect;
  COLORREF color;
};

struct HtmlRun {
  int x = 0;
  int y = 0;     // top of its line
  int line = 0;  // which line of the page it belongs to
  std::string text;
  COLORREF color = 0;
  bool bold = false;
  bool small = false;
};

struct HtmlPage {
  std::vector<HtmlFill> fills;
  std::vector<HtmlRun> runs;
  int height = 0;
  // The text of each line, runs joined.
  std::vector<std::string> Lines() const;
};

// Measures text in one of the page's fonts (width in pixels) and gives a font's line height.
class HtmlMeasure {
 public:
  virtual ~HtmlMeasure() = default;
  virtual int Width(std::string_view text, bool bold, bool small) = 0;
  virtual int LineHeight(bool small) = 0;
};

// Lays the page out at the width.
HtmlPage LayOutHtml(std::string_view source, int width, HtmlMeasure& measure);

// A colour named as HTML names it ("black", "darkblue", "#RRGGBB"...); fallback when unknown.
COLORREF HtmlColor(std::string_view name, COLORREF fallback);
// Replaces the entities in text (&lt; &gt; &amp; &quot; &nbsp; &#N; &#xN;); an unknown or
// unfinished one stays as written.
std::string DecodeEntities(std::string_view text);

}  // namespace platform::ce
