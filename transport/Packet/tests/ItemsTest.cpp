// The payload of every item type, byte for byte, as peers and clip files expect it; the sealed
// items' sizes and layout; and each item's refusal codes.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/PictureItem.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

using namespace Transport;
using Bytes = std::vector<uint8_t>;

namespace {

// Adds no terminating zero, since the texts in the payloads are delimited by length.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Lets an expected payload be spelled out field by field.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Writes an item's payload into a buffer of exactly its size.
Bytes Payload(const CFrameItem& item) {
  const int size = item.Size();
  EXPECT_GE(size, 0);
  // EXPECT_GE does not end the function, so a negative size must leave here before it is turned
  // into a buffer length.
  if (size < 0) return {};
  Bytes out(static_cast<size_t>(size) + 1, 0xCC);  // one guard byte, never written
  // Passes size rather than the buffer's real length, so an item that writes one byte too many
  // hits the guard instead of foreign memory.
  EXPECT_EQ(item.Write(out.data(), size), size);
  EXPECT_EQ(out.back(), 0xCC);
  out.pop_back();
  return out;
}

// A stand-in for the server key: each "encipherment" is one block of Size() bytes laid out as
// 00 02, filler, 00, input, so tests can see exactly what was sealed.
class FakeKey : public IPublicKey {
 public:
  FakeKey(int block, int overhead) : m_block(block), m_overhead(overhead) {}
  int SetKey(const uint8_t*, int) override { return 1; }
  int Encrypt(const uint8_t* input, int inputLength, uint8_t* output, int capacity) override {
    if (fail) return -2;
    if (capacity < m_block) return -3;
    // The same room rule that the sealed size is built on: a block of 64 with an overhead of 11
    // takes at most 53 bytes of input.
    if (inputLength > m_block - m_overhead) return -2;
    std::memset(output, 0xEE, static_cast<size_t>(m_block));
    output[0] = 0x00;
    output[1] = 0x02;
    // The input ends flush with the block. For 17 bytes in a block of 64 it starts at offset 47,
    // and this zero is at offset 46.
    output[m_block - inputLength - 1] = 0x00;
    std::memcpy(output + m_block - inputLength, input, static_cast<size_t>(inputLength));
    return m_block;
  }
  int Size() const override { return m_block; }
  int Overhead() const override { return m_overhead; }
  bool fail = false;

 private:
  int m_block;
  int m_overhead;
};

}  // namespace

// Every item type's payload, and for the types a player receives, the same bytes again after a
// trip through a packet reader.
TEST(Items, GoldenPayloadsAndRoundTrips) {
  // The factories below capture these arrays by reference, so they must live as long as the case
  // table.
  const uint8_t codec[] = {0xA1, 0xA2, 0xA3};
  const uint8_t frame[] = {0x10, 0x20, 0x30};
  struct Case {
    const char* what;
    // A factory instead of a finished item, because the round trip gives the item away.
    std::function<std::unique_ptr<CFrameItem>()> make;
    Bytes payload;
    bool roundTrip;
  };
  // The payloads are written out by hand, so a changed field width or byte order in an item shows
  // up. The stream time 0x100000258, for instance, goes out as 00 00 02 58, its low 32 bits.
  const Case cases[] = {
      {"video format",
       [&] { return std::make_unique<CVideoFormatItem>(9, 160, 120, codec, 3, 2, 64000); },
       {0x00, 0x09, 0x00, 0xA0, 0x00, 0x78, 0x02, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x03, 0xA1, 0xA2,
        0xA3},
       true},
      {"audio format",
       [] { return std::make_unique<CAudioFormatItem>(6, 1); },
       {0x00, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00},
       true},
      {"text pair in plain", [] { return std::make_unique<CTextPairItem>("bob", "pw", nullptr, 0); },
       Concat({{3}, Text("bob"), {2}, Text("pw")}), false},
      {"video frame, network form",
       [&] {
         auto item = std::make_unique<CVideoFrameItem>(frame, 3, 1, 7);
         // Only the low four bytes of this time, 55 66 77 88, appear in the payload.
         item->SetTime(0x1122334455667788);
         return item;
       },
       {0x07, 0x01, 0x55, 0x66, 0x77, 0x88, 0x10, 0x20, 0x30},
       false},
      {"audio frame, clip-file form",
       [&] {
         auto item = std::make_unique<CAudioFrameItem>(frame, 3, 5, 7);
         // The clip-file form lacks the leading 7 that the network form has, and it stores the
         // time low byte first: 0x01020304 becomes 04 03 02 01.
         item->SetVersion(kClipFileVersion);
         item->SetTime(0x01020304);
         return item;
       },
       {0x01, 0x04, 0x03, 0x02, 0x01, 0x10, 0x20, 0x30},
       true},
      {"bandwidth",
       [] { return std::make_unique<CBandwidthItem>(3000000, 2); },
       {0x00, 0x2D, 0xC6, 0xC0, 0x02},
       false},
      {"keep-alive", [] { return std::make_unique<CEmptyItem>(kItemKeepAlive); }, {}, false},
      {"start sending", [] { return std::make_unique<CEmptyItem>(kItemStartSending); }, {}, true},
      {"buffer in plain",
       [&] { return std::make_unique<CBufferItem>(4, codec, 3, nullptr, 0); },
       {0x04, 0x03, 0xA1, 0xA2, 0xA3},
       false},
      {"flag", [] { return std::make_unique<CFlagItem>(true); }, {0x01}, false},
      {"stream time",
       [] { return std::make_unique<CStreamTimeItem>(0x100000258); },
       {0x00, 0x00, 0x02, 0x58},
       true},
      {"marker",
       [] { return std::make_unique<CMarkerItem>(); },
       {'Z', 'Q', 'Y', 'W', 0x00, 0x01, 0x02},
       true},
      {"no-access code",
       [] { return std::make_unique<CIntItem>(0xDEADBEEF); },
       {0xDE, 0xAD, 0xBE, 0xEF},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CFrameItem> item = c.make();
    EXPECT_EQ(item->Size(), static_cast<int>(c.payload.size()));
    EXPECT_EQ(Payload(*item), c.payload);
    if (!c.roundTrip) continue;

    // Type and version are fetched first, because release() below leaves the local pointer null.
    const int type = item->GetType();
    const int version = item->GetVersion();
    CFramePacket out(version);
    ASSERT_EQ(out.AddItem(item.release()), 1);
    Bytes wire(static_cast<size_t>(out.GetSize()));
    int written = 0;
    ASSERT_EQ(out.Write(wire.data(), static_cast<int>(wire.size()), &written), 1);
    CFramePacket in(version);
    // A result equal to the bytes written shows that the reader left nothing over.
    ASSERT_EQ(in.Read(wire.data(), written), written);
    ASSERT_EQ(in.GetCount(), 1);
    EXPECT_EQ(in.GetItem(0)->GetType(), type);
    // Writing the read item again compares its fields with the original without needing an
    // accessor for each.
    EXPECT_EQ(Payload(*in.GetItem(0)), c.payload);
  }
}

TEST(Items, StreamsProtocolLayoutAndRoundTrip) {
  CStreamsProtocolItem item("ch", "rk");
  item.m_entryCount = 2;
  item.m_entries[0] = {2, {0, 1}};
  item.m_entries[1] = {1, {2}};
  // Goes through the packet base, so the format item lands in the nested packet.
  ASSERT_EQ(item.AddItem(new CAudioFormatItem(6, 1)), 1);

  // One item with its type, its length of 7 and then the audio format payload, 14 bytes in all.
  const Bytes nested = {0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00};
  // After the texts come the entry count 2, then 2 ids (0 and 1), then 1 id (2).
  const Bytes expected = Concat({{2}, Text("ch"), {2}, Text("rk"), {2, 2, 0, 1, 1, 2}, nested});
  EXPECT_EQ(Payload(item), expected);

  CStreamsProtocolItem back;
  ASSERT_EQ(back.Read(expected.data(), static_cast<int>(expected.size())), static_cast<int>(expected.size()));
  EXPECT_STREQ(back.GetName(), "ch");
  EXPECT_STREQ(back.GetKey(), "rk");
  // An assertion rather than an expectation, as the entry checks below make no sense with another
  // count.
  ASSERT_EQ(back.m_entryCount, 2);
  EXPECT_EQ(back.m_entries[0].idCount, 2);
  EXPECT_EQ(back.m_entries[0].ids[1], 1);
  EXPECT_EQ(back.m_entries[1].ids[0], 2);
  ASSERT_EQ(back.GetCount(), 1);
  EXPECT_EQ(back.GetItem(0)->GetType(), kItemAudioFormat);
  // A second read into the same item is refused.
  EXPECT_EQ(back.Read(expected.data(), static_cast<int>(expected.size())), -1);
}

TEST(Items, StreamsProtocolRefusals) {
  // One more than a length byte can hold.
  const std::string long256(256, 'n');
  struct Case {
    const char* what;
    const char* name;
    const char* key;
    int entries;
    int idsInFirst;
    // Kept apart because a missing text gives -1 from Size but -2 from Write.
    int size, write;
  };
  const Case cases[] = {
      {"missing key", "ch", nullptr, 0, 0, -1, -2},
      {"name of 256", long256.c_str(), "rk", 0, 0, -3, -3},
      {"key of 256", "ch", long256.c_str(), 0, 0, -31, -31},
      {"ten entries", "ch", "rk", 10, 0, -6, -6},
      {"five ids", "ch", "rk", 1, 5, -7, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CStreamsProtocolItem item(c.name, c.key);
    // Ten entries still fit the item's storage, so this case exceeds the wire limit without
    // leaving the array.
    item.m_entryCount = c.entries;
    item.m_entries[0].idCount = static_cast<uint8_t>(c.idsInFirst);
    EXPECT_EQ(item.Size(), c.size);
    // 64 bytes are enough even for the texts of 256, since the text and entry checks come before
    // the capacity check and before the first byte is written.
    Bytes buffer(64);
    EXPECT_EQ(item.Write(buffer.data(), 64), c.write);
  }
  // A packet holding an item that cannot be written has no size either.
  CFramePacket packet(kNetworkVersion);
  auto* tooMany = new CStreamsProtocolItem("ch", "rk");
  // The bad count must carry through to the outer packet's size, or a caller would reserve room
  // and fail only while writing.
  tooMany->m_entryCount = CStreamsProtocolItem::kMaxEntries + 1;
  ASSERT_EQ(packet.AddItem(tooMany), 1);
  EXPECT_LT(packet.GetSize(), 0);

  // Read refusals: the payload after its type and length.
  struct ReadCase {
    const char* what;
    Bytes payload;
    int result;
  };
  // Several cases announce more than they hold: a name of 5 with 2 bytes left, or 3 ids with 1
  // left. In "five ids" the bytes are all present, so that refusal comes from the limit alone.
  const ReadCase reads[] = {
      {"one byte", {0x00}, -2},
      {"name runs past the payload", {0x05, 'a', 'b'}, -2},
      {"no entry count", {0x00, 0x00}, -2},
      {"ten entries", {0x00, 0x00, 0x0A}, -6},
      {"five ids", {0x00, 0x00, 0x01, 0x05, 1, 2, 3, 4, 5, 0x00}, -7},
      {"ids run past the payload", {0x00, 0x00, 0x01, 0x03, 1}, -2},
      {"no nested packet", {0x00, 0x00, 0x00}, -4},
      // A streams item nested inside another is refused, so input cannot nest without end.
      {"nested streams item",
       {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00},
       -4},
      {"empty nested packet", {0x00, 0x00, 0x00, 0x00}, 4},
  };
  for (const ReadCase& r : reads) {
    SCOPED_TRACE(r.what);
    // A new item for each case: a failed read may leave texts behind, and the next read would then
    // return -1.
    CStreamsProtocolItem item;
    EXPECT_EQ(item.Read(r.payload.data(), static_cast<int>(r.payload.size())), r.result);
  }
}

TEST(Items, FormatRefusals) {
  const uint8_t codec[] = {1, 2, 3};
  EXPECT_EQ(CVideoFormatItem(0, 160, 120, nullptr, 0, 0, 0).Size(), -1);
  // A codec length of 5 without codec data is refused, while a negative length has its own code.
  EXPECT_EQ(CVideoFormatItem(9, 160, 120, nullptr, 5, 0, 0).Size(), -3);
  EXPECT_EQ(CVideoFormatItem(9, 160, 120, codec, -1, 0, 0).Size(), -4);
  CVideoFormatItem video(9, 160, 120, codec, 3, 0, 0);
  Bytes buffer(32);
  EXPECT_EQ(video.Write(nullptr, 32), -1);
  // The fixed part takes 15 bytes and the codec data 3, so 17 is one byte short.
  EXPECT_EQ(video.Write(buffer.data(), 17), -3);
  EXPECT_EQ(CAudioFormatItem(0, 1).Size(), -1);
  // One byte short of the 7-byte audio payload.
  EXPECT_EQ(CAudioFormatItem(6, 1).Write(buffer.data(), 6), -3);

  struct ReadCase {
    Bytes payload;
    // Zero means that this payload is not tried on that reader.
    int video, audio;
  };
  Bytes header15(15, 0), header7(7, 0);
  // Puts a big-endian 32-bit codec length at the given offset: 11 in the 15-byte video header, 3
  // in the 7-byte audio header. The bytes are taken by value, so the blank headers stay unchanged.
  auto withD = [](Bytes b, size_t at, uint32_t d) {
    b[at] = uint8_t(d >> 24), b[at + 1] = uint8_t(d >> 16), b[at + 2] = uint8_t(d >> 8),
    b[at + 3] = uint8_t(d);
    return b;
  };
  // 14 and 6 zero bytes are one short of the video and audio headers. A length of 0xFFFFFFFF gets
  // a different code from a length of 1 with no byte behind it.
  const ReadCase cases[] = {
      {{0x00}, -2, -2},
      {Bytes(14, 0), -3, 0},
      {Bytes(6, 0), -3, -3},
      {withD(header15, 11, 0xFFFFFFFF), -4, 0},
      {withD(header15, 11, 1), -5, 0},
      {withD(header7, 3, 0xFFFFFFFF), 0, -4},
      {withD(header7, 3, 1), 0, -5},
  };
  for (const ReadCase& c : cases) {
    const int n = static_cast<int>(c.payload.size());
    if (c.video != 0) {
      EXPECT_EQ(CVideoFormatItem().Read(c.payload.data(), n), c.video) << n;
    }
    if (c.audio != 0) {
      EXPECT_EQ(CAudioFormatItem().Read(c.payload.data(), n), c.audio) << n;
    }
  }
  EXPECT_EQ(CVideoFormatItem().Read(nullptr, 20), -1);
}

TEST(Items, FrameSizesVersionsAndLimits) {
  const Bytes data(100, 0x5A);
  CVideoFrameItem video(data.data(), 100, 1, 3);
  // 100 frame bytes plus 6 of header: the leading byte, the flag and four of time. The clip-file
  // form drops the leading byte, which gives 105.
  EXPECT_EQ(video.Size(), 106);
  video.SetVersion(kClipFileVersion);
  EXPECT_EQ(video.Size(), 105);
  // Version 2 has no layout here, so the frame has neither a size nor a written form.
  video.SetVersion(2);
  EXPECT_EQ(video.Size(), -2);
  Bytes buffer(200);
  EXPECT_EQ(video.Write(buffer.data(), 200), -5);
  EXPECT_EQ(CVideoFrameItem(nullptr, 0, 0, 0).Size(), -1);

  // Write refusals of a version-0 frame of 100 bytes (size 106).
  video.SetVersion(kNetworkVersion);
  EXPECT_EQ(video.Write(nullptr, 200), -2);
  // One byte less than the 106 needed.
  EXPECT_EQ(video.Write(buffer.data(), 105), -2);
  EXPECT_EQ(CVideoFrameItem().Write(buffer.data(), 200), -1);

  // Reads: the 5-byte header, then 1 to 1,000,000 bytes of frame.
  struct ReadCase {
    int payload;
    int result;
  };
  // Both edges of the limit: 5 bytes leave no frame, 6 leave one byte, 1000005 hold exactly
  // 1,000,000 and the next byte is too many.
  const ReadCase reads[] = {{5, -21}, {6, 6}, {1000005, 1000005}, {1000006, -3}};
  Bytes big(1000006, 0);
  for (const ReadCase& r : reads) {
    // Made anew for each read, as an item that already holds a frame refuses another.
    CAudioFrameItem item;
    EXPECT_EQ(item.Read(big.data(), r.payload), r.result) << r.payload;
  }

  // A key flag byte other than 1 is not a key frame; the time's high bits are cleared; a read
  // frame is followed by zero padding for the decoders.
  const Bytes payload = {0x02, 0x00, 0x00, 0x01, 0x00, 0xAB};
  CVideoFrameItem read;
  ASSERT_EQ(read.Read(payload.data(), 6), 6);
  EXPECT_FALSE(read.IsKeyFrame());
  // The time bytes 00 00 01 00 are read high byte first, which gives 256.
  EXPECT_EQ(read.GetTime(), 256);
  ASSERT_EQ(read.GetLength(), 1);
  EXPECT_EQ(read.GetData()[0], 0xAB);
  // Starts right behind the single frame byte; with <= the loop covers exactly kReadPadding bytes.
  for (int i = 1; i <= CMediaFrameItem::kReadPadding; ++i) ASSERT_EQ(read.GetData()[i], 0) << i;
  EXPECT_EQ(read.Read(payload.data(), 6), -1);  // already holds a frame

  CVideoFrameItem other;
  other.SetVersion(3);
  EXPECT_EQ(other.Read(payload.data(), 6), -5);
}

TEST(Items, FixedItemRefusals) {
  uint8_t buffer[8] = {};
  // Seven bytes, as many as the marker reads, the longest item in this table.
  const uint8_t anything[7] = {1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CFrameItem>()> make;
  };
  const Case cases[] = {
      {"bandwidth", [] { return std::make_unique<CBandwidthItem>(); }},
      {"flag", [] { return std::make_unique<CFlagItem>(); }},
      {"stream time", [] { return std::make_unique<CStreamTimeItem>(); }},
      {"marker", [] { return std::make_unique<CMarkerItem>(); }},
      {"int", [] { return std::make_unique<CIntItem>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = c.make();
    const int size = item->Size();
    // The capacity of 8 would do, so the refusal can only be due to the null buffer.
    EXPECT_EQ(item->Write(nullptr, 8), -1);
    // For the one-byte flag this means a capacity of 0, which must be refused as well.
    EXPECT_EQ(item->Write(buffer, size - 1), -3);
    EXPECT_EQ(item->Read(nullptr, 8), -1);
    EXPECT_EQ(item->Read(anything, size - 1), -2);
    EXPECT_EQ(item->Read(anything, size), size);  // the marker takes any seven bytes
  }
  // Starts as true, so the false checked below must come from the read: a byte of 2 does not count
  // as set.
  CFlagItem flag(true);
  const uint8_t two = 2;
  flag.Read(&two, 1);
  EXPECT_FALSE(flag.m_flag);
}

TEST(Items, SealedSizesAndLayout) {
  FakeKey key(64, 11);
  // The smallest multiple of the block that holds seal value, body and padding, plus 2.
  struct SizeCase {
    int bodyBytes;
    int size;
  };
  // With 4 bytes of seal value and 11 of padding, 18 gives 33 and 49 gives exactly 64, both one
  // block. 50 gives 65 and needs a second block, so 2 + 128 = 130.
  const SizeCase sizes[] = {{18, 66}, {49, 66}, {50, 130}};
  for (const SizeCase& s : sizes) {
    // The buffer item adds a kind and a length byte to its data, hence the 2 taken off.
    Bytes body(static_cast<size_t>(s.bodyBytes - 2), 0x33);
    CBufferItem item(1, body.data(), static_cast<int>(body.size()), &key, 0);
    EXPECT_EQ(item.Size(), s.size) << s.bodyBytes;
  }

  CTextPairItem login("alice", "secret", nullptr, 0);
  EXPECT_EQ(login.Size(), 13);  // plain: the body alone
  // Setting a key on an existing item is enough to change its form; the texts stay as they are.
  login.SetKey(&key, 0x01020304);
  ASSERT_EQ(login.Size(), 66);
  const Bytes sealed = Payload(login);
  ASSERT_EQ(sealed.size(), 66u);
  EXPECT_EQ(sealed[0], 0x00);
  EXPECT_EQ(sealed[1], 64);  // enciphered length, big-endian
  // The last 17 bytes are the seal value (4) and the body (13), which the fake key places at the
  // end of its block.
  const Bytes inner(sealed.end() - 17, sealed.end());
  // The first four bytes are the seal value 0x01020304; the 5 is already the length of "alice".
  EXPECT_EQ(inner, Concat({{1, 2, 3, 4, 5}, Text("alice"), {6}, Text("secret")}));

  // The enciphered block is only written into a buffer that holds all of it.
  Bytes buffer(66);
  // 65 bytes would hold the plain body of 13 but not the sealed form, and 12 hold neither. Both
  // give the same code.
  EXPECT_EQ(login.Write(buffer.data(), 65), -4);
  EXPECT_EQ(login.Write(buffer.data(), 12), -4);
  EXPECT_EQ(login.Write(nullptr, 66), -1);
  // Makes the key return a negative code, which Write reports as its own kKeyFailed.
  key.fail = true;
  EXPECT_EQ(login.Write(buffer.data(), 66), -6);

  // Sealed items are never read through a packet.
  EXPECT_EQ(login.Read(buffer.data(), 10), 0);
}

TEST(Items, TextPairAndBufferBodies) {
  const std::string t255(255, 'u'), t256(256, 'u');
  Bytes buffer(600);
  // 255 + 1 text bytes and two length bytes make 258; one more byte in the first text no longer
  // fits its length byte.
  EXPECT_EQ(CTextPairItem(t255.c_str(), "p", nullptr, 0).WriteBody(buffer.data(), 600), 258);
  EXPECT_EQ(CTextPairItem(t256.c_str(), "p", nullptr, 0).WriteBody(buffer.data(), 600), -3);
  EXPECT_EQ(CTextPairItem("u", nullptr, nullptr, 0).BodySize(), -1);
  EXPECT_EQ(CTextPairItem("u", nullptr, nullptr, 0).WriteBody(buffer.data(), 600), -2);
  // The body needs 4 bytes.
  EXPECT_EQ(CTextPairItem("u", "p", nullptr, 0).WriteBody(buffer.data(), 3), -4);

  const Bytes body = Concat({{5}, Text("alice"), {2}, Text("pw")});
  CTextPairItem parsed;
  EXPECT_EQ(parsed.ReadBody(body.data(), static_cast<int>(body.size())), 9);
  EXPECT_STREQ(parsed.GetFirst(), "alice");
  EXPECT_STREQ(parsed.GetSecond(), "pw");
  EXPECT_EQ(parsed.ReadBody(body.data(), 9), -1);
  EXPECT_EQ(CTextPairItem().ReadBody(body.data(), 2), -2);
  // The first text is complete, but the second announces 2 bytes and only one is left: 5 + 2 + 2 =
  // 9.
  EXPECT_EQ(CTextPairItem().ReadBody(body.data(), 8), -2);  // second text cut short

  CBufferItem empty(0, nullptr, 0, nullptr, 0);
  EXPECT_EQ(empty.BodySize(), -1);
  EXPECT_EQ(empty.WriteBody(buffer.data(), 600), -2);
  EXPECT_EQ(empty.SetData(nullptr, 4), -1);
  const Bytes block(256, 7);
  // SetData accepts 256 bytes, as the limit of 255 is applied when the body is written.
  EXPECT_EQ(empty.SetData(block.data(), 256), 0);
  EXPECT_EQ(empty.WriteBody(buffer.data(), 600), -3);
  EXPECT_EQ(empty.SetData(block.data(), 16), 0);
  EXPECT_EQ(empty.BodySize(), 18);
  // 16 data bytes with kind and length need 18, so 17 is one short.
  EXPECT_EQ(empty.WriteBody(buffer.data(), 17), -4);
}

namespace {

// Writes width and label as text in place of a picture, so the test can see that both arguments
// reached the writer.
int WriteFakeJpeg(const char* path, const uint8_t*, int width, int, int label) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return 0;
  std::fprintf(f, "JPEG%d%d", width, label);
  std::fclose(f);
  return 1;
}

// Reports failure without creating or changing the file.
int FailToWriteJpeg(const char*, const uint8_t*, int, int, int) { return 0; }

// Counts by the prefix that the conversion gives its temporary files. A directory that cannot be
// opened counts as 0, so the caller has to create it first.
int CountTempFiles(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) n += std::strncmp(e->d_name, "rvjpg", 5) == 0;
    closedir(d);
  }
  return n;
}

}  // namespace

TEST(Items, PictureNameDataAndBitmapConversion) {
  CPictureItem unnamed(nullptr);
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF};
  EXPECT_EQ(unnamed.Size(), -1);  // no data yet
  ASSERT_TRUE(unnamed.SetData(jpeg, 3));
  // The 7 is the length of the default name.
  EXPECT_EQ(Payload(unnamed), Concat({{7}, Text("unnamed"), {0xFF, 0xD8, 0xFF}}));
  uint8_t small[4];
  // The item needs 1 + 7 + 3 = 11 bytes.
  EXPECT_EQ(unnamed.Write(small, 4), -2);
  EXPECT_EQ(unnamed.Read(jpeg, 3), -1);

  const std::string longName(300, 'x');
  CPictureItem cut(longName.c_str());
  EXPECT_EQ(std::strlen(cut.GetName()), 255u);

  // A directory of its own keeps files of other programs out of the count at the end.
  const std::string tmp = std::string(testing::TempDir()) + "picture_items";
  ASSERT_TRUE(platform::MakeDirs(tmp));
  // Must be set before the first conversion, which then makes its temporary files here; the 1
  // replaces a value that is already set.
  setenv("TMPDIR", tmp.c_str(), 1);
  // 2 x 2 pixels of 3 bytes each.
  const uint8_t pixels[12] = {};

  // This check has to come before a writer is installed.
  EXPECT_EQ(CPictureItem::FromBitmap(pixels, 2, 2, "snap", 1), nullptr);  // no writer installed
  SetPictureJpegWriter(&FailToWriteJpeg);
  EXPECT_EQ(CPictureItem::FromBitmap(pixels, 2, 2, "snap", 1), nullptr);
  SetPictureJpegWriter(&WriteFakeJpeg);
  auto item = CPictureItem::FromBitmap(pixels, 2, 2, "snap", 1);
  // The writer and TMPDIR are shared by the whole process. Both are reset before the assertion
  // below, which would leave the test early if it failed.
  SetPictureJpegWriter(nullptr);
  unsetenv("TMPDIR");

  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->GetName(), "snap");
  // Width 2 and label 1, as the fake writer printed them.
  EXPECT_EQ(Bytes(item->GetData(), item->GetData() + item->GetLength()), Text("JPEG21"));
  // Covers the two failed conversions too, not just the one that gave an item.
  EXPECT_EQ(CountTempFiles(tmp), 0);  // every temporary file was deleted
}
