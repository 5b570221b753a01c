// The kernel's value types: the attribute-list text form that every header, call and option
// string uses, the byte buffer's growth and bounds, strings and host-and-port addresses.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kernel/base/Addresses.h"
#include "kernel/base/AttributeList.h"
#include "kernel/base/Buffer.h"
#include "kernel/base/String.h"

using namespace ZPRKernel;

namespace {
// Copies the list into owned strings in index order and keeps repeated names, so two lists can be
// compared by content.
std::vector<std::pair<std::string, std::string>> Pairs(const AttributeList& list) {
  std::vector<std::pair<std::string, std::string>> out;
  for (uint32_t i = 0; i < list.GetCount(); ++i) out.emplace_back(list.GetName(i), list.GetValue(i));
  return out;
}
using PairVec = std::vector<std::pair<std::string, std::string>>;
}  // namespace

// Parse answers 1 for a clean read, and blank text counts as one with no pairs. A null text gives
// -1, which differs from the -4 of a syntax fault.
TEST(AttributeList, ParseResultsAndKeptPairs) {
  struct Case {
    const char* text;
    int result;
    PairVec pairs;
  };
  // A name may be empty or hold a percent sign, backslash or underscore, but a hyphen in it is a
  // fault. So are a blank before the equals sign, a value without quotes, a quote left open, and a
  // tab where the separating blank belongs.
  const Case cases[] = {
      {"", 1, {}},
      {"   ", 1, {}},
      {"a=\"1\" b=\"2\"", 1, {{"a", "1"}, {"b", "2"}}},
      {"x=\"a b=c\" ", 1, {{"x", "a b=c"}}},
      {"=\"v\"", 1, {{"", "v"}}},
      {"k=\"1\" k=\"2\"", 1, {{"k", "1"}, {"k", "2"}}},
      {"p%\\_9=\"\xC3\xA9:=\"", 1, {{"p%\\_9", "\xC3\xA9:="}}},
      // Faults end the parse with -4 and keep the pairs read before them.
      {"a=\"1\" b =\"2\"", -4, {{"a", "1"}}},
      {"a=\"1\" b=2", -4, {{"a", "1"}}},
      {"a=\"1\" b=\"2", -4, {{"a", "1"}}},
      {"a=\"1\"\tb=\"2\"", -4, {{"a", "1"}}},
      {"a-b=\"1\"", -4, {}},
  };
  for (const Case& c : cases) {
    // A new list for each row, so that pairs kept from an earlier row cannot satisfy a later one.
    AttributeList list;
    EXPECT_EQ(list.Parse(c.text), c.result) << c.text;
    EXPECT_EQ(Pairs(list), c.pairs) << c.text;
  }
  AttributeList list;
  EXPECT_EQ(list.Parse(nullptr), -1);
}

TEST(AttributeList, SerializeWritesABlankAfterEveryPairAndRoundTrips) {
  // The input has no blank at its end but the output does, so a round trip preserves the pairs and
  // not the exact text.
  AttributeList list("a=\"1\" b=\"2\"");
  EXPECT_STREQ(list.Serialize().GetBuffer(), "a=\"1\" b=\"2\" ");
  EXPECT_STREQ(list.GetText(), "a=\"1\" b=\"2\" ");
  AttributeList empty;
  EXPECT_STREQ(empty.GetText(), "");

  AttributeList built;
  EXPECT_EQ(built.Set("protocol", "tcp"), 0);
  EXPECT_EQ(built.Set("version", "1.1b"), 0);
  EXPECT_STREQ(built.GetText(), "protocol=\"tcp\" version=\"1.1b\" ");
  AttributeList reparsed(built.GetText());
  EXPECT_EQ(Pairs(reparsed), Pairs(built));
}

TEST(AttributeList, MoreThan256PairsKeepsTheFirst256) {
  std::string text;
  // Writes n0 to n256, one pair too many. Parse reports this with 2 rather than a fault, and index
  // 255 holds the last pair kept; n256 is dropped.
  for (int i = 0; i < 257; ++i) text += "n" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
  AttributeList list;
  EXPECT_EQ(list.Parse(text.c_str()), 2);
  EXPECT_EQ(list.GetCount(), 256u);
  EXPECT_STREQ(list.GetValue(255), "255");
  // A full list takes no new name but still changes existing ones.
  EXPECT_EQ(list.Set("new", "x"), -3);
  // The name n3 is already there, so the change needs no new place.
  EXPECT_EQ(list.Set("n3", "x"), 0);
  EXPECT_EQ(list.Get("n3", "").Compare("x"), 0);
}

TEST(AttributeList, LookupsAreExactAndFindTheFirstPair) {
  AttributeList list("k=\"1\" k=\"2\" version=\"1.1b\" n=\"12ab\" m=\"abc\" s=\"  -7\"");
  EXPECT_STREQ(list.Get("k", "d").GetBuffer(), "1");
  EXPECT_STREQ(list.Get("Version", "none").GetBuffer(), "none");
  String value;
  // Starts at a value that Find reports for neither outcome (0 found, 1 missing), so the check
  // below proves that Find wrote it.
  int missing = -1;
  list.Find(value, "version", missing);
  EXPECT_EQ(missing, 0);
  EXPECT_STREQ(value.GetBuffer(), "1.1b");
  list.Find(value, "VERSION", missing);
  EXPECT_EQ(missing, 1);
  // The string still held 1.1b from the lookup before; a miss has to clear it.
  EXPECT_STREQ(value.GetBuffer(), "");
  // The default stands in only for an absent name. Text that is present but has no leading digits,
  // such as abc, reads as 0 and not as 5, and 12ab stops at the first letter.
  EXPECT_EQ(list.GetInt("n", 5), 12);
  EXPECT_EQ(list.GetInt("m", 5), 0);
  EXPECT_EQ(list.GetInt("s", 5), -7);
  EXPECT_EQ(list.GetInt("none", 5), 5);

  // Set changes the same pair that Get finds, the first k; the second keeps its 2.
  EXPECT_EQ(list.Set("k", "3"), 0);
  EXPECT_STREQ(list.GetValue(0), "3");
  EXPECT_STREQ(list.GetValue(1), "2");
  EXPECT_EQ(list.SetInt("r", -2), 0);
  EXPECT_STREQ(list.Get("r", "").GetBuffer(), "-2");
}

TEST(AttributeList, SetRefusesTextsThatWouldNotParseBack) {
  AttributeList list("a=\"1\"");
  // A quote inside a value would end it early when the text is parsed again, and a blank or an
  // equals sign would break a name. The refusal also covers a name already stored, so a keeps its
  // 1.
  EXPECT_EQ(list.Set("b", "say \"hi\""), -1);
  EXPECT_EQ(list.Set("a", "\""), -1);
  EXPECT_EQ(list.Set("bad name", "x"), -1);
  EXPECT_EQ(list.Set("x=y", "x"), -1);
  EXPECT_EQ(list.Set(nullptr, "x"), -1);
  EXPECT_STREQ(list.GetText(), "a=\"1\" ");  // nothing was stored
}

TEST(DecimalToInt, BehavesLikeAtoiButSaturates) {
  // Leading blanks and a sign are accepted and reading stops at the first other character, so "
  // +8x" gives 8. Values beyond the range of int stop at its nearest end instead of wrapping.
  const std::pair<const char*, int> cases[] = {{"42", 42},
                                               {" +8x", 8},
                                               {"-0", 0},
                                               {"", 0},
                                               {"2147483647", INT_MAX},
                                               {"99999999999", INT_MAX},
                                               {"-2147483648", INT_MIN},
                                               {"-99999999999", INT_MIN}};
  for (auto [text, value] : cases) EXPECT_EQ(DecimalToInt(text), value) << text;
}

TEST(Buffer, GrowsInSteps0f256AboveTheNeed) {
  // The capacity is (length / 256 + 1) * 256, so at least one byte stays spare: 255 fits in 256,
  // while 256 already needs 512.
  const std::pair<uint32_t, uint32_t> cases[] = {{1, 256}, {255, 256}, {256, 512}, {511, 512}, {512, 768}};
  for (auto [length, capacity] : cases) {
    std::vector<uint8_t> bytes(length, 0xAB);
    Buffer buffer;
    ASSERT_EQ(buffer.Append(length, bytes.data()), 0);
    EXPECT_EQ(buffer.GetCapacity(), capacity) << length;
    EXPECT_EQ(buffer.GetLength(), length);
  }
}

TEST(Buffer, IntegersAreBigEndianAndReadsStayInBounds) {
  Buffer buffer;
  // The buffer now holds 01 02 03 04 00 00 01 02, since 258 is 0x0102; the offsets below count
  // into these eight bytes.
  ASSERT_EQ(buffer.AppendInt(0x01020304), 0);
  ASSERT_EQ(buffer.AppendInt(258), 0);
  EXPECT_EQ(buffer.GetBytes()[0], 0x01);
  EXPECT_EQ(buffer.GetBytes()[7], 0x02);
  uint32_t value = 0;
  EXPECT_EQ(buffer.ReadInt(value, 4), 0);
  EXPECT_EQ(value, 258u);
  // A marker value: a refused read must leave the caller's variable as it was. Offset 5 fails
  // because its four bytes would end at 9, past the 8 in use.
  value = 77;
  EXPECT_EQ(buffer.ReadInt(value, 5), -1);
  EXPECT_EQ(buffer.ReadInt(value, UINT32_MAX - 1), -1);  // offset + 4 must not wrap
  EXPECT_EQ(value, 77u);

  // Reads of any length copy only when every byte lies within the used count.
  struct ReadCase {
    uint32_t length, offset;
    int result;
  };
  // An empty read right at the end is allowed. Four bytes from offset 5 would end at 9, and two
  // from UINT32_MAX would wrap round to 1 if the sum were taken in 32 bits.
  const ReadCase reads[] = {{8, 0, 0}, {3, 5, 0}, {0, 8, 0}, {4, 5, -1}, {1, 8, -1}, {2, UINT32_MAX, -1}};
  for (const ReadCase& c : reads) {
    // The buffer holds no 0xEE, so the loop below notices a byte written past the requested length
    // as well as a partial copy by a refused read.
    uint8_t out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(buffer.Read(c.length, out, c.offset), c.result) << c.length << "@" << c.offset;
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(out[i], c.result == 0 && i < c.length ? buffer.GetBytes()[c.offset + i] : 0xEE) << i;
  }
}

TEST(Buffer, ReserveSetLengthAndCopy) {
  Buffer buffer;
  EXPECT_EQ(buffer.Reserve(1000), 0);
  EXPECT_EQ(buffer.GetLength(), 0u);
  EXPECT_GE(buffer.GetCapacity(), 1000u);
  // SetLength moves the used count only within the capacity already reserved; it does not grow the
  // buffer, and a refusal leaves the count at 1000.
  EXPECT_EQ(buffer.SetLength(1000), 0);
  EXPECT_EQ(buffer.SetLength(buffer.GetCapacity() + 1), -1);
  EXPECT_EQ(buffer.GetLength(), 1000u);
  // A length that would pass 4 GiB is refused without touching the buffer.
  uint8_t byte = 0;
  // In 32 bits 1000 + 4294967285 wraps to 989, which would look as if it fitted. The source is a
  // single byte, so the refusal must come before any copying.
  EXPECT_EQ(buffer.Append(UINT32_MAX - 10, &byte), -1);
  EXPECT_EQ(buffer.GetLength(), 1000u);

  Buffer small;
  small.AppendInt(7);
  Buffer copy(small);
  // A copy allocates just the bytes in use, not the source's 256-byte step, and copying an empty
  // buffer allocates nothing.
  EXPECT_EQ(copy.GetCapacity(), 4u);
  EXPECT_EQ(copy.GetLength(), 4u);
  Buffer empty;
  Buffer emptyCopy(empty);
  EXPECT_EQ(emptyCopy.GetCapacity(), 0u);
  EXPECT_EQ(emptyCopy.GetBytes(), nullptr);
}

TEST(String, AssignAppendFormatCompare) {
  String s;
  EXPECT_STREQ(s.GetBuffer(), "");
  s.Assign("ab");
  // Null, empty text and a zero character each add nothing, so the length stays equal to what a C
  // string reader sees.
  s.Append(nullptr);
  s.Append("");
  s.AppendChar('\0');
  s.AppendChar('c');
  s.Append("de");
  EXPECT_STREQ(s.GetBuffer(), "abcde");
  EXPECT_EQ(s.GetLength(), 5u);
  // The source lies inside the storage being replaced, so it must not be freed or overwritten
  // before it is read.
  s.Assign(s.GetBuffer() + 2);  // from its own text
  EXPECT_STREQ(s.GetBuffer(), "cde");
  EXPECT_EQ(s.Format("%s:%u", "host", 8001u), 0);
  EXPECT_STREQ(s.GetBuffer(), "host:8001");
  EXPECT_EQ(s.Format(nullptr), -1);
  EXPECT_STREQ(s.GetBuffer(), "host:8001");
  EXPECT_EQ(String("a").Compare("b"), -1);
  // 0xC3 is 195 as an unsigned character and sorts after 'a' (97); as a signed one it would be
  // negative and sort before.
  EXPECT_EQ(String("\xC3").Compare("a"), 1);  // unsigned characters
  EXPECT_EQ(String("a").Compare("a"), 0);
  EXPECT_EQ(String("ab").Compare("a"), 1);
}

// A request header is built one character at a time: each append must not copy the whole
// text again. The text moves only when its allocation grows, a few dozen times at most for the
// largest header, where copying per character would move it on every append.
TEST(String, CharacterAppendsGrowTheTextGeometrically) {
  String s;
  int moves = 0;
  // A changed address is taken as one move. Doubling from a single byte reaches 65536 in 16 steps,
  // so the limit of 32 leaves room for a smaller growth factor.
  const char* last = s.GetBuffer();
  for (int i = 0; i < 65535; ++i) {
    s.AppendChar(static_cast<char>('a' + i % 26));
    if (s.GetBuffer() != last) ++moves;
    last = s.GetBuffer();
  }
  EXPECT_LT(moves, 32);
  ASSERT_EQ(s.GetLength(), 65535u);
  // The stride samples 16 places, each with a different letter, so text shifted by a move would
  // show.
  for (int i = 0; i < 65535; i += 4099) EXPECT_EQ(s.GetBuffer()[i], 'a' + i % 26) << i;
  EXPECT_EQ(s.GetBuffer()[65535], '\0');
  // The last five characters are copied out first, because the append may move the text they are
  // compared with.
  const std::string tail = s.GetBuffer() + 65530;
  s.Append(s.GetBuffer() + 65530);  // from its own text, with room to spare
  EXPECT_EQ(s.GetBuffer() + 65530, tail + tail);
}

TEST(NetAddress, SplitsHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    uint32_t port;
  };
  // The port is 80 only when there is no colon; a colon with nothing after it gives 0. A second
  // colon ends the port, so h:81:82 gives 81.
  const Case cases[] = {{"myhost", "myhost", 80}, {":8001", "", 8001},
                        {"h:", "h", 0},           {"10.0.0.1:8000", "10.0.0.1", 8000},
                        {"h:81:82", "h", 81},     {"", "", 80}};
  for (const Case& c : cases) {
    NetAddress a(c.text);
    EXPECT_STREQ(a.GetHost().GetBuffer(), c.host) << c.text;
    EXPECT_EQ(a.GetPort(), c.port) << c.text;
    // The constructor and ParseHostPort must split every text alike.
    NetAddress b = ParseHostPort(c.text);
    EXPECT_STREQ(b.GetHost().GetBuffer(), c.host) << c.text;
    EXPECT_EQ(b.GetPort(), c.port) << c.text;
  }
  EXPECT_STREQ(NetAddress("example.org", 8001).Format().GetBuffer(), "example.org:8001");
}
