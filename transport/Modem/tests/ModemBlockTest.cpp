// Pure tests of the modem block: escaping, the checksum fold, taking blocks out of the receive
// ring, sorting data-mode bytes into blocks, and splitting the modem's result lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/Modem/BlockReceiver.h"
#include "transport/Modem/ModemBlock.h"
#include "transport/Modem/ResultLines.h"

namespace Transport {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The ring must have room for all the bytes: a failed assertion ends only this helper, not the
// calling test.
void Fill(ByteRing& ring, const Bytes& bytes) {
  for (uint8_t b : bytes) ASSERT_TRUE(ring.Put(b));
}

Bytes Read(ByteRing& ring, int capacity, int* result) {
  Bytes out(capacity > 0 ? capacity : 1);
  *result = ReadModemBlock(ring, out.data(), capacity);
  out.resize(*result > 0 ? *result : 0);
  return out;
}

TEST(ModemBlockEscape, EscapesTheFiveSpecialBytesAndNothingElse) {
  struct Case {
    uint8_t in;
    Bytes out;
  } cases[] = {
      {0xC0, {0xDB, 0xDC}}, {0xDB, {0xDB, 0xDD}}, {'+', {0xDB, 0xDE}},
      {'\r', {0xDB, 0xDF}}, {0xC1, {0xDB, 0xE0}}, {'\n', {'\n'}},
      {0xDC, {0xDC}},       {0x00, {0x00}},       {0xFF, {0xFF}},
  };
  for (const Case& c : cases) {
    uint8_t pair[2];
    const int n = EscapeByte(c.in, pair);
    EXPECT_EQ(Bytes(pair, pair + n), c.out) << int(c.in);
  }
  const Bytes payload{0xC0, 'a', '+', '+', '+', 0xDB};
  // 0xC0, the three pluses and 0xDB take two bytes each and 'a' takes one: 5 * 2 + 1 = 11.
  EXPECT_EQ(EscapedLength(payload.data(), payload.size()), 11u);
  ByteRing ring(64);
  PutEscaped(ring, payload.data(), payload.size());
  Bytes escaped(ring.Size());
  ring.Take(escaped.data(), escaped.size());
  EXPECT_EQ(escaped, (Bytes{0xDB, 0xDC, 'a', 0xDB, 0xDE, 0xDB, 0xDE, 0xDB, 0xDE, 0xDB, 0xDD}));
}

// The sum covers the payload before escaping. For "get", 0x67 rotates to 0xCE; XOR 0x65 gives
// 0xAB, rotated 0x57; XOR 0x74 gives 0x23, rotated 0x46. In the last row 0xDB gives 0xB7, then XOR
// 0x22 gives 0x95, rotated 0x2B, which is '+' and so travels as 0xDB 0xDE.
TEST(ModemBlockRead, TheChecksumByteIsTheFoldOfThePayload) {
  // Blocks written out byte for byte: c = rotate-left-by-one(c XOR b) from 0 over the payload.
  struct Case {
    Bytes block;
    Bytes payload;
  } cases[] = {
      {{0xC1, 0x46, 'g', 'e', 't', 0xC0}, FromText("get")},
      {{0xC1, 0xC9, 's', 't', 'o', 'p', 0xC0}, FromText("stop")},
      {{0xC1, 0x01, 0x80, 0xC0}, {0x80}},
      {{0xC1, 0x00, 0xC0}, {}},
      // A checksum that is itself a special byte travels escaped.
      {{0xC1, 0xDB, 0xDE, 0xDB, 0xDD, 0x22, 0xC0}, {0xDB, 0x22}},
  };
  for (const Case& c : cases) {
    ByteRing ring(64);
    Fill(ring, c.block);
    int result = -100;
    EXPECT_EQ(Read(ring, 16, &result), c.payload);
    EXPECT_EQ(result, static_cast<int>(c.payload.size()));
    EXPECT_EQ(MakeCheckedBlock(c.payload.data(), c.payload.size()), c.block);
  }
}

TEST(ModemBlockRead, UnescapesAndChecksWhatThePeerSends) {
  // Every byte value survives the round trip through the peer's framing.
  Bytes payload(300);
  // Values run from 0 to 255 and then from 0 to 43, so every byte value occurs and seven bytes
  // need escaping: the five special ones, then CR and '+' again.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
  ByteRing ring(2048);
  Fill(ring, MakeCheckedBlock(payload.data(), payload.size()));
  int result = 0;
  EXPECT_EQ(Read(ring, 65535, &result), payload);
  EXPECT_EQ(result, 300);
  EXPECT_TRUE(ring.Empty());
}

// Each row puts a bad block in front of a good one. The first read must report the row's error and
// also consume the bad block through its end mark, or the second read would not find "frame".
// Capacity 8 admits the five bytes of "frame" and refuses nine.
TEST(ModemBlockRead, ABadBlockCostsOnlyItself) {
  const Bytes good = FromText("frame");
  const Bytes goodBlock = MakeCheckedBlock(good.data(), good.size());
  Bytes wrongSum = goodBlock;
  // Index 1 is the checksum, here 0x9F, which becomes 0x9E; neither value is a special byte, so
  // only the sum is wrong.
  wrongSum[1] ^= 0x01;
  struct Case {
    const char* what;
    Bytes bad;
    int result;
  } cases[] = {
      {"wrong checksum", wrongSum, kBlockBadChecksum},
      {"invalid escape", {0xC1, 0x00, 'a', 0xDB, 0x41, 0xC0}, kBlockBadEscape},
      {"escape before the end", {0xC1, 0x00, 0xDB, 0xC0}, kBlockBadEscape},
      {"no checksum byte", {0xC1, 0xC0}, kBlockNoChecksum},
      {"too large", MakeCheckedBlock(Bytes(9, 'x').data(), 9), kBlockTooLarge},
  };
  for (const Case& c : cases) {
    ByteRing ring(256);
    Fill(ring, c.bad);
    Fill(ring, goodBlock);
    int result = 0;
    Read(ring, 8, &result);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(Read(ring, 8, &result), good) << c.what;
    EXPECT_TRUE(ring.Empty()) << c.what;
  }
}

TEST(ModemBlockRead, ABeginInsideABlockStartsItOver) {
  const Bytes good = FromText("ok");
  Bytes bytes{0xC1, 0x12, 'x', 'y'};  // a block cut short by the peer
  const Bytes block = MakeCheckedBlock(good.data(), good.size());
  bytes.insert(bytes.end(), block.begin(), block.end());
  ByteRing ring(64);
  Fill(ring, bytes);
  int result = 0;
  // The cut block's 0x12, 'x' and 'y' are given up at the second 0xC1, so the checksum is counted
  // from the new begin only.
  EXPECT_EQ(Read(ring, 64, &result), good);
}

// A trailing 0xDB counts as a missing end, not as a bad escape, because its second byte may still
// come; with 0xC0 right after it, as in the bad-block test, it is a bad escape.
TEST(ModemBlockRead, ReportsARingWithoutACompleteBlock) {
  struct Case {
    Bytes ring;
    int result;
  } cases[] = {
      {{}, kBlockNoBegin},
      {{'n', 'o', 'i', 's', 'e'}, kBlockNoBegin},
      {{0xC1}, kBlockNoChecksum},
      {{0xC1, 0x00, 'a'}, kBlockNoEnd},
      {{0xC1, 0x00, 0xDB}, kBlockNoEnd},
  };
  for (const Case& c : cases) {
    ByteRing ring(16);
    Fill(ring, c.ring);
    int result = 0;
    Read(ring, 16, &result);
    EXPECT_EQ(result, c.result);
  }
}

// Feeds bytes and returns the events that were not None.
std::vector<BlockReceiver::Event> FeedAll(BlockReceiver& receiver, const Bytes& bytes) {
  std::vector<BlockReceiver::Event> events;
  for (uint8_t b : bytes) {
    const BlockReceiver::Event e = receiver.Feed(b);
    if (e != BlockReceiver::Event::None) events.push_back(e);
  }
  return events;
}

using E = BlockReceiver::Event;

TEST(BlockReceiver, KeepsOnlyWhatLiesBetweenBeginAndEnd) {
  ByteRing ring(64);
  BlockReceiver receiver(ring);
  const Bytes payload = FromText("abc");
  Bytes line = FromText("noise");
  const Bytes block = MakeCheckedBlock(payload.data(), payload.size());
  line.insert(line.end(), block.begin(), block.end());
  line.push_back(0xC0);  // an end outside a block is noise too
  line.insert(line.end(), block.begin(), block.end());
  EXPECT_EQ(FeedAll(receiver, line), (std::vector<E>{E::BlockComplete, E::BlockComplete}));
  EXPECT_EQ(receiver.Blocks(), 2);
  // The ring keeps begin, checksum, payload and end: 6 bytes per block, 12 in all, with the noise
  // and the stray 0xC0 left out.
  EXPECT_EQ(ring.Size(), 2 * block.size());
  int result = 0;
  EXPECT_EQ(Read(ring, 16, &result), payload);
}

TEST(BlockReceiver, ThreePlusesInARowAskToHangUp) {
  ByteRing ring(64);
  BlockReceiver receiver(ring);
  // The 'a' breaks the first run, so two pluses stand when the next one arrives. After HangUp the
  // count starts anew: three more give one event, not three.
  EXPECT_TRUE(FeedAll(receiver, FromText("++a++")).empty());
  EXPECT_EQ(FeedAll(receiver, FromText("+")), std::vector<E>{E::HangUp});
  EXPECT_EQ(FeedAll(receiver, FromText("+++")), std::vector<E>{E::HangUp});
}

TEST(BlockReceiver, SixBeginsInARowDiscardEverythingReceived) {
  ByteRing ring(64);
  BlockReceiver receiver(ring);
  const Bytes payload = FromText("old");
  FeedAll(receiver, MakeCheckedBlock(payload.data(), payload.size()));
  ASSERT_EQ(receiver.Blocks(), 1);
  EXPECT_TRUE(FeedAll(receiver, Bytes(5, 0xC1)).empty());
  EXPECT_EQ(receiver.Blocks(), 1);
  EXPECT_EQ(FeedAll(receiver, Bytes(1, 0xC1)), std::vector<E>{E::Resync});
  EXPECT_EQ(receiver.Blocks(), 0);
  // The block that follows the restart is received whole.
  const Bytes fresh = FromText("new");
  // The begin of this block is the seventh in a row; it must open the block and not cause a second
  // Resync.
  EXPECT_EQ(FeedAll(receiver, MakeCheckedBlock(fresh.data(), fresh.size())),
            std::vector<E>{E::BlockComplete});
  int result = 0;
  EXPECT_EQ(Read(ring, 16, &result), fresh);
}

TEST(BlockReceiver, ABlockThatOverflowsTheRingIsDroppedAndReceptionResumes) {
  ByteRing ring(16);
  BlockReceiver receiver(ring);
  const Bytes small = FromText("ab");
  const Bytes smallBlock = MakeCheckedBlock(small.data(), small.size());  // 5 bytes
  FeedAll(receiver, smallBlock);
  const Bytes big(20, 'z');
  // The small block takes 5 of the 16 bytes; the big one needs at least 23 and can't fit in the 11
  // left. Its remaining bytes, end mark included, raise no further event.
  EXPECT_EQ(FeedAll(receiver, MakeCheckedBlock(big.data(), big.size())), std::vector<E>{E::Overflow});
  EXPECT_EQ(ring.Size(), smallBlock.size());  // the complete block stays, the partial one went
  FeedAll(receiver, smallBlock);
  EXPECT_EQ(receiver.Blocks(), 2);
  int result = 0;
  EXPECT_EQ(Read(ring, 16, &result), small);
  EXPECT_EQ(Read(ring, 16, &result), small);
}

std::vector<std::string> Split(const std::string& text) {
  ResultLines lines;
  std::vector<std::string> out;
  for (char c : text)
    if (lines.Feed(static_cast<uint8_t>(c))) out.push_back(lines.Line());
  return out;
}

// Only the pair CR LF separates lines, so a lone CR stays in the text. A blank line's closing pair
// serves as the opening pair of the next result.
TEST(ResultLines, TakesTheTextBetweenTwoLineBreakPairs) {
  using L = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string input;
    L lines;
  } cases[] = {
      {"one result", "\r\nOK\r\n", {"OK"}},
      {"after the echo", "ATZ\r\r\nOK\r\n", {"OK"}},
      {"two results", "\r\nRING\r\n\r\nCONNECT 57600\r\n", {"RING", "CONNECT 57600"}},
      {"blank lines skipped", "\r\n\r\n\r\nNO CARRIER\r\n", {"NO CARRIER"}},
      {"text without CR dropped", "garbage\r\nOK\r\n", {"OK"}},
      {"unfinished", "\r\nCONN", {}},
      {"lone CR inside", "\r\nA\rB\r\n", {"A\rB"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.input), c.lines) << c.what;
}

TEST(ResultLines, AnOverlongLineIsDroppedAndSplittingResumes) {
  // The buffer is dropped at byte 257, after CR LF and 255 of the 266 'x'. The other 11 fall away
  // for want of a CR, and the closing pair is then taken as the opening of a blank line.
  const std::string longLine = "\r\n" + std::string(ResultLines::kMaxBuffer + 10, 'x') + "\r\n";
  EXPECT_EQ(Split(longLine + "\r\nOK\r\n"), std::vector<std::string>{"OK"});
}

}  // namespace
}  // namespace Transport
