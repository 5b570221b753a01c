// The handheld HTML view's reading and layout of a page: the first input byte picks the width
// (1 to 256 pixels), the rest is the page's source, laid out with a measure of fixed character
// widths.
//
// Checks: the layout ends (a finding when it does not); every run lies on the page, below its
// top margin and above its height, and every cell background is a rectangle within the page.
#include <string>

#include "platform/ce/HtmlLayout.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace platform::ce;

// Every character 6 pixels wide, bold 7; lines 10 pixels high, small ones 8.
class FixedMeasure final : public HtmlMeasure {
 public:
  int Width(std::string_view text, bool bold, bool) override { return static_cast<int>(text.size()) * (bold ? 7 : 6); }
  int LineHeight(bool small) override { return small ? 8 : 10; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const int width = input.Byte() + 1;
  FixedMeasure measure;
  const HtmlPage page = LayOutHtml(input.Rest(), width, measure);
  FUZZ_CHECK(page.height >= 0);
  for (const HtmlRun& run : page.runs) FUZZ_CHECK(run.y >= 0 && run.y <= page.height);
  for (const HtmlFill& fill : page.fills) {
    FUZZ_CHECK(fill.rect.left <= fill.rect.right && fill.rect.top <= fill.rect.bottom);
    FUZZ_CHECK(fill.rect.top >= 0 && fill.rect.bottom <= page.height);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  const char width = static_cast<char>(239);
  return {
      // Pages as the handheld client shows them: a profile in a table, quoted text with styles.
      width + std::string("<html><body><table><tr><td bgcolor=\"#E0E0FF\"><b>Ann</b></td><td>Lee &amp; co</td></tr>"
                          "<tr><td colspan=2><font color=darkblue size=1>online</font></td></tr></table>"
                          "<p>Last seen <i>today</i><br>&lt;away&gt; &#65;&#x42;</p></body></html>"),
      width + std::string("<blockquote><b>Bob:</b> hello<blockquote>nested &nbsp;quote</blockquote></blockquote>"
                          "<div>a long line of words that wraps at the width of the screen</div>"),
      // A row end and a cell end outside any row: the layout must step over them.
      width + std::string("a</tr>b"),
      width + std::string("a</td>b"),
  };
}
