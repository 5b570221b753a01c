// Reading a page's objects as a browser does before hosting them: OBJECT and PARAM elements in
// any case, quoted or bare attributes with their character references decoded, PARAMs kept with
// their own object, and nothing taken from comments or script text.
#include <gtest/gtest.h>

#include "TarvoXIE/Host/PageParser.h"

namespace TarvoXIE {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Runs each page text through ParsePage and compares every field of the objects it returns, in
// order. An attribute the page leaves out is expected as an empty string, or as 0 for a size.
TEST(PageParserTest, ObjectsAndTheirParamsAsABrowserReadsThem) {
  struct Case {
    const char* what;
    const char* html;
    // Objects stand in the order of their opening tags, so "outer" comes before "inner" although
    // "inner" closes first. The braces below fill classId, id, width, height, codebase and params
    // by position.
    std::vector<PageObject> expected;
  };
  // Numeric references become UTF-8: &#65;&#x42; gives "AB" and &#x20AC; the three bytes E2 82 AC,
  // while &eacute; stays as written. In the last case the sizes "-5" and "huge" both give 0, the
  // unclosed object still counts, and the PARAM whose quote never ends is dropped.
  const Case cases[] = {
      {"plain",
       R"(<html><body><OBJECT ID="player" CLASSID="clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01" WIDTH=352 HEIGHT="288">
            <PARAM NAME="src" VALUE="rvvp:http://host/a.rvv"><param name=Mode value=3></OBJECT></body></html>)",
       {{"clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01", "player", 352, 288, "",
         Params{{"src", "rvvp:http://host/a.rvv"}, {"Mode", "3"}}}}},
      {"entities and single quotes",
       R"(<object classid='Test.Gadget' codebase="http://x/y.cab#version=1"><param name='Caption' value='a &amp; b &lt;c&gt; &quot;d&quot; &#65;&#x42; &eacute; &#x20AC;'/></object>)",
       {{"Test.Gadget", "", 0, 0, "http://x/y.cab#version=1",
         Params{{"Caption", "a & b <c> \"d\" AB &eacute; \xE2\x82\xAC"}}}}},
      {"comments and scripts hide their markup",
       R"(<!-- <object classid="hidden"></object> --><script>document.write('<object classid="written">');</script>
          <object classid="shown"><param name="a" value="1"></object>)",
       {{"shown", "", 0, 0, "", Params{{"a", "1"}}}}},
      {"params belong to the innermost object; strays are dropped",
       R"(<param name="stray" value="x"><object classid="outer"><param name="o" value="1">
          <object classid="inner"><param name="i" value="2"></object><param name="o2" value="3"></object>)",
       {{"outer", "", 0, 0, "", Params{{"o", "1"}, {"o2", "3"}}},
        {"inner", "", 0, 0, "", Params{{"i", "2"}}}}},
      {"nonsense sizes and a page cut short",
       R"(<object classid="a" width="-5" height="huge"><param name="p" value="unterminated)",
       {{"a", "", 0, 0, "", Params{}}}},
  };
  for (const Case& c : cases) {
    const std::vector<PageObject> objects = ParsePage(c.html);
    // A differing count must end the test here, since the loop below indexes expected by the
    // positions of objects.
    ASSERT_EQ(objects.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(objects[i].classId, c.expected[i].classId) << c.what;
      EXPECT_EQ(objects[i].id, c.expected[i].id) << c.what;
      EXPECT_EQ(objects[i].width, c.expected[i].width) << c.what;
      EXPECT_EQ(objects[i].height, c.expected[i].height) << c.what;
      EXPECT_EQ(objects[i].codebase, c.expected[i].codebase) << c.what;
      // Vector equality also checks the order of the PARAMs and the letter case of their names, so
      // "Mode" must not come back as "mode".
      EXPECT_EQ(objects[i].params, c.expected[i].params) << c.what;
    }
  }
}

TEST(PageParserTest, ClassTextsInEveryFormAPageOrCommandLineUses) {
  // The first three groups are numbers; the remaining digits are single bytes in text order, so
  // 8A51 becomes 0x8A, 0x51.
  const platform::CLSID expected = {
      0x4B1E6A70, 0x93D2, 0x4F0C, {0x8A, 0x51, 0x6C, 0x2D, 0x7E, 0x8F, 0x9A, 0x01}};
  for (const char* text :
       {"clsid:4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01", "CLSID:4b1e6a70-93d2-4f0c-8a51-6c2d7e8f9a01",
        " {4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01} "}) {
    // Zeroed for each text, so that a result left from the previous one cannot pass.
    platform::CLSID clsid{};
    EXPECT_EQ(ClassIdFromText(text, &clsid), platform::S_OK) << text;
    EXPECT_EQ(clsid, expected) << text;
  }
  platform::CLSID clsid{};
  // The prefix and the braces are each accepted alone, but not together.
  EXPECT_EQ(ClassIdFromText("clsid:{4B1E6A70-93D2-4F0C-8A51-6C2D7E8F9A01}", &clsid),
            platform::CO_E_CLASSSTRING);
  EXPECT_EQ(ClassIdFromText("No.Such.ProgId", &clsid), platform::CO_E_CLASSSTRING);
}

}  // namespace
}  // namespace TarvoXIE
