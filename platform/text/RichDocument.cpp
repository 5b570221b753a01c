/*
 * Stores text as UTF-16 with one format index per code unit, and turns it into lines of measured
 * positions. Replace and Reformat change the document, and both get their index from Intern, so
 * equal formats share one table entry. LayOutDocument takes a cached font for each run through
 * FontFor and returns a DocumentLayout with no link back to the document, so it has to be built
 * again after a change. LineOf, XOf and PositionAt then translate between text positions and
 * pixels in that result.
 */
#include "platform/text/RichDocument.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/Utf16.h"
#include "platform/text/TextServices.h"

namespace platform {
namespace {

// The screen's dots per inch, which point sizes are drawn at.
constexpr int kDotsPerInch = 96;
constexpr int kTwipsPerInch = 1440;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text with '\n' and "\r\n" made paragraph marks.
std::u16string WithParagraphMarks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The return is dropped and the newline after it becomes the mark, so "a\r\nb" gives "a\rb"; a
    // lone return is already a mark and passes through.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    out.push_back(text[i] == u'\n' ? kParagraphMark : text[i]);
  }
  return out;
}

}  // namespace

RichDocument::RichDocument() : text_(1, kParagraphMark), formatOf_(1, 0), formats_(1) {}

void RichDocument::Clamp(long* start, long* end, long length) {
  *start = std::clamp(*start, 0L, length);
  *end = std::clamp(*end, 0L, length);
  // Ends in reverse order are accepted: (7, 3) with length 5 is cut to (5, 3) and comes out as (3,
  // 5).
  if (*start > *end) std::swap(*start, *end);
}

std::u16string RichDocument::Slice(long start, long end) const {
  Clamp(&start, &end, Length());
  return text_.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// The reference points into formats_, which may move when Intern adds an entry, so copy the format
// before changing the document.
const RunFormat& RichDocument::FormatAt(long pos) const {
  pos = std::clamp(pos, 0L, Length() - 1);
  return formats_[formatOf_[static_cast<size_t>(pos)]];
}

// Entries are appended and not removed, which keeps the indices already in formatOf_ valid.
uint32_t RichDocument::Intern(const RunFormat& format) {
  for (size_t i = 0; i < formats_.size(); ++i)
    if (formats_[i] == format) return static_cast<uint32_t>(i);
  formats_.push_back(format);
  return static_cast<uint32_t>(formats_.size() - 1);
}

long RichDocument::Replace(long start, long end, std::u16string_view text, const RunFormat& format) {
  // The limit is one short of the length, so the final mark stays outside the replaced part.
  Clamp(&start, &end, Length() - 1);
  // Converted first because "\r\n" shrinks to one unit: formatOf_ and the returned position must
  // count the units really stored.
  const std::u16string inserted = WithParagraphMarks(text);
  const uint32_t f = Intern(format);
  text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), inserted);
  formatOf_.erase(formatOf_.begin() + start, formatOf_.begin() + end);
  formatOf_.insert(formatOf_.begin() + start, inserted.size(), f);
  return start + static_cast<long>(inserted.size());
}

long RichDocument::NextCharacter(long pos) const {
  if (pos >= Length()) return Length();
  ++pos;
  // With a pair at 4 and 5, position 4 goes on to 6; an unpaired half counts as one character.
  if (pos < Length() && IsLowSurrogate(text_[static_cast<size_t>(pos)]) &&
      IsHighSurrogate(text_[static_cast<size_t>(pos - 1)]))
    ++pos;
  return pos;
}

long RichDocument::PreviousCharacter(long pos) const {
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && IsLowSurrogate(text_[static_cast<size_t>(pos)]) &&
      IsHighSurrogate(text_[static_cast<size_t>(pos - 1)]))
    --pos;
  return pos;
}

LOGFONT FontRequestFor(const RunFormat& format) {
  LOGFONT request;
  // Rounds to the nearest pixel: 200 twips give (19200 + 720) / 1440 = 13, requested as -13. The
  // minus sign asks for character height rather than cell height, and the minimum of 1 avoids 0,
  // which means a default size.
  request.lfHeight = -std::max(1, (format.twips * kDotsPerInch + kTwipsPerInch / 2) / kTwipsPerInch);
  request.lfWeight = format.bold ? FW_BOLD : FW_NORMAL;
  request.lfItalic = format.italic ? 1 : 0;
  request.lfUnderline = format.underline ? 1 : 0;
  const std::string face = Utf16ToUtf8(format.face);
  std::strncpy(request.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  return request;
}

std::shared_ptr<FontInstance> FontFor(const RunFormat& format) {
  // Layout asks for a font per character; the engine's own lookup is slower than this map.
  static std::mutex lock;
  static std::map<std::tuple<std::u16string, int, bool, bool, bool>, std::shared_ptr<FontInstance>> cache;
  // Colour is left out because DrawRun sets it when drawing, so runs that differ in colour alone
  // share a font.
  const auto key = std::make_tuple(format.face, format.twips, format.bold, format.italic, format.underline);
  std::lock_guard<std::mutex> hold(lock);
  auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  std::shared_ptr<FontInstance> font = FindFont(FontRequestFor(format));
  cache.emplace(key, font);
  return font;
}

size_t DocumentLayout::LineOf(long pos) const {
  // With lines whose next is 5 and 9, position 5 is on the second line: a break position belongs
  // to the line after it.
  for (size_t i = 0; i < lines.size(); ++i)
    if (pos < lines[i].next) return i;
  return lines.empty() ? 0 : lines.size() - 1;
}

int DocumentLayout::XOf(long pos) const {
  if (lines.empty()) return 0;
  const LaidLine& line = lines[LineOf(pos)];
  const long at = std::clamp(pos, line.start, line.end);
  return line.x[static_cast<size_t>(at - line.start)];
}

long DocumentLayout::PositionAt(int x, int y) const {
  if (lines.empty()) return 0;
  // A point above the text falls on the first line and one below it on the last.
  size_t i = 0;
  while (i + 1 < lines.size() && y >= lines[i].y + lines[i].height) ++i;
  const LaidLine& line = lines[i];
  long best = line.start;
  int bestDistance = std::abs(line.x[0] - x);
  for (long p = line.start + 1; p <= line.end; ++p) {
    const int distance = std::abs(line.x[static_cast<size_t>(p - line.start)] - x);
    if (distance < bestDistance) {
      best = p;
      bestDistance = distance;
    }
  }
  return best;
}

DocumentLayout LayOutDocument(const RichDocument& doc, int wrapWidth, bool wrap, char16_t maskChar,
                              int alignment) {
  DocumentLayout layout;
  const std::u16string& text = doc.Text();
  const long length = doc.Length();

  // Advance of every code unit (the low half of a pair advances 0) and line metrics per unit.
  std::vector<int> advance(static_cast<size_t>(length), 0);
  std::vector<int> ascent(static_cast<size_t>(length), 0);
  std::vector<int> descent(static_cast<size_t>(length), 0);
  const RunFormat* lastFormat = nullptr;
  std::shared_ptr<FontInstance> font;
  for (long i = 0; i < length; i = doc.NextCharacter(i)) {
    // Runs share one interned format, so the font changes only where the run does.
    const RunFormat& format = doc.FormatAt(i);
    if (&format != lastFormat) {
      font = FontFor(format);
      lastFormat = &format;
    }
    char32_t c = text[static_cast<size_t>(i)];
    // Joins a pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (IsHighSurrogate(static_cast<char16_t>(c)) && i + 1 < length &&
        IsLowSurrogate(text[static_cast<size_t>(i + 1)]))
      c = 0x10000 + ((c - 0xD800) << 10) + (text[static_cast<size_t>(i + 1)] - 0xDC00);
    if (maskChar != 0 && c != kParagraphMark) c = maskChar;
    // DrawRun also shows a tab as a space, so the measured and drawn widths agree.
    if (c == u'\t') c = u' ';
    advance[static_cast<size_t>(i)] = c == kParagraphMark ? 0 : font->GlyphOf(c).advance;
    ascent[static_cast<size_t>(i)] = font->Ascent();
    descent[static_cast<size_t>(i)] = font->Descent();
  }

  int y = 0;
  long start = 0;
  while (start < length) {
    // Find where this line ends: at a paragraph mark, or where the width runs out.
    long end = start;
    long lastBlankBreak = -1;
    int width = 0;
    while (end < length && text[static_cast<size_t>(end)] != kParagraphMark) {
      const int w = advance[static_cast<size_t>(end)];
      // A line takes at least one character even if that is wider than the view; otherwise next
      // would equal start and the loop would not end.
      if (wrap && end > start && width + w > wrapWidth) break;
      width += w;
      const long after = doc.NextCharacter(end);
      if (text[static_cast<size_t>(end)] == u' ') lastBlankBreak = after;
      end = after;
    }
    long next;
    const bool atMark = end < length && text[static_cast<size_t>(end)] == kParagraphMark;
    if (atMark) {
      next = end + 1;
    } else if (end < length && lastBlankBreak > start) {
      // The blank stays on the line it ends: "ab cd" with room for four equal characters stops at
      // 4, goes back to 3 and splits into "ab " and "cd".
      end = lastBlankBreak;
      next = lastBlankBreak;
    } else {
      next = end;
    }
    LaidLine line;
    line.start = start;
    line.end = end;
    line.next = next;
    line.y = y;
    int up = 0;
    int down = 0;
    // The mark's font sets an empty line's height.
    for (long i = start; i < std::max(end, std::min(start + 1, length)); ++i) {
      up = std::max(up, ascent[static_cast<size_t>(i)]);
      down = std::max(down, descent[static_cast<size_t>(i)]);
    }
    line.ascent = up;
    line.height = up + down;
    int lineWidth = 0;
    for (long i = start; i < end; ++i) lineWidth += advance[static_cast<size_t>(i)];
    int x = 0;
    // In a view of 100 a line of 40 starts at 30 when centred and at 60 when right-aligned; a line
    // wider than the view starts at 0.
    if (alignment == PFA_CENTER) x = std::max(0, (wrapWidth - lineWidth) / 2);
    if (alignment == PFA_RIGHT) x = std::max(0, wrapWidth - lineWidth);
    line.x.push_back(x);
    for (long i = start; i < end; ++i) {
      x += advance[static_cast<size_t>(i)];
      line.x.push_back(x);
    }
    layout.width = std::max(layout.width, lineWidth);
    y += line.height;
    layout.lines.push_back(std::move(line));
    start = next;
  }
  layout.height = y;
  return layout;
}

}  // namespace platform
