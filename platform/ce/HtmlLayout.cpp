/*
 * Turns HTML source into filled rectangles and positioned runs of text for one width. The source
 * is first cut into tag and text tokens; Layout then walks them in order, with the token index
 * passing from Run through Row and Inline and back, so each knows where the other stopped. Inline
 * feeds words to a Flow, which wraps them in its box and appends runs to the page. Layout carries
 * the vertical position from box to box, and all boxes draw on one line counter.
 */
#include "platform/ce/HtmlLayout.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "platform/core/Utf8.h"
#include "platform/win32/GdiValues.h"

namespace platform::ce {
namespace {

constexpr int kPageMargin = 2;
constexpr int kCellPadding = 1;
constexpr int kQuoteIndent = 16;
constexpr int kQuoteGap = 4;
constexpr size_t kMaxNesting = 32;  // blockquote or style levels kept; deeper ones count as text styles only

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct Token {
  bool tag = false;
  bool closing = false;
  std::string name;  // lower case
  std::map<std::string, std::string> attributes;
  std::string text;  // decoded, for text tokens
};

// A slash before a name is skipped, so br/ yields no attribute. A name without = gets an empty
// value, and a repeated name keeps its last one.
void ReadAttributes(std::string_view body, Token& t) {
  size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && (std::isspace(static_cast<unsigned char>(body[i])) || body[i] == '/')) ++i;
    size_t start = i;
    while (i < body.size() && body[i] != '=' && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    std::string name = Lower(body.substr(start, i - start));
    while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
    std::string value;
    if (i < body.size() && body[i] == '=') {
      ++i;
      while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
      if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
        const char quote = body[i++];
        start = i;
        while (i < body.size() && body[i] != quote) ++i;
        value = body.substr(start, i - start);
        if (i < body.size()) ++i;
      } else {
        start = i;
        while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
        value = body.substr(start, i - start);
      }
    }
    if (!name.empty()) t.attributes[name] = DecodeEntities(value);
  }
}

// Tags are found before entities are decoded, so an escaped &lt; ends up as a character of text
// and cannot open a tag.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      const size_t end = s.find('>', i);
      if (end == std::string_view::npos) break;  // an unfinished tag is not shown
      std::string_view body = s.substr(i + 1, end - i - 1);
      i = end + 1;
      if (body.substr(0, 3) == "!--") {
        // The search starts again just behind the opening !--, because the first > may belong to
        // the comment's own text, as in a > b.
        const size_t close = s.find("-->", i - 1 - body.size() + 3);
        i = close == std::string_view::npos ? s.size() : close + 3;
        continue;
      }
      if (body.empty() || body[0] == '!' || body[0] == '?') continue;
      Token t;
      t.tag = true;
      if (body[0] == '/') {
        t.closing = true;
        body.remove_prefix(1);
      }
      size_t n = 0;
      while (n < body.size() && !std::isspace(static_cast<unsigned char>(body[n])) && body[n] != '/') ++n;
      t.name = Lower(body.substr(0, n));
      ReadAttributes(body.substr(n), t);
      // Scripts and styles are dropped with everything up to their end.
      if (!t.closing && (t.name == "script" || t.name == "style")) {
        // The content is searched as raw text, so a < inside a script opens no tag. Lower keeps
        // the length, so the offset found also holds in s. Without an end tag the rest of the
        // source is dropped.
        const std::string lower = Lower(s.substr(i));
        const size_t close = lower.find("</" + t.name);
        if (close == std::string::npos) break;
        const size_t after = s.find('>', i + close);
        i = after == std::string_view::npos ? s.size() : after + 1;
        continue;
      }
      out.push_back(std::move(t));
    } else {
      const size_t end = std::min(s.find('<', i), s.size());
      Token t;
      t.text = DecodeEntities(s.substr(i, end - i));
      out.push_back(std::move(t));
      i = end;
    }
  }
  return out;
}

struct Style {
  COLORREF color = RGB(0, 0, 0);
  int bold = 0;
  int small = 0;
};

// Lays out inline text inside a box, line by line. Lines are numbered across the page (lines)
// so that the runs of one line share a number.
class Flow {
 public:
  // Each box takes a fresh line number at once, so cells that start at the same height are not
  // joined into one line.
  Flow(HtmlPage& page, HtmlMeasure& measure, int left, int right, int top, int& lines)
      : page_(page),
        measure_(measure),
        left_(left),
        right_(right),
        y_(top),
        x_(left),
        lines_(lines),
        line_(++lines) {}

  // A run of blanks becomes one pending space, settled when the next word comes. It outlives the
  // call, so a blank in front of a tag still parts the words on either side. A no-break space is
  // not a blank here and stays within its word.
  void Text(const std::string& text, const Style& style) {
    size_t i = 0;
    while (i < text.size()) {
      if (IsSpace(text[i])) {
        pendingSpace_ = true;
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && !IsSpace(text[end])) ++end;
      Word(text.substr(i, end - i), style);
      i = end;
    }
  }

  void Break(const Style& style) {
    // An empty line has no height yet, so it takes that of the current font. This is what makes
    // the second of two breaks leave a blank line.
    if (lineHeight_ == 0) lineHeight_ = measure_.LineHeight(style.small > 0);
    NewLine();
  }

  // Ends the current line when it holds something.
  void EndLine() {
    if (x_ > left_) NewLine();
  }

  // The amounts are relative, so the end of a quote passes them negated. The line is ended first,
  // because x_ > left_ is the test for a line that holds something and must not see left_ move.
  void Indent(int left, int right) {
    EndLine();
    left_ += left;
    right_ = std::max(left_ + 1, right_ - right);
    x_ = left_;
  }
  void Space(int pixels) { y_ += pixels; }
  int Bottom() const { return y_ + (x_ > left_ ? lineHeight_ : 0); }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void NewLine() {
    y_ += lineHeight_;
    lineHeight_ = 0;
    x_ = left_;
    pendingSpace_ = false;
    line_ = ++lines_;
  }

  // The space counts only between words, so none starts a line. In a box from 0 to 100 with 10
  // pixels a character, a spaced word of 5 at x 50 needs 50 + 10 + 50 = 110 and wraps; at x 40 it
  // ends at 100 and stays.
  void Word(std::string word, const Style& style) {
    const bool bold = style.bold > 0, small = style.small > 0;
    int space = pendingSpace_ && x_ > left_ ? measure_.Width(" ", bold, small) : 0;
    int width = measure_.Width(word, bold, small);
    if (x_ > left_ && x_ + space + width > right_) {
      NewLine();
      space = 0;
    }
    // A word wider than the box is cut where it no longer fits.
    while (width > right_ - left_ && word.size() > 1) {
      // Any line already begun was ended above, so the piece starts at left_. With 10 pixels a
      // letter and a box of 100, a word of 25 letters goes out as 10, 10 and 5.
      size_t fit = word.size() - 1;
      while (fit > 1 && measure_.Width(word.substr(0, fit), bold, small) > right_ - x_) --fit;
      fit = CutUtf8(word, fit).size();
      // At least one byte must go out each round, or the loop would never end.
      if (fit == 0) fit = std::min<size_t>(word.size(), 1);
      Place(word.substr(0, fit), style, space);
      space = 0;
      NewLine();
      word = word.substr(fit);
      width = measure_.Width(word, bold, small);
    }
    if (!word.empty()) Place(word, style, space);
    pendingSpace_ = false;
  }

  // The space is part of the run it precedes, so x is taken before it. y is the top of the line,
  // so small and normal text share their upper edge, and the taller font sets the line height.
  void Place(const std::string& word, const Style& style, int space) {
    const bool bold = style.bold > 0, small = style.small > 0;
    HtmlRun run;
    run.x = x_;
    run.y = y_;
    run.line = line_;
    run.text = space > 0 ? " " + word : word;
    run.color = style.color;
    run.bold = bold;
    run.small = small;
    page_.runs.push_back(std::move(run));
    x_ += space + measure_.Width(word, bold, small);
    lineHeight_ = std::max(lineHeight_, measure_.LineHeight(small));
  }

  HtmlPage& page_;
  HtmlMeasure& measure_;
  int left_, right_;
  int y_;
  int x_;
  int lineHeight_ = 0;
  bool pendingSpace_ = false;
  int& lines_;
  int line_;
};

class Layout {
 public:
  Layout(HtmlPage& page, HtmlMeasure& measure, int width) : page_(page), measure_(measure), width_(width) {}

  // The style outlives each Flow, so bold left open in one stretch of text still holds in the next
  // and in the rows between.
  void Run(const std::vector<Token>& tokens) {
    y_ = kPageMargin;
    size_t i = 0;
    Style style;
    while (i < tokens.size()) {
      const Token& t = tokens[i];
      if (t.tag && !t.closing && t.name == "tr") {
        i = Row(tokens, i + 1, style);
        continue;
      }
      if (t.tag && !t.closing && t.name == "td") {  // a cell outside a row: a row of its own
        i = Row(tokens, i, style);
        continue;
      }
      // Anything else outside a table row flows at full width.
      Flow flow(page_, measure_, kPageMargin, width_ - kPageMargin, y_, lines_);
      const size_t next = Inline(tokens, i, flow, style, true);
      y_ = flow.Bottom();
      // Inline stops in front of a row's or cell's end; one standing outside any row (a stray
      // </tr> or </td>) is passed over here, or the page would never be laid out.
      i = next > i ? next : i + 1;
    }
    page_.height = y_ + kPageMargin;
  }

 private:
  // Cells of one row up to </tr>: each gets an equal share of the width.
  size_t Row(const std::vector<Token>& tokens, size_t i, const Style& outer) {
    // Cells are counted before the first is laid out, because each share depends on the total. The
    // count stops at the same tags as the loop below, which keeps index under cells.
    size_t cells = 0;
    for (size_t k = i; k < tokens.size(); ++k) {
      const Token& t = tokens[k];
      if (t.tag && t.name == "tr") break;
      if (t.tag && !t.closing && t.name == "td") ++cells;
      if (t.tag && t.name == "table") break;
    }
    cells = std::max<size_t>(cells, 1);
    const int top = y_;
    int bottom = top;
    struct Cell {
      RECT rect;
      COLORREF color;
      bool filled;
    };
    std::vector<Cell> backgrounds;
    const size_t fillsBefore = page_.fills.size();
    size_t index = 0;
    while (i < tokens.size()) {
      const Token& t = tokens[i];
      if (t.tag && t.name == "tr") {
        // An opening tr is left for Run, so a row without an end tag closes where the next one
        // begins.
        if (t.closing) ++i;
        break;
      }
      if (t.tag && t.name == "table") break;
      if (t.tag && !t.closing && t.name == "td") {
        // Both edges come from the full width, not from adding up a rounded share, so neighbours
        // meet and the last cell ends at width_. For 100 pixels and 3 cells: 0 to 33, 33 to 66, 66
        // to 100.
        const int left = static_cast<int>(index * static_cast<size_t>(width_) / cells);
        const int right = static_cast<int>((index + 1) * static_cast<size_t>(width_) / cells);
        Cell cell{RECT{left, top, right, top}, 0, false};
        auto bg = t.attributes.find("bgcolor");
        if (bg != t.attributes.end()) {
          cell.color = HtmlColor(bg->second, RGB(255, 255, 255));
          cell.filled = true;
        }
        Flow flow(page_, measure_, left + kCellPadding, right - kCellPadding, top + kCellPadding, lines_);
        Style style = outer;
        i = Inline(tokens, i + 1, flow, style, false);
        bottom = std::max(bottom, flow.Bottom() + kCellPadding);
        backgrounds.push_back(cell);
        ++index;
        continue;
      }
      ++i;  // text or tags between cells are not shown
    }
    // Backgrounds wait until the row is done, since each one reaches down to the bottom of the
    // tallest cell.
    std::vector<HtmlFill> fills;
    for (Cell& c : backgrounds)
      if (c.filled) fills.push_back(HtmlFill{RECT{c.rect.left, top, c.rect.right, bottom}, c.color});
    page_.fills.insert(page_.fills.begin() + static_cast<long>(fillsBefore), fills.begin(), fills.end());
    y_ = bottom;
    return i;
  }

  // Inline content up to the end of its cell (or, outside a table, up to the next row).
  size_t Inline(const std::vector<Token>& tokens, size_t i, Flow& flow, Style& style, bool topLevel) {
    std::vector<Style> styles;
    while (i < tokens.size()) {
      const Token& t = tokens[i];
      if (!t.tag) {
        flow.Text(t.text, style);
        ++i;
        continue;
      }
      const std::string& n = t.name;
      // These tags end the current box. Inside a cell, tr, table and a new td are left unread for
      // Row, so a cell may lack its end tag. A table inside a cell ends the row too, and Run then
      // lays out the inner rows at full width.
      if (n == "tr" || n == "table" || (n == "td" && (topLevel || !t.closing))) {
        if (topLevel && n == "table") {
          ++i;
          if (t.closing) continue;
          flow.EndLine();
          return i;
        }
        if (!topLevel && n == "td" && t.closing) ++i;
        return i;
      }
      if (n == "td") {  // </td> inside a cell
        return i + 1;
      }
      ++i;
      if (n == "br") {
        flow.Break(style);
      } else if (n == "p" || n == "div") {
        flow.EndLine();
      } else if (n == "blockquote") {
        if (t.closing) {
          flow.Indent(-kQuoteIndent, -kQuoteIndent);
          flow.Space(kQuoteGap);
        } else if (styles.size() < kMaxNesting) {
          flow.Space(kQuoteGap);
          flow.Indent(kQuoteIndent, kQuoteIndent);
        }
      } else if (n == "b" || n == "strong") {
        // A count rather than a flag keeps text bold until the outermost tag closes, and a stray
        // closing tag leaves it at zero.
        style.bold += t.closing ? (style.bold > 0 ? -1 : 0) : 1;
      } else if (n == "small") {
        style.small += t.closing ? (style.small > 0 ? -1 : 0) : 1;
      } else if (n == "font") {
        if (t.closing) {
          if (!styles.empty()) {
            // Only the colour comes back; bold and small keep their own counts, so a b opened
            // inside the font can outlive it.
            style.color = styles.back().color;
            styles.pop_back();
          }
        } else {
          // The style is saved even when the tag names no colour, so that its end tag finds an
          // entry of its own.
          if (styles.size() < kMaxNesting) styles.push_back(style);
          auto c = t.attributes.find("color");
          if (c != t.attributes.end()) style.color = HtmlColor(c->second, style.color);
        }
      }
    }
    return i;
  }

  HtmlPage& page_;
  HtmlMeasure& measure_;
  int width_;
  int y_ = 0;
  int lines_ = 0;
};

}  // namespace

// Joins neighbouring runs that share a line number. A blank line has no runs and so leaves no
// entry.
std::vector<std::string> HtmlPage::Lines() const {
  std::vector<std::string> lines;
  int current = -1;
  for (const HtmlRun& r : runs) {
    if (r.line != current) {
      lines.emplace_back();
      current = r.line;
      lines.back() = !r.text.empty() && r.text[0] == ' ' ? r.text.substr(1) : r.text;
      continue;
    }
    lines.back() += r.text;
  }
  return lines;
}

HtmlPage LayOutHtml(std::string_view source, int width, HtmlMeasure& measure) {
  HtmlPage page;
  // The floor is 2 * 2 + 1 = 5 pixels, which leaves one pixel between the margins even for a
  // window without any width.
  Layout layout(page, measure, std::max(width, 2 * kPageMargin + 1));
  layout.Run(Tokenize(source));
  return page;
}

// Names are tried first, then six hex digits, with or without the #, in either case. "#FF8000"
// becomes 0xFF8000, from which the shifts take 255, 128 and 0. A short form such as "#FFF" gives
// the fallback.
COLORREF HtmlColor(std::string_view name, COLORREF fallback) {
  static const std::map<std::string, COLORREF> named = {
      {"black", RGB(0, 0, 0)},          {"white", RGB(255, 255, 255)}, {"blue", RGB(0, 0, 255)},
      {"darkblue", RGB(0, 0, 139)},     {"navy", RGB(0, 0, 128)},      {"red", RGB(255, 0, 0)},
      {"darkred", RGB(139, 0, 0)},      {"green", RGB(0, 128, 0)},     {"darkgreen", RGB(0, 100, 0)},
      {"gray", RGB(128, 128, 128)},     {"grey", RGB(128, 128, 128)},  {"silver", RGB(192, 192, 192)},
      {"yellow", RGB(255, 255, 0)},     {"maroon", RGB(128, 0, 0)},    {"purple", RGB(128, 0, 128)},
      {"teal", RGB(0, 128, 128)},       {"olive", RGB(128, 128, 0)},   {"aqua", RGB(0, 255, 255)},
      {"fuchsia", RGB(255, 0, 255)},    {"lime", RGB(0, 255, 0)},      {"orange", RGB(255, 165, 0)},
      {"lightblue", RGB(173, 216, 230)}};
  const std::string key = Lower(name);
  auto it = named.find(key);
  if (it != named.end()) return it->second;
  std::string_view hex = key;
  if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
  if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(),
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
    const unsigned long v = std::strtoul(std::string(hex).c_str(), nullptr, 16);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  return fallback;
}

std::string DecodeEntities(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    const size_t semi = text.find(';', i);
    // A semicolon more than 10 bytes on is not taken as the end of this entity. The limit also
    // leaves at most 8 decimal or 7 hex digits, so strtoul cannot overflow.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i++];
      continue;
    }
    const std::string name = Lower(text.substr(i + 1, semi - i - 1));
    char32_t c = 0;
    if (name == "lt")
      c = '<';
    else if (name == "gt")
      c = '>';
    else if (name == "amp")
      c = '&';
    else if (name == "quot")
      c = '"';
    else if (name == "apos")
      c = '\'';
    else if (name == "nbsp")
      c = 0xA0;
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits = name.substr(hex ? 2 : 1);
      if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char d) {
            return hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0
                       : std::isdigit(static_cast<unsigned char>(d)) != 0;
          })) {
        const unsigned long v = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        // Zero, surrogates and values beyond Unicode leave c at 0, which keeps the entity as
        // written.
        if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) c = static_cast<char32_t>(v);
      }
    }
    if (c == 0) {
      // Only the & goes out and reading resumes right behind it, so in &&lt; the second & still
      // starts an entity.
      out += text[i++];
      continue;
    }
    AppendUtf8(out, c);
    i = semi + 1;
  }
  return out;
}

}  // namespace platform::ce
