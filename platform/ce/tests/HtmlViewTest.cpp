// The HTML view as the message history uses it: pages added in pieces render the subset of
// HTML the history writes (cells with a background, coloured, small and bold text, breaks,
// quoted blocks, entities), long text wraps, and nothing of a script or a stray tag shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/ce/HtmlLayout.h"
#include "platform/ce/HtmlView.h"
#include "platform/core/Utf16.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using namespace platform::ce;
using platform::Testing::TestWindow;

namespace {

// Every character 6 pixels wide, bold 7; lines 10 pixels high, small ones 8.
class FixedMeasure final : public HtmlMeasure {
 public:
  // Width counts bytes, not characters, and ignores the small flag: "abcd" is 24 wide, or 28 in
  // bold. The expected line breaks below depend on these numbers.
  int Width(std::string_view text, bool bold, bool) override {
    return static_cast<int>(text.size()) * (bold ? 7 : 6);
  }
  int LineHeight(bool small) override { return small ? 8 : 10; }
};

// Ends each line with a bar, so an empty line shows up as "||" and a page without lines gives "".
std::string Joined(const HtmlPage& page) {
  std::string out;
  for (const std::string& line : page.Lines()) out += line + "|";
  return out;
}

}  // namespace

// Each row gives a source, a page width and the expected lines in the form Joined writes. At width
// 64 the unbroken alphabet splits after ten letters, since 2 + 10*6 = 62 fits and 2 + 11*6 = 68
// does not, which leaves pieces of 10, 10 and 6. Entities that are unknown or lack their semicolon
// stay as written.
TEST(HtmlLayout, RendersTheSubsetAsLinesOfText) {
  const struct {
    const char* source;
    int width;
    const char* lines;
  } cases[] = {
      {"plain text", 200, "plain text|"},
      {"one<br>two<br/>three", 200, "one|two|three|"},
      {"&lt;b&gt; &amp; &quot;q&quot; &#65;&#x42; &unknown; &amp", 400, "<b> & \"q\" AB &unknown; &amp|"},
      {"  spaced \n\n  out  ", 200, "spaced out|"},
      {"<script>alert(1)</script>shown<style>p{}</style>", 200, "shown|"},
      {"<SCRIPT type=x>never</SCRIPT>after", 200, "after|"},
      {"<img src=\"http://x/y.png\"><a href=\"http://x\">link</a> <iframe src=x></iframe>", 200, "link|"},
      {"<!-- hidden --><unknown>kept</unknown>", 200, "kept|"},
      {"aaaa bbbb cccc", 64, "aaaa bbbb|cccc|"},  // 2 + 9*6 = 56 fits, 14*6 does not
      {"abcdefghijklmnopqrstuvwxyz", 64, "abcdefghij|klmnopqrst|uvwxyz|"},
      {"<tr><td>left</td><td>right</td></tr>", 200, "left|right|"},
      {"<blockquote>quoted</blockquote>after", 200, "quoted|after|"},
      {"cut <b", 200, "cut|"},
      // A row's or cell's end outside any row is passed over (it once stopped the layout for ever).
      {"before</tr>after", 200, "before|after|"},
      {"</td>lone</td>", 200, "lone|"},
  };
  FixedMeasure measure;
  for (const auto& c : cases) {
    // Names the source in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.source);
    EXPECT_EQ(Joined(LayOutHtml(c.source, c.width, measure)), c.lines);
  }
}

// Two rows with one coloured cell each are laid out, then the fills are checked for place and
// colour and the runs for the style inherited from the nested tags.
TEST(HtmlLayout, CellsFillTheirRowAndTextTakesItsStyle) {
  FixedMeasure measure;
  const HtmlPage page = LayOutHtml(
      "<table><tr><td bgcolor=\"darkblue\"><font "
      "color=\"white\"><small>&nbsp;<b>Ann</b>&nbsp;12:00</small></font><br>"
      "</td></tr><tr><td bgcolor=\"white\"><blockquote><b><font "
      "color=\"blue\">hi</font></b></blockquote></td></tr>"
      "</table>",
      200, measure);
  // An assertion rather than an expectation, because the lines after it index both fills.
  ASSERT_EQ(page.fills.size(), 2u);
  EXPECT_EQ(page.fills[0].color, RGB(0, 0, 139));
  EXPECT_EQ(page.fills[1].color, RGB(255, 255, 255));
  EXPECT_EQ(page.fills[0].rect.left, 0);
  EXPECT_EQ(page.fills[0].rect.right, 200);
  // The rows must meet exactly: a gap would let the page show between two cells.
  EXPECT_EQ(page.fills[0].rect.bottom, page.fills[1].rect.top);
  EXPECT_GT(page.fills[1].rect.bottom, page.fills[1].rect.top);
  bool sawName = false, sawText = false;
  for (const HtmlRun& r : page.runs) {
    // Searches within the run instead of comparing all of it, so the test does not fix whether the
    // neighbouring &nbsp; belongs to the same run.
    if (r.text.find("Ann") != std::string::npos) {
      sawName = true;
      EXPECT_TRUE(r.bold);
      EXPECT_TRUE(r.small);
      EXPECT_EQ(r.color, RGB(255, 255, 255));
    }
    if (r.text == "hi") {
      sawText = true;
      EXPECT_EQ(r.color, RGB(0, 0, 255));
      EXPECT_GE(r.x, 16);  // indented by the quote
      EXPECT_GE(r.y, page.fills[1].rect.top);
    }
  }
  // Without these two flags the loop would pass on a page that has no matching run at all.
  EXPECT_TRUE(sawName);
  EXPECT_TRUE(sawText);
  EXPECT_LE(page.fills[1].rect.bottom, page.height);
}

TEST(HtmlView, TakesTextInPiecesAndClears) {
  ScriptedUser user;
  ASSERT_TRUE(InitHTMLControl(nullptr));
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 240, 200});
  HWND view = CreateWindowEx(0, DISPLAYCLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 240, 200,
                             parent.hwnd, reinterpret_cast<HMENU>(1021), nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  SendMessage(view, DTM_ENABLESHRINK, 0, -1);
  // The split falls inside a word and inside an open cell, so the pieces must be joined before
  // they are parsed for "Ünïcode" to come out whole.
  const std::u16string head = u"<html><body><table><tr><td bgcolor=\"red\">Ünï";
  const std::u16string tail = u"code &lt;x&gt;</td></tr></table></body></html>";
  SendMessage(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(head.c_str()));
  SendMessage(view, DTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(tail.c_str()));
  // All the markup has arrived, yet the view counts as complete only once DTM_ENDOFSOURCE is sent.
  EXPECT_FALSE(HtmlViewComplete(view));
  SendMessage(view, DTM_ENDOFSOURCE, 0, 0);
  EXPECT_TRUE(HtmlViewComplete(view));
  // The text comes back as UTF-8 with entities decoded and a newline after the line, while the
  // source below keeps its markup.
  EXPECT_EQ(HtmlViewText(view), "Ünïcode <x>\n");
  EXPECT_EQ(HtmlViewSource(view), Utf16ToUtf8(head + tail));
  user.Pump();
  // Height 4 lies in the red cell's row; height 150 is below the table, where the window colour
  // must remain.
  EXPECT_EQ(platform::Testing::Shown(view, 120, 4), RGB(255, 0, 0));
  EXPECT_EQ(platform::Testing::Shown(view, 120, 150), GetSysColor(COLOR_WINDOW));

  // Plain text is shown as written, markup and all.
  SendMessage(view, DTM_CLEAR, 0, 0);
  // Clearing drops the text and the completed state together, so the view can take a new document.
  EXPECT_EQ(HtmlViewText(view), "");
  EXPECT_FALSE(HtmlViewComplete(view));
  // TRUE in the first parameter marks the piece as plain text. The text can be read back without
  // an end of source.
  SendMessage(view, DTM_ADDTEXT, TRUE, reinterpret_cast<LPARAM>("<b>&amp;</b>"));
  EXPECT_EQ(HtmlViewText(view), "<b>&amp;</b>\n");
}
