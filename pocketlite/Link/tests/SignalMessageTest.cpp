// Signalling messages: the exact bytes of a frame, every type's layout as the protocol table
// gives it, and frames from a hostile peer, which must never make the decoder read or allocate
// beyond the bytes that arrived.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pocketlite/Link/SignalMessage.h"

using namespace PocketLite;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Frame(const CSignalMessage& message) {
  Bytes frame;
  EXPECT_GT(WriteMessage(message, frame), 0);
  return frame;
}

std::unique_ptr<CSignalMessage> Read(const Bytes& frame, size_t* consumedOut = nullptr) {
  size_t consumed = 0;
  auto message = ReadMessage(frame.data(), frame.size(), consumed);
  if (consumedOut) *consumedOut = consumed;
  return message;
}

// Little-endian pieces for hand-made frames.
Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// 'W', type, the length of what follows, then the body (reserved word included).
Bytes Framed(uint8_t type, const Bytes& body) {
  const auto length = static_cast<uint16_t>(body.size());
  return Cat({{'W', type, uint8_t(length), uint8_t(length >> 8)}, body});
}

}  // namespace

TEST(SignalMessage, TextMessageHasTheProtocolBytes) {
  CSignalMessage text(kMsgText);
  text.SetNumber(TextField::From, 7).SetNumber(TextField::To, 0x01020304).SetNumber(TextField::Time, 1000);
  text.SetText(TextField::Text, "Hi");
  EXPECT_EQ(
      Frame(text),
      Framed(25, Cat({U32(0), U32(7), U32(0x01020304), U32(0), U32(1000), U32(6), {'H', 0, 'i', 0, 0, 0}})));

  // An empty or missing text travels as the count 2 and one zero code unit.
  CSignalMessage empty(kMsgClose);
  EXPECT_EQ(Frame(empty), Framed(5, Cat({U32(0), U32(2), {0, 0}})));
  // A message without fields has the length 4: the reserved word alone.
  EXPECT_EQ(Frame(CSignalMessage(kMsgClosed)), Framed(12, U32(0)));
  // Addresses keep the dotted order on the wire; u8 and u16 fields take one and two bytes.
  CSignalMessage channel(kMsgChannel);
  channel.SetNumber(ChannelField::Channel, 0x1FF).SetNumber(ChannelField::Address, 0x0A000102);
  channel.SetNumber(ChannelField::Ports, 1976 | 1977u << 16);
  EXPECT_EQ(Frame(channel), Framed(15, Cat({U32(0), {0xFF, 10, 0, 1, 2}, U32(1976 | 1977u << 16)})));
}

// The protocol's table of types, written out here as its own oracle: a letter a field (b u8,
// w u16, d u32, a address, s str, B blob, A array) and, for arrays, the letters of an entry.
struct TypeRow {
  uint32_t type;
  const char* fields;
  const char* entry;
};
const TypeRow kTypes[] = {
    {1, "", ""},
    {2, "", ""},
    {3, "dddssB", ""},
    {5, "s", ""},
    {6, "dsB", ""},
    {8, "dddssB", ""},
    {9, "dd", ""},
    {10, "aa", ""},
    {11, "aa", ""},
    {12, "", ""},
    {13, "dds", ""},
    {15, "bad", ""},
    {16, "bdd", ""},
    {17, "d", ""},
    {21, "", ""},
    {22, "", ""},
    {23, "bss", ""},
    {24, "dbdA", "dd"},
    {25, "dddds", ""},
    {26, "dd", ""},
    {27, "ddb", ""},
    {28, "ddadb", ""},
    {29, "dbwwbddsssssss", ""},
    {30, "d", ""},
    {31, "ddbsd", ""},
    {33, "dA", "ddbsd"},
    {34, "ddsddb", ""},
    {35, "dddssd", ""},
    {37, "ddA", "ddsd"},
    {38, "dds", ""},
    {39, "d", ""},
    {40, "ddsss", ""},
    {41, "ddddbd", ""},
    {43, "bdd", ""},
    {45, "ddddbd", ""},
    {46, "ddddbd", ""},
    {48, "dA", "ss"},
    {49, "dsssss", ""},
    {50, "sddb", ""},
    {7, "", ""},
    {99, "", ""},
    {255, "", ""},
};

char LetterOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::U8: return 'b';
    case FieldKind::U16: return 'w';
    case FieldKind::U32: return 'd';
    case FieldKind::Address: return 'a';
    case FieldKind::Str: return 's';
    case FieldKind::Blob: return 'B';
    case FieldKind::Array: return 'A';
  }
  return '?';
}

// Fills every field with a value of its own, so that a field read into the wrong place shows.
void Fill(CSignalMessage& m, const TypeRow& row) {
  for (size_t i = 0; i < m.FieldCount(); ++i) {
    switch (m.Fields()[i].kind) {
      case FieldKind::Str: m.SetText(i, "t" + std::to_string(i) + " \xC3\xA9\xF0\x9F\x98\x80"); break;
      case FieldKind::Blob: m.SetBytes(i, Bytes(28 + i, uint8_t(i))); break;
      case FieldKind::Array:
        for (size_t e = 0; e < 2; ++e) {
          const size_t entry = m.AddEntry(i);
          for (size_t p = 0; p < std::string(row.entry).size(); ++p) {
            m.SetEntryNumber(i, entry, p, uint32_t(0x51 + 16 * e + p));
            m.SetEntryText(i, entry, p, "e" + std::to_string(e) + std::to_string(p));
          }
        }
        break;
      default: m.SetNumber(i, 0xA1B2C3D4u + uint32_t(i)); break;
    }
  }
  m.SetReserved(0xCAFEF00D);
}

TEST(SignalMessage, EveryTypeRoundTripsWithItsTableLayout) {
  for (const TypeRow& row : kTypes) {
    SCOPED_TRACE("type " + std::to_string(row.type));
    CSignalMessage sent(row.type);
    std::string letters;
    for (const SignalField& f : sent.Fields()) letters += LetterOf(f.kind);
    EXPECT_EQ(letters, row.fields);
    Fill(sent, row);

    const Bytes frame = Frame(sent);
    size_t consumed = 0;
    auto received = Read(frame, &consumed);
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(consumed, frame.size());
    EXPECT_TRUE(received->Complete());
    EXPECT_EQ(received->Type(), row.type);
    EXPECT_EQ(received->Reserved(), 0xCAFEF00Du);
    ASSERT_EQ(received->FieldCount(), sent.FieldCount());
    for (size_t i = 0; i < sent.FieldCount(); ++i) {
      const SignalField& a = sent.Fields()[i];
      const SignalField& b = received->Fields()[i];
      EXPECT_TRUE(b.present) << i;
      EXPECT_EQ(b.text, a.text) << i;
      EXPECT_EQ(b.bytes, a.bytes) << i;
      ASSERT_EQ(b.entries.size(), a.entries.size()) << i;
      for (size_t e = 0; e < a.entries.size(); ++e)
        for (size_t p = 0; p < a.entries[e].size(); ++p) {
          EXPECT_EQ(b.entries[e][p].number, a.entries[e][p].number);
          EXPECT_EQ(b.entries[e][p].text, a.entries[e][p].text);
        }
    }
    // Numbers arrive cut to their width; the counts before arrays and blobs are their sizes.
    for (size_t i = 0; i < sent.FieldCount(); ++i) {
      const uint32_t n = received->Number(i);
      const char k = row.fields[i];
      const bool counts = (row.type == 6 || row.type == 33 || row.type == 48 || row.type == 37) ? i == 0
                          : row.type == 24                                                      ? i == 2
                                                                                                : false;
      uint32_t expected = 0xA1B2C3D4u + uint32_t(i);
      if (counts)
        expected = row.type == 6 ? 30 : 2;  // type 6's blob is field 2, 30 bytes
      else if (k == 'b')
        expected &= 0xFF;
      else if (k == 'w')
        expected &= 0xFFFF;
      else if (k == 's' || k == 'B' || k == 'A')
        expected = 0;
      EXPECT_EQ(n, expected) << i;
    }
    // Encoding the decoded record again gives the same bytes.
    EXPECT_EQ(Frame(*received), frame);
  }
}

TEST(SignalMessage, ShortFramesLeaveTheFieldsTheyCannotHoldEmpty) {
  // A login result with no contacts: the own id and an empty list.
  auto empty = Read(Framed(24, Cat({U32(0), U32(42), {1}, U32(0)})));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->Complete());
  EXPECT_EQ(empty->Number(LoginResultField::UserId), 42u);
  EXPECT_EQ(empty->EntryCount(LoginResultField::Contacts), 0u);

  // A text message whose length ends inside the text: the numbers are there, the text is not.
  auto cut = Read(Framed(25, Cat({U32(0), U32(7), U32(8), U32(0), U32(9), U32(6), {'H', 0}})));
  ASSERT_NE(cut, nullptr);
  EXPECT_FALSE(cut->Complete());
  EXPECT_EQ(cut->Number(TextField::From), 7u);
  EXPECT_EQ(cut->Number(TextField::Time), 9u);
  EXPECT_FALSE(cut->Has(TextField::Text));
  EXPECT_EQ(cut->Text(TextField::Text), "");

  // A close without its reason field: the reason is absent, not an empty text.
  auto bare = Read(Framed(5, U32(0)));
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->Has(CloseField::Reason));

  // An unknown type keeps its type and reserved word; its body is skipped whole.
  size_t consumed = 0;
  auto unknown = Read(Framed(200, Cat({U32(5), U32(1), U32(2)})), &consumed);
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(unknown->Type(), 200u);
  EXPECT_EQ(unknown->Reserved(), 5u);
  EXPECT_EQ(unknown->FieldCount(), 0u);
  EXPECT_EQ(consumed, 16u);

  // Bytes that are not yet a whole frame give nothing and consume nothing.
  const Bytes whole = Frame(CSignalMessage(kMsgRing));
  EXPECT_EQ(Read(Bytes(whole.begin(), whole.end() - 1), &consumed), nullptr);
  EXPECT_EQ(consumed, 0u);
}

TEST(SignalMessage, HostileCountsAndHeadersAreRefusedWithoutOverReading) {
  const struct {
    const char* what;
    Bytes frame;
    bool decoded;          // a record comes back
    size_t fieldsPresent;  // how many leading fields were read
  } cases[] = {
      {"first byte not W", Cat({{'X', 25, 4, 0}, U32(0)}), false, 0},
      {"length below 4", {'W', 25, 3, 0, 0, 0, 0}, false, 0},
      {"negative length", Cat({{'W', 25, 0xFF, 0xFF}, U32(0)}), false, 0},
      {"odd string count", Framed(5, Cat({U32(0), U32(3), {'a', 0, 0}})), true, 0},
      {"string count past the frame", Framed(5, Cat({U32(0), U32(0xFFFFFFFF), {0, 0}})), true, 0},
      {"array count past the frame", Framed(24, Cat({U32(0), U32(1), {0}, U32(0x10000000), U32(1), U32(2)})),
       true, 3},
      {"array entry cut short", Framed(24, Cat({U32(0), U32(1), {0}, U32(2), U32(1), U32(2), U32(3)})), true,
       3},
      {"blob count not the announced count",
       Framed(6, Cat({U32(0), U32(4), U32(2), {0, 0}, U32(3), {1, 2, 3}})), true, 2},
      {"blob count past the frame",
       Framed(3, Cat({U32(0), U32(1), U32(2), U32(3), U32(2), {0, 0}, U32(2), {0, 0}, U32(1000), {1}})), true,
       5},
      {"string without terminator", Framed(5, Cat({U32(0), U32(4), {'o', 0, 'k', 0}})), true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The frame is copied into a block of its exact size, so that AddressSanitizer sees any
    // read past its end.
    auto exact = std::make_unique<uint8_t[]>(c.frame.size());
    std::copy(c.frame.begin(), c.frame.end(), exact.get());
    size_t consumed = 0;
    auto message = ReadMessage(exact.get(), c.frame.size(), consumed);
    ASSERT_EQ(message != nullptr, c.decoded);
    if (!message) continue;
    EXPECT_EQ(consumed, c.frame.size());
    size_t present = 0;
    while (present < message->FieldCount() && message->Has(present)) ++present;
    EXPECT_EQ(present, c.fieldsPresent);
    for (size_t i = present; i < message->FieldCount(); ++i) EXPECT_FALSE(message->Has(i)) << i;
    EXPECT_EQ(message->Complete(), present == message->FieldCount());
  }
  auto unterminated = Read(Framed(5, Cat({U32(0), U32(4), {'o', 0, 'k', 0}})));
  EXPECT_EQ(unterminated->Text(CloseField::Reason), "ok");
}

// Every single-byte change of valid frames of the richer types decodes or is refused, and
// never reads outside the frame (checked by the AddressSanitizer build).
TEST(SignalMessage, MutatedFramesNeverReadOutsideTheFrame) {
  std::vector<Bytes> frames;
  for (uint32_t type : {3u, 6u, 24u, 29u, 33u, 37u, 48u}) {
    CSignalMessage m(type);
    for (const TypeRow& row : kTypes)
      if (row.type == type) Fill(m, row);
    frames.push_back(Frame(m));
  }
  for (const Bytes& original : frames) {
    for (size_t at = 0; at < original.size(); ++at) {
      for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        Bytes mutated = original;
        mutated[at] = value;
        auto exact = std::make_unique<uint8_t[]>(mutated.size());
        std::copy(mutated.begin(), mutated.end(), exact.get());
        size_t consumed = 0;
        auto message = ReadMessage(exact.get(), mutated.size(), consumed);
        if (message) {
          EXPECT_LE(consumed, mutated.size());
        }
      }
    }
  }
}

TEST(SignalMessage, ATextTooLongToFrameIsRefusedWhole) {
  // 8 header bytes, four numbers and the string's count leave room for 16370 characters and
  // the terminator within the largest length, 32767.
  CSignalMessage fits(kMsgText);
  fits.SetText(TextField::Text, std::string(16370, 'x'));
  Bytes frame;
  EXPECT_EQ(WriteMessage(fits, frame), int(kMaxFrameBytes) - 1);
  auto back = Read(frame);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Text(TextField::Text).size(), 16370u);

  CSignalMessage tooLong(kMsgText);
  tooLong.SetText(TextField::Text, std::string(16371, 'x'));
  EXPECT_EQ(WriteMessage(tooLong, frame), kMessageTooLong);
  EXPECT_TRUE(frame.empty());
  // The limit counts UTF-16 code units: a character outside the basic plane takes two.
  std::string emoji;
  for (int i = 0; i < 8185; ++i) emoji += "\xF0\x9F\x98\x80";
  fits.SetText(TextField::Text, emoji);
  EXPECT_EQ(WriteMessage(fits, frame), int(kMaxFrameBytes) - 1);
  tooLong.SetText(TextField::Text, emoji + "\xF0\x9F\x98\x80");
  EXPECT_EQ(WriteMessage(tooLong, frame), kMessageTooLong);
}

TEST(SignalMessage, WritersIgnoreFieldsOfAnotherKind) {
  CSignalMessage login(kMsgLogin);
  login.SetText(LoginField::Status, "no").SetNumber(LoginField::Email, 5).SetNumber(77, 1);
  EXPECT_FALSE(login.Has(LoginField::Status));
  EXPECT_FALSE(login.Has(LoginField::Email));
  EXPECT_EQ(login.AddEntry(LoginField::Email), SIZE_MAX);
  login.SetNumber(LoginField::Status, 0x108);
  EXPECT_EQ(login.Number(LoginField::Status), 8u);
}
