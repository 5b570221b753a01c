// The parameter list parses option strings as the controls give them: what it keeps, where it
// stops, and how values are looked up.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "transport/Utils/ParamList.h"

using namespace Transport;

namespace {

// Reads the list by index, so that a comparison covers the order and number of the pairs and also
// shows pairs with an empty name.
std::vector<std::pair<std::string, std::string>> Pairs(const CParamList& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < list.GetCount(); ++i) out.emplace_back(list.GetName(i), list.GetValue(i));
  return out;
}

}  // namespace

TEST(ParamList, ParseCases) {
  using P = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    const char* text;
    P pairs;
  };
  const Case cases[] = {
      {"three pairs", "u=\"alice\" p=\"x y\" ch=\"7\"", {{"u", "alice"}, {"p", "x y"}, {"ch", "7"}}},
      {"a comma ends parsing", "a=\"1\", b=\"2\"", {{"a", "1"}}},
      {"value without closing quote", "a=\"1", {}},
      {"empty text", "", {}},
      {"leading blanks, none between pairs", "   a=\"1\"b=\"2\"", {{"a", "1"}, {"b", "2"}}},
      {"empty name and empty value", "=\"v\" k=\"\"", {{"", "v"}, {"k", ""}}},
      {"value holds anything but a quote", "k=\"a=b 'c' <d>\"", {{"k", "a=b 'c' <d>"}}},
      {"blank before the equals sign", "a =\"1\"", {}},
      {"unquoted value", "a=1", {}},
      {"a tab is not a blank", "\ta=\"1\"", {}},
      {"name of other characters", "a-b=\"1\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CParamList list;
    // The result is 1 even for rows that keep no pair, so it does not tell whether anything was
    // read; the pairs have to be compared as well.
    EXPECT_EQ(list.Parse(c.text), 1);
    EXPECT_EQ(Pairs(list), c.pairs);
  }
}

TEST(ParamList, CreateAndTheLimitOf256Pairs) {
  EXPECT_EQ(CParamList::Create(nullptr), nullptr);
  CParamList list;
  EXPECT_EQ(list.Parse(nullptr), 0);

  // Text without a complete pair still yields a list, an empty one; null is expected for null
  // text. A caller therefore has to look at the count too.
  auto unterminated = CParamList::Create("only=\"open");
  ASSERT_NE(unterminated, nullptr);
  EXPECT_EQ(unterminated->GetCount(), 0);

  std::string text;
  // Makes 257 pairs, k0 to k256, one more than the list holds: k255 is the last one kept and k256
  // is dropped without an error.
  for (int i = 0; i < 257; ++i) text += "k" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
  auto many = CParamList::Create(text.c_str());
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->GetCount(), CParamList::kMaxPairs);
  EXPECT_STREQ(many->Find("k255"), "255");
  EXPECT_EQ(many->Find("k256"), nullptr);

  // Parsing again replaces the pairs.
  EXPECT_EQ(many->Parse("x=\"1\""), 1);
  EXPECT_EQ(many->GetCount(), 1);
  many->Clear();
  EXPECT_EQ(many->GetCount(), 0);
  EXPECT_EQ(many->Find("x"), nullptr);
}

TEST(ParamList, Lookups) {
  auto list = CParamList::Create(
      "ch=\"7\" n=\"12abc\" neg=\" -5\" word=\"abc\" big=\"99999999999\" dup=\"first\" dup=\"second\"");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Find("CH"), nullptr);  // names are case-sensitive
  EXPECT_EQ(list->Find(nullptr), nullptr);
  EXPECT_STREQ(list->Find("dup"), "first");
  EXPECT_STREQ(list->GetString("missing", "def"), "def");
  EXPECT_STREQ(list->Get("ch", "def"), "7");

  struct IntCase {
    const char* name;
    int value;
  };
  // The default of 42 differs from what each present name gives, so it shows up for the missing
  // name alone. Text without a number gives 0 and not the default, "12abc" stops at the first
  // letter, and a number too large for an int ends at INT_MAX.
  const IntCase ints[] = {{"ch", 7}, {"n", 12}, {"neg", -5}, {"word", 0}, {"big", INT_MAX}, {"missing", 42}};
  for (const IntCase& c : ints) EXPECT_EQ(list->GetInt(c.name, 42), c.value) << c.name;
}
