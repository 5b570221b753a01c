#pragma once
// The rich-text document behind the text services: UTF-16 text that always ends with a
// paragraph mark, each character with its run format, and the layout of that text into lines
// of measured characters.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/FontEngine.h"
#include "platform/win32/Types.h"

namespace platform {

inline constexpr char16_t kParagraphMark = u'\r';

// The format of one run of characters.
struct RunFormat {
  std::u16string face = u"Arial";
  int twips = 200;  // 10 points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool autoColor = true;  // the host's text colour
  COLORREF color = 0;

  bool operator==(const RunFormat&) const = default;
};

class RichDocument {
 public:
  RichDocument();

  // Characters including the final paragraph mark (never below 1).
  long Length() const { return static_cast<long>(text_.size()); }
  const std::u16string& Text() const { return text_; }
  std::u16string Slice(long start, long end) const;
  const RunFormat& FormatAt(long pos) const;

  // Replaces [start, end) (clamped so that the final mark stays) with text in one format; '\n'
  // and "\r\n" become paragraph marks. The position after the new text.
  long Replace(long start, long end, std::u16string_view text, const RunFormat& format);
  // Gives [start, end) the format that change makes of each character's own.
  template <class Change>
  void Reformat(long start, long end, Change change) {
    Clamp(&start, &end, Length());
    for (long i = start; i < end; ++i) {
      RunFormat f = FormatAt(i);
      change(f);
      formatOf_[static_cast<size_t>(i)] = Intern(f);
    }
  }

  // Position rules: a surrogate pair is one character.
  long NextCharacter(long pos) const;
  long PreviousCharacter(long pos) const;

  static void Clamp(long* start, long* end, long length);

 private:
  uint32_t Intern(const RunFormat& format);

  std::u16string text_;
  std::vector<uint32_t> formatOf_;
  std::vector<RunFormat> formats_;
};

// The pixel size and font of a run format.
LOGFONT FontRequestFor(const RunFormat& format);

struct LaidLine {
  long start = 0;  // first character
  long end = 0;    // after the last character drawn (the paragraph mark not counted)
  long next = 0;   // first character of the next line
  int y = 0;
  int height = 0;
  int ascent = 0;
  // x of each position from start to end (end - start + 1 values), alignment applied.
  std::vector<int> x;
};

struct DocumentLayout {
  std::vector<LaidLine> lines;
  int width = 0;   // widest line
  int height = 0;  // all lines

  // The line holding a position (the last line for the end).
  size_t LineOf(long pos) const;
  int XOf(long pos) const;
  // The position nearest a content point.
  long PositionAt(int x, int y) const;
};

// Lays out the document for a view of wrapWidth pixels: lines break after paragraph marks and,
// with wrap, at the last blank that fits (or inside a word longer than the width). Every
// character shows as maskChar when it is not 0. alignment: PFA_LEFT, PFA_CENTER or PFA_RIGHT.
DocumentLayout LayOutDocument(const RichDocument& doc, int wrapWidth, bool wrap, char16_t maskChar,
                              int alignment);

// The font instance of a format (cached for the process).
std::shared_ptr<FontInstance> FontFor(const RunFormat& format);

}  // namespace platform
