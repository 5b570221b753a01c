// Faces as the programs name them: the names the layouts were drawn for come out in faces with the
// same character widths, so that texts laid out in pixels and dialog units fit; a character the
// first face lacks is still drawn, by the next face that has it; a request without a face name
// gets the generic family its pitch and family ask for.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/gdi/FontEngine.h"
#include "platform/gdi/tests/FaceWidths.h"

using namespace platform;

namespace {

LOGFONT Request(const char* face, int weight = FW_NORMAL, BYTE pitchAndFamily = 0) {
  LOGFONT lf;
  lf.lfHeight = -11;
  lf.lfWeight = weight;
  lf.lfPitchAndFamily = pitchAndFamily;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

}  // namespace

using Testing::FaceWidths;

// The dialog face and the common sans names come out in a face with Arial's widths, Times New
// Roman and Courier New in faces with theirs; bold in the bold widths.
TEST(Fonts, LayoutFacesComeOutInFacesWithTheirWidths) {
  using Testing::kArialBoldWidths, Testing::kArialWidths;
  const struct {
    const char* face;
    const FaceWidths& plain;
    const FaceWidths& bold;
  } cases[] = {
      {"MS Sans Serif", kArialWidths, kArialBoldWidths},
      {"MS Shell Dlg", kArialWidths, kArialBoldWidths},
      {"MS Shell Dlg 2", kArialWidths, kArialBoldWidths},
      {"ms shell dlg", kArialWidths, kArialBoldWidths},
      {"Tahoma", kArialWidths, kArialBoldWidths},
      {"System", kArialWidths, kArialBoldWidths},
      {"Helvetica", kArialWidths, kArialBoldWidths},
      {"Arial", kArialWidths, kArialBoldWidths},
      {"Arial Unicode", kArialWidths, kArialBoldWidths},
      {"Arial Unicode MS", kArialWidths, kArialBoldWidths},
      {"Times New Roman", Testing::kTimesWidths, Testing::kTimesBoldWidths},
      {"Courier New", Testing::kCourierWidths, Testing::kCourierWidths},
  };
  for (const auto& c : cases)
    for (const int weight : {FW_NORMAL, FW_BOLD})
      EXPECT_EQ(Testing::WidthMisfits(Request(c.face, weight), weight == FW_BOLD ? c.bold : c.plain), "")
          << c.face << " " << weight;
}

// A character the first face lacks (a chess king: Liberation Sans has none) is drawn with
// DejaVu Sans's glyph at the same size, not as the first face's missing-glyph box.
TEST(Fonts, ACharacterTheFirstFaceLacksComesFromTheNextFaceThatHasIt) {
  constexpr char32_t kKing = 0x2654;
  const LOGFONT dialog = Request("MS Shell Dlg");
  ASSERT_NE(FontFamilyFor(dialog), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor(dialog, kKing), "DejaVu Sans");
  EXPECT_EQ(FontFamilyFor(dialog, U'A'), FontFamilyFor(dialog));

  const std::shared_ptr<FontInstance> dialogFont = FindFont(dialog);
  const std::shared_ptr<FontInstance> dejaVu = FindFont(Request("DejaVu Sans"));
  const Glyph& fallen = dialogFont->GlyphOf(kKing);
  const Glyph& own = dejaVu->GlyphOf(kKing);
  EXPECT_GT(fallen.width, 0);
  EXPECT_EQ(fallen.advance, own.advance);
  EXPECT_EQ(fallen.width, own.width);
  EXPECT_EQ(fallen.height, own.height);
  EXPECT_EQ(fallen.coverage, own.coverage);
}

// Without a face name the pitch and family choose: fixed pitch or the modern family give a face
// whose characters all advance alike, the others a proportional one.
TEST(Fonts, ARequestWithoutANameGetsTheGenericFamilyOfItsPitch) {
  const struct {
    BYTE pitchAndFamily;
    bool fixed;
  } cases[] = {{FIXED_PITCH, true}, {FF_MODERN, true}, {FF_SWISS, false}, {FF_ROMAN, false}, {0, false}};
  for (const auto& c : cases) {
    std::shared_ptr<FontInstance> font = FindFont(Request("", FW_NORMAL, c.pitchAndFamily));
    ASSERT_FALSE(FontFamilyFor(Request("", FW_NORMAL, c.pitchAndFamily)).empty());
    EXPECT_EQ(font->GlyphOf(U'i').advance == font->GlyphOf(U'W').advance, c.fixed)
        << "pitch and family " << int{c.pitchAndFamily};
  }
}

// Chat lines and user names come from people anywhere: a line mixing Latin, Cyrillic, Chinese,
// Japanese, Korean, and a line of the emoji people type most (faces, hands, hearts, party,
// fire, rocket), draw every character from some installed face, none as the missing-glyph box
// (what the first face draws for a code point no face has). The chat boxes of the player and of
// the full-screen window ask for these faces.
TEST(Fonts, AChatLineInEveryScriptDrawsEveryCharacter) {
  const std::u32string lines[] = {
      U"Hi Привет 中文 日本語 かな 한국어 😀",
      U"😀😂❤👍🎉🔥🙂👋🚀😉😢😍👏🙏💯✨⭐☀✔",
  };
  constexpr char32_t kNoFaceHasIt = 0x10FFFD;  // the last private-use code point
  // The chat boxes write in bold "Arial Unicode" and "Arial"; dialogs and lists in the others.
  for (const char* face : {"MS Shell Dlg", "Tahoma", "Arial", "Arial Unicode", "Courier New", ""}) {
    for (const int weight : {FW_NORMAL, FW_BOLD}) {
      const std::shared_ptr<FontInstance> font = FindFont(Request(face, weight));
      const Glyph missing = font->GlyphOf(kNoFaceHasIt);
      ASSERT_GT(missing.width, 0) << face << ": the missing-glyph box draws nothing";
      for (const std::u32string& line : lines) {
        for (const char32_t c : line) {
          if (c == U' ') continue;
          const Glyph& glyph = font->GlyphOf(c);
          EXPECT_GT(glyph.width, 0) << face << " " << weight << " U+" << std::hex << static_cast<uint32_t>(c);
          EXPECT_FALSE(glyph.width == missing.width && glyph.height == missing.height &&
                       glyph.coverage == missing.coverage)
              << face << " " << weight << " U+" << std::hex << static_cast<uint32_t>(c)
              << " draws as the missing-glyph box (" << FontFamilyFor(Request(face, weight), c) << ")";
        }
      }
    }
  }
}
