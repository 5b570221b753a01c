// The chat relay's reading of the coded messages a page hands the player: chat lines with their
// layouts, bounds and colours, the private and public channel switches, the typed line's length
// and the bounded history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarvoXIE/Player/ChatRelay.h"

namespace TarvoXIE {
namespace {

using platform::E_INVALIDARG;
using platform::HRESULT;
using platform::RGB;
using platform::S_OK;

// Writes n as two bytes, high byte first, so 300 becomes {1, 44}. Bits above the sixteenth are
// dropped, so the helper holds only for lengths up to 65535. The name, text and channel parameter
// lengths below are all built with it.
std::vector<uint8_t> Length16(size_t n) { return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }

// A chat line: name length, name, text length, UTF-16LE text.
std::vector<uint8_t> LineMessage(const std::string& name, const std::u16string& text) {
  std::vector<uint8_t> bytes = Length16(name.size());
  bytes.insert(bytes.end(), name.begin(), name.end());
  // The text length counts bytes, not characters: u"hi" is written as 4.
  const std::vector<uint8_t> textLength = Length16(text.size() * 2);
  bytes.insert(bytes.end(), textLength.begin(), textLength.end());
  // Text units go low byte first, the opposite of the length fields around them. Swapping either
  // order would make the parser read other lengths or other characters.
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

TEST(ChatRelay, LinesAreReadWithTheirCodesColours) {
  // A name whose bytes sum to 1234 (entry 4 of the table), and one with a byte above 127, which
  // counts as negative.
  std::string sum1234 = "zzzzzzzzzz";                      // 10 * 122 = 1220
  sum1234 += '\x0e';                                       // + 14 = 1234
  // The cast to a signed byte matters here: 0xff read as unsigned would bring the sum to 352
  // rather than 96 and could pick another colour.
  const std::string highByte = std::string("a") + '\xff';  // 97 - 1 = 96 -> entry 6
  struct Case {
    int16_t code;
    std::string name;
    platform::COLORREF nameColour;
    platform::COLORREF textColour;
  };
  // Only code 1 takes the name's colour from the name's bytes, with white text; an empty name sums
  // to 0 and still gets a colour. The other codes listed use one fixed colour for both name and
  // text, whatever the name.
  const Case cases[] = {
      {1, sum1234, RGB(200, 100, 255), RGB(255, 255, 255)},
      {1, highByte, RGB(255, 255, 100), RGB(255, 255, 255)},
      {1, "", RGB(100, 255, 100), RGB(255, 255, 255)},
      {2, "sys", RGB(255, 100, 100), RGB(255, 100, 100)},
      {15, "sys", RGB(255, 100, 100), RGB(255, 100, 100)},
      {3, "x", RGB(120, 255, 255), RGB(120, 255, 255)},
      {5, "x", RGB(120, 255, 255), RGB(120, 255, 255)},
      {6, "x", RGB(120, 255, 255), RGB(120, 255, 255)},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> message = LineMessage(c.name, u"h\u00e9llo");
    ChatLine line;
    // The real size and the declared length are the same here, so only the decoding is tested. A
    // failure stops the test, since the fields read next count only after S_OK.
    ASSERT_EQ(ParseChatLine(c.code, message.data(), message.size(), static_cast<int>(message.size()), &line),
              S_OK)
        << c.code;
    EXPECT_EQ(line.name, c.name);
    EXPECT_EQ(line.text, u"h\u00e9llo");
    EXPECT_EQ(line.nameColour, c.nameColour) << c.code << " " << c.name;
    EXPECT_EQ(line.textColour, c.textColour) << c.code;
  }
  EXPECT_TRUE(IsChatLineCode(1) && IsChatLineCode(15));
  EXPECT_FALSE(IsChatLineCode(7) || IsChatLineCode(12) || IsChatLineCode(13));
}

TEST(ChatRelay, LengthsThatDoNotFitAreRefused) {
  const std::vector<uint8_t> good = LineMessage("ann", u"hi");  // 2 + 3 + 2 + 4 = 11 bytes
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int length;   // declared
    size_t real;  // bytes the string holds
    HRESULT result;
  };
  // In good, bytes 0-1 hold the name length, 2-4 the name, 5-6 the text length and 7-10 the text.
  // Index 6 is therefore the low byte of T.
  std::vector<uint8_t> longText = good;
  longText[6] = 5;  // T = 5 with 4 bytes left
  std::vector<uint8_t> longName = good;
  // The text length would then start at offset 2 + 8 = 10 and need bytes 10 and 11, but the
  // message ends at byte 10.
  longName[1] = 8;  // N = 8: the text length field lies past the end
  // The declared length may not exceed the real one, and every field must fit inside the declared
  // length. In the last case real says 20 while the vector holds 11 bytes, so it relies on the
  // parser not reading beyond the declared 11.
  const Case cases[] = {
      {"whole", good, 11, 11, S_OK},
      {"declared beyond the real bytes", good, 11, 9, E_INVALIDARG},
      {"text cut by the declared length", good, 10, 11, E_INVALIDARG},
      {"text longer than what is left", longText, 11, 11, E_INVALIDARG},
      {"name hides the text length", longName, 11, 11, E_INVALIDARG},
      {"negative length", good, -1, 11, E_INVALIDARG},
      {"no room for a name length", good, 1, 11, E_INVALIDARG},
      {"declared shorter, text still inside", good, 11, 20, S_OK},
  };
  for (const Case& c : cases) {
    ChatLine line;
    EXPECT_EQ(ParseChatLine(1, c.bytes.data(), c.real, c.length, &line), c.result) << c.what;
  }
  ChatLine line;
  EXPECT_EQ(ParseChatLine(1, nullptr, 0, 4, &line), E_INVALIDARG);
}

TEST(ChatRelay, PrivateAndPublicChannelMessages) {
  // Private: L1 skipped bytes, then L2 bytes of parameters.
  const std::string parameters = "ch=\"private7\" rk=\"key9\"";
  std::vector<uint8_t> privateMessage = Length16(3);
  privateMessage.insert(privateMessage.end(), {'a', 'b', 'c'});
  const std::vector<uint8_t> l2 = Length16(parameters.size());
  privateMessage.insert(privateMessage.end(), l2.begin(), l2.end());
  privateMessage.insert(privateMessage.end(), parameters.begin(), parameters.end());
  // 2 + 3 + 2 + 23 = 30 bytes for this message.
  const int size = static_cast<int>(privateMessage.size());
  std::string read;
  ASSERT_EQ(ParsePrivateChannel(privateMessage.data(), privateMessage.size(), size, &read), S_OK);
  EXPECT_EQ(read, parameters);
  // Three ways to fall short: declared one byte less than the parameters need, declared so short
  // that only L1 fits, and declared in full with one real byte missing.
  EXPECT_EQ(ParsePrivateChannel(privateMessage.data(), privateMessage.size(), size - 1, &read), E_INVALIDARG);
  EXPECT_EQ(ParsePrivateChannel(privateMessage.data(), privateMessage.size(), 2, &read), E_INVALIDARG);
  EXPECT_EQ(ParsePrivateChannel(privateMessage.data(), size - 1, size, &read), E_INVALIDARG);

  // Public: A bytes after the length, and A + 2 must be the whole length.
  const std::vector<uint8_t> publicMessage = {0, 3, 'x', 'y', 'z'};
  // Here A is 3, so only a declared length of 5 passes, and those 5 bytes must really be there.
  EXPECT_EQ(CheckPublicChannel(publicMessage.data(), 5, 5), S_OK);
  EXPECT_EQ(CheckPublicChannel(publicMessage.data(), 5, 4), E_INVALIDARG);
  EXPECT_EQ(CheckPublicChannel(publicMessage.data(), 4, 5), E_INVALIDARG);
  EXPECT_EQ(CheckPublicChannel(publicMessage.data(), 5, 2), E_INVALIDARG);
}

TEST(ChatRelay, ATypedLineLosesOnlyItsClosingLineEnd) {
  struct Case {
    std::u16string text;
    size_t sent;
  };
  // Only a final CR LF pair is dropped: "hi\r\n" goes from 4 units to 2. A lone LF at the end
  // still counts, and so does a pair inside the text.
  const Case cases[] = {{u"hi\r\n", 2}, {u"\r\n", 0}, {u"hi", 2}, {u"hi\n", 3},
                        {u"a\r\nb", 4}, {u"", 0},     {u"\n", 1}};
  for (const Case& c : cases) EXPECT_EQ(ChatSendLength(c.text), c.sent);
}

TEST(ChatRelay, HistoryKeepsTheNewestLines) {
  ChatHistory history;
  // Names run from 0 to the limit + 4, five more than fit, so 0 to 4 are pushed out and "5"
  // becomes the oldest line kept.
  for (size_t i = 0; i < kChatHistoryLimit + 5; ++i) history.Add(ChatLine{std::to_string(i), u"", 0, 0});
  // This must hold before front() and back() are called, which are undefined on an empty
  // container.
  ASSERT_EQ(history.Lines().size(), kChatHistoryLimit);
  EXPECT_EQ(history.Lines().front().name, "5");
  EXPECT_EQ(history.Lines().back().name, std::to_string(kChatHistoryLimit + 4));
  history.Clear();
  EXPECT_TRUE(history.Lines().empty());
}

}  // namespace
}  // namespace TarvoXIE
