// Text as dialogs and status bars draw it: every pixel inside the measured extent (layout and
// hit areas rely on it), ellipses that fit their rectangle, '&' marks underlining one character,
// centring that places the measured cell exactly, and wrapping that keeps lines inside the width.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextLayout.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/win32/Rects.h"

using namespace platform;
using platform::Testing::Canvas;

namespace {

// Draws text and compares where its pixels land with what the measuring calls report. InkBox
// reduces a canvas to the box around its ink, and SelectedFont keeps one entry of kFonts selected
// for a scope. Two tests run over that whole table; the others keep the font a dc starts with, and
// either compare two drawings pixel by pixel or hold the ink against a calculated rectangle. The
// last test also calls LayoutText directly, because the text of each line cannot be read back from
// pixels.
constexpr COLORREF kPaper = RGB(255, 255, 255);

// The smallest rectangle holding every pixel that is not paper (empty when none).
RECT InkBox(const Canvas& canvas, int w, int h) {
  // Starts inside out, so the first ink pixel sets all four sides. Without ink, left stays greater
  // than right, which is what the callers' ASSERT_LT on the two catches.
  RECT box{w, h, 0, 0};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (canvas.at(x, y) != kPaper) {
        box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
        // The + 1 makes right and bottom exclusive, as in other RECTs: a single pixel at (3, 4)
        // gives {3, 4, 4, 5}.
        box.right = std::max<LONG>(box.right, x + 1), box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

struct FontCase {
  const char* face;
  int height;
  int weight;
  bool italic;
};

// By the Win32 convention a negative height asks for the character height and a positive one for
// the whole cell, so both kinds are here, along with bold and italic faces.
const FontCase kFonts[] = {
    {"MS Shell Dlg", -11, FW_NORMAL, false}, {"Arial", 12, FW_NORMAL, false},
    {"MS Sans Serif", -13, FW_BOLD, false},  {"Arial Unicode", -16, FW_BOLD, false},
    {"Courier New", -12, FW_NORMAL, true},   {"Times New Roman", -20, FW_NORMAL, true},
};

// Declare it after its canvas: locals are destroyed in reverse order, so the destructor still
// finds a live dc.
class SelectedFont {
 public:
  SelectedFont(HDC dc, const FontCase& f)
      : dc_(dc),
        font_(CreateFont(f.height, 0, 0, 0, f.weight, f.italic, 0, 0, 0, 0, 0, 0, 0, f.face)),
        old_(SelectObject(dc, font_)) {}
  // The old font goes back first, so that font_ is no longer selected when it is deleted.
  ~SelectedFont() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }

 private:
  HDC dc_;
  // Must stay declared before old_, whose initialiser selects it: members are initialised in the
  // order of declaration.
  HFONT font_;
  HGDIOBJ old_;
};

}  // namespace

TEST(Text, EveryPixelLiesInsideTheMeasuredExtent) {
  const char* texts[] = {"Please login...", "Status: Offline.", "jfy|Wj", "Tarvo Sight Lite 1.0", "f", "j"};
  for (const FontCase& f : kFonts)
    for (const char* text : texts) {
      SCOPED_TRACE(testing::Message() << f.face << " " << f.height << " \"" << text << "\"");
      // Far larger than the text, which starts at (20, 20), so ink that strays left of or above
      // the origin shows up instead of falling off the canvas.
      Canvas canvas(400, 80);
      SelectedFont font(canvas.dc(), f);
      SetBkMode(canvas.dc(), TRANSPARENT);
      SIZE extent;
      ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), text, static_cast<int>(std::strlen(text)), &extent));
      ASSERT_TRUE(TextOut(canvas.dc(), 20, 20, text, static_cast<int>(std::strlen(text))));
      const RECT ink = InkBox(canvas, 400, 80);
      // Has to come first: the empty box {400, 80, 0, 0} would pass all four bounds below.
      ASSERT_LT(ink.left, ink.right) << "nothing drawn";
      EXPECT_GE(ink.left, 20);
      EXPECT_GE(ink.top, 20);
      EXPECT_LE(ink.right, 20 + extent.cx);
      EXPECT_LE(ink.bottom, 20 + extent.cy);
      TEXTMETRIC tm;
      ASSERT_TRUE(GetTextMetrics(canvas.dc(), &tm));
      EXPECT_EQ(extent.cy, tm.tmHeight);
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    }
}

TEST(Text, AnEllipsisFitsTheRectangle) {
  const char* text = "Failure. Port is not public available.";
  // Widths run from 12 to 260 in steps of 31, from a rectangle with hardly any room to a wide one;
  // at 260 it ends at x = 270, which leaves 30 columns to reveal an overrun.
  for (const FontCase& f : kFonts)
    for (int width = 12; width <= 260; width += 31) {
      SCOPED_TRACE(testing::Message() << f.face << " width " << width);
      Canvas canvas(300, 40);
      SelectedFont font(canvas.dc(), f);
      RECT r{10, 5, 10 + width, 35};
      // No clipping, so only the layout can keep the ink inside.
      DrawText(canvas.dc(), text, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
      const RECT ink = InkBox(canvas, 300, 40);
      ASSERT_LT(ink.left, ink.right);
      EXPECT_GE(ink.left, 10);
      EXPECT_LE(ink.right, 10 + width);
      SIZE whole;
      GetTextExtentPoint32(canvas.dc(), text, static_cast<int>(std::strlen(text)), &whole);
      // Measured with the same font on the same dc, so this tells whether shortening was needed at
      // all.
      if (whole.cx <= width) {
        // Room enough: exactly what TextOut draws.
        Canvas plain(300, 40);
        SelectedFont plainFont(plain.dc(), f);
        TextOut(plain.dc(), 10, 5, text, static_cast<int>(std::strlen(text)));
        const RECT plainInk = InkBox(plain, 300, 40);
        EXPECT_TRUE(EqualRect(&ink, &plainInk));
      }
    }
}

TEST(Text, PrefixUnderlinesOneCharacterAndDoubledAmpersandShowsOne) {
  Canvas marked(120, 30), plain(120, 30), doubled(120, 30), single(120, 30);
  RECT r{0, 0, 120, 30};
  DrawText(marked.dc(), "&File", -1, &r, DT_SINGLELINE);
  DrawText(plain.dc(), "File", -1, &r, DT_SINGLELINE);
  DrawText(doubled.dc(), "A&&B", -1, &r, DT_SINGLELINE);
  // DT_NOPREFIX takes the '&' literally, which makes this the reference picture for "A&&B".
  DrawText(single.dc(), "A&B", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
  SIZE f;
  GetTextExtentPoint32(plain.dc(), "F", 1, &f);
  TEXTMETRIC tm;
  GetTextMetrics(plain.dc(), &tm);
  int differing = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x) {
      if (marked.at(x, y) != plain.at(x, y)) {
        ++differing;
        EXPECT_LT(x, f.cx) << "underline beyond the F at " << x;
        // The text starts at y = 0, so the baseline lies at row tmAscent.
        EXPECT_GE(y, tm.tmAscent) << "underline above the baseline";
      }
      ASSERT_EQ(doubled.at(x, y), single.at(x, y)) << x << "," << y;
    }
  // Without this, a mark that draws no underline at all would pass the loop.
  EXPECT_GT(differing, 0);
}

TEST(Text, CentringPlacesTheMeasuredCell) {
  // DT_LEFT and DT_TOP are both 0, so the last case matches no flag test below and lands at (10,
  // 10).
  for (UINT format : {DT_CENTER | DT_VCENTER, DT_RIGHT | DT_BOTTOM, DT_LEFT | DT_TOP}) {
    Canvas laidOut(200, 60), placed(200, 60);
    const char* text = "Ready";
    RECT r{10, 10, 190, 50};
    // DT_CALCRECT overwrites the rectangle it is given, so it gets a copy and r keeps the full
    // area. It draws nothing, so laidOut is still blank for the real call.
    RECT size = r;
    DrawText(laidOut.dc(), text, -1, &size, DT_SINGLELINE | DT_CALCRECT);
    const int w = size.right - size.left, h = size.bottom - size.top;
    DrawText(laidOut.dc(), text, -1, &r, DT_SINGLELINE | format);
    // r is 180 wide and 40 high. A cell 31 wide would be centred at 10 + 149 / 2 = 84: the odd
    // pixel goes to the right.
    const int x = (format & DT_CENTER) ? 10 + (180 - w) / 2 : (format & DT_RIGHT) ? 190 - w : 10;
    const int y = (format & DT_VCENTER) ? 10 + (40 - h) / 2 : (format & DT_BOTTOM) ? 50 - h : 10;
    TextOut(placed.dc(), x, y, text, 5);
    for (int py = 0; py < 60; ++py)
      for (int px = 0; px < 200; ++px)
        ASSERT_EQ(laidOut.at(px, py), placed.at(px, py))
            << std::hex << format << std::dec << " at " << px << "," << py;
  }
}

TEST(Text, WordBreakKeepsLinesInsideTheWidth) {
  Canvas canvas(200, 200);
  const char* text =
      "Failure. Port is not public available.\nBut you can try to provide to your party one of the "
      "address from IP list.";
  RECT r{5, 5, 125, 195};
  RECT calc = r;
  const int height = DrawText(canvas.dc(), text, -1, &calc, DT_WORDBREAK | DT_CALCRECT);
  TEXTMETRIC tm;
  GetTextMetrics(canvas.dc(), &tm);
  // More than three lines and, by the next check, a whole number of them, so at least four.
  EXPECT_GT(height, 3 * tm.tmHeight);
  EXPECT_EQ(height % tm.tmHeight, 0);
  EXPECT_LE(calc.right, 125);
  // DT_NOCLIP lets a line that is too long show as ink beyond x = 125 rather than being cut off
  // there.
  DrawText(canvas.dc(), text, -1, &r, DT_WORDBREAK | DT_NOCLIP);
  const RECT ink = InkBox(canvas, 200, 200);
  EXPECT_LE(ink.right, 125);
  EXPECT_LE(ink.bottom, 5 + height);
}

// A word wider than the line (a library's path): with DT_EDITCONTROL, as a multi-line edit and
// a message box's text wrap, it is broken between characters at the width, every character kept
// and in order; plain DT_WORDBREAK keeps it whole, so the measured rectangle grows to hold it.
TEST(Text, EditControlWrappingBreaksAWordWiderThanTheLine) {
  Canvas canvas(200, 200);
  const std::string path = "See /work/build/videomail/mailgate/bin/../lib/librv_pocket.so now";
  const RECT r{5, 5, 125, 195};
  TEXTMETRIC tm;
  GetTextMetrics(canvas.dc(), &tm);

  // Each call gets its own copy of r, since a measuring call changes the rectangle and would hand
  // the next one a different width.
  RECT whole = r;
  DrawText(canvas.dc(), path.c_str(), -1, &whole, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_GT(whole.right, 125) << "one word, kept whole, is wider than the line";

  RECT calc = r;
  const int height = DrawText(canvas.dc(), path.c_str(), -1, &calc, DT_WORDBREAK | DT_EDITCONTROL | DT_CALCRECT);
  EXPECT_LE(calc.right, 125);
  EXPECT_GE(height, 3 * tm.tmHeight);
  RECT drawn = r;
  DrawText(canvas.dc(), path.c_str(), -1, &drawn, DT_WORDBREAK | DT_EDITCONTROL | DT_NOCLIP);
  const RECT ink = InkBox(canvas, 200, 200);
  EXPECT_LE(ink.right, 125);
  EXPECT_LE(ink.bottom, 5 + height);

  // The lines give the text again: only the blanks where lines break are taken away.
  LOGFONT request{};
  request.lfHeight = -11;
  std::strcpy(request.lfFaceName, "MS Shell Dlg");
  // LayoutText takes a font instance instead of a dc, so one is looked up by name and height.
  std::shared_ptr<FontInstance> font = FindFont(request);
  ASSERT_TRUE(font);
  const TextLayout layout = LayoutText(*font, path, r, DT_WORDBREAK | DT_EDITCONTROL);
  ASSERT_GE(layout.lines.size(), 3u);
  std::string joined;
  for (const TextLine& l : layout.lines) {
    // 120 is the width of r, 125 - 5.
    EXPECT_LE(l.width, 120) << l.text;
    joined += l.text;
  }
  std::string unbroken = path;
  // Blanks go from both sides, because those at line breaks are missing from the lines. A lost,
  // repeated or swapped character would still make the strings differ.
  std::erase(unbroken, ' ');
  std::erase(joined, ' ');
  EXPECT_EQ(joined, unbroken);
}
