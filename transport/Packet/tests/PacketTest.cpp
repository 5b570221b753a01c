// The frame packet container: its wire form, the 255-item limit, and how the reader treats
// malformed input from the network or a damaged clip file.
#include <gtest/gtest.h>

#include <vector>

#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Packet/MediaFrameItems.h"

using namespace Transport;
using Bytes = std::vector<uint8_t>;

namespace {

// Takes the buffer size from GetSize and then has Write fill it, so each caller also checks that
// the two agree: Write returns 1 and reports exactly that many bytes. A size of zero or less ends
// here with an empty vector, since a negative one cast to size_t would ask for an enormous buffer.
// The checks are EXPECTs because gtest's ASSERTs only compile in functions returning void.
Bytes WritePacket(const CFramePacket& packet) {
  const int size = packet.GetSize();
  EXPECT_GT(size, 0);
  if (size <= 0) return {};
  Bytes out(static_cast<size_t>(size));
  int written = -1;
  EXPECT_EQ(packet.Write(out.data(), size, &written), 1);
  EXPECT_EQ(written, size);
  return out;
}

// An item whose writer disagrees with its own size.
class ShortWriter : public CFrameItem {
 public:
  ShortWriter() : CFrameItem(kItemFlag) {}
  int Size() const override { return 2; }
  // Claims one byte where Size promised two, and leaves the buffer untouched.
  int Write(uint8_t*, int) const override { return 1; }
  int Read(const uint8_t*, int) override { return 0; }
};

}  // namespace

TEST(FramePacket, EmptyPacketIsOneZeroByte) {
  CFramePacket packet(kNetworkVersion);
  EXPECT_EQ(packet.GetCount(), 0);
  EXPECT_EQ(packet.GetSize(), 1);
  EXPECT_EQ(WritePacket(packet), Bytes{0x00});
  EXPECT_EQ(packet.GetTime(), 0);

  const uint8_t zero = 0;
  CFramePacket read(kNetworkVersion);
  // Read returns the bytes it consumed, here just the count byte.
  EXPECT_EQ(read.Read(&zero, 1), 1);
  EXPECT_EQ(read.GetCount(), 0);
}

TEST(FramePacket, HoldsAtMost255Items) {
  CFramePacket packet(kNetworkVersion);
  for (int i = 0; i < CFramePacket::kMaxItems; ++i)
    ASSERT_EQ(packet.AddItem(new CEmptyItem(kItemStartSending)), 1);
  // A local rather than a new object: a refused item stays with its caller, so nothing would free
  // one from the heap.
  CEmptyItem extra(kItemStartSending);
  EXPECT_EQ(packet.AddItem(&extra), 0);  // refused: still the caller's

  const Bytes wire = WritePacket(packet);
  // One count byte, then 255 items of 6 bytes each (two of type, four of length, no payload): 1531
  // bytes. The count has a single byte on the wire, which is where the limit of 255 comes from.
  ASSERT_EQ(wire.size(), 1u + 255 * 6);
  EXPECT_EQ(wire[0], 255);

  CFramePacket read(kNetworkVersion);
  EXPECT_EQ(read.Read(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
  EXPECT_EQ(read.GetCount(), 255);
}

TEST(FramePacket, AddRefusesWhatCannotBeWritten) {
  CFramePacket packet(kNetworkVersion);
  CEmptyItem untyped(kItemNone);
  EXPECT_EQ(packet.AddItem(nullptr), 0);
  EXPECT_EQ(packet.AddItem(&untyped), 0);
  EXPECT_EQ(packet.GetItem(0), nullptr);
  EXPECT_EQ(packet.GetItem(-1), nullptr);

  // Once detached, the packet has no table: it takes nothing and reports -1.
  CEmptyItem borrowed(kItemKeepAlive);
  // The packet now points at a local, so it has to let go of it through DetachItems before its own
  // destructor runs.
  ASSERT_EQ(packet.AddItem(&borrowed), 1);
  packet.DetachItems();
  EXPECT_EQ(packet.GetCount(), -1);
  EXPECT_EQ(packet.GetSize(), -1);
  EXPECT_EQ(packet.GetTime(), -1);
  CEmptyItem refused(kItemKeepAlive);
  EXPECT_EQ(packet.AddItem(&refused), 0);
}

TEST(FramePacket, WriterLayoutAndFailures) {
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CIntItem(5));
  // Count, then type and payload length big-endian, then the payload.
  EXPECT_EQ(WritePacket(packet), (Bytes{0x01, 0x00, 0x15, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05}));
  Bytes buffer(16);
  // Starts at -1 so that the zero expected below can only have been stored by Write itself.
  int written = -1;
  // The packet needs 11 bytes (1 + 6 + 4) and is offered 10.
  EXPECT_EQ(packet.Write(buffer.data(), packet.GetSize() - 1, &written), 0);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(packet.Write(buffer.data(), 0, &written), 0);
  EXPECT_EQ(packet.Write(nullptr, 16, &written), 0);
  EXPECT_EQ(packet.Write(buffer.data(), 16, nullptr), 0);

  CFramePacket invalid(kNetworkVersion);
  invalid.AddItem(new CVideoFormatItem(0, 1, 1, nullptr, 0, 0, 0));  // type 0: no valid size
  // An item without a valid size turns the whole packet's size into an error code, and Write then
  // fails too.
  EXPECT_EQ(invalid.GetSize(), -4);
  EXPECT_EQ(invalid.Write(buffer.data(), 16, &written), 0);

  CFramePacket lying(kNetworkVersion);
  lying.AddItem(new ShortWriter);
  // By its sizes the packet takes 1 + 6 + 2 = 9 bytes, so the 16-byte buffer is large enough and
  // the failure comes from the item's writer returning 1 instead of 2.
  EXPECT_EQ(lying.Write(buffer.data(), 16, &written), 0);
  EXPECT_EQ(written, 0);
}

TEST(FramePacket, ReaderSkipsUnknownTypesAndKeepsOrder) {
  // Stream time, a bandwidth item (type 6, not read by players), then a no-access code.
  const Bytes wire = {0x03, 0x00, 0x11, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00,
                      0x00, 0x06, 0x00, 0x00, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05,
                      0x00, 0x15, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x09};
  CFramePacket packet(kNetworkVersion);
  // The skipped item's bytes count as consumed: 1 + 10 + 11 + 10 = 32. Only GetCount shows the
  // skip, with 2 items kept of the 3 the wire announces.
  ASSERT_EQ(packet.Read(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
  ASSERT_EQ(packet.GetCount(), 2);
  EXPECT_EQ(packet.GetItem(0)->GetType(), kItemStreamTime);
  EXPECT_EQ(packet.GetItem(1)->GetType(), kItemNoAccessCode);
  EXPECT_EQ(static_cast<CIntItem*>(packet.GetItem(1))->m_value, 9u);
  EXPECT_EQ(packet.GetTime(), 0);  // no frame item
}

TEST(FramePacket, ReaderTakesTheVersionAndTimeOfFrames) {
  // A clip-file packet: a video format item and an audio frame with a little-endian time.
  const Bytes wire = {0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00,
                      0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x01, 0x10, 0x27, 0x00, 0x00, 0xAA, 0xBB};
  // The version given to the constructor decides how a frame's time is read, and the reader hands
  // it on to the frame. Types and lengths are big-endian in either version.
  CFramePacket clip(kClipFileVersion);
  ASSERT_EQ(clip.Read(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
  ASSERT_EQ(clip.GetCount(), 2);
  auto* frame = static_cast<CAudioFrameItem*>(clip.GetItem(1));
  EXPECT_EQ(frame->GetVersion(), kClipFileVersion);
  EXPECT_TRUE(frame->IsKeyFrame());
  // After the key frame byte 0x01, the bytes 10 27 00 00 read little-endian are 0x2710, or 10000.
  // Five of the 7 payload bytes are then used, which leaves AA BB as the frame's data.
  EXPECT_EQ(frame->GetTime(), 10000);
  EXPECT_EQ(clip.GetTime(), 10000);
  EXPECT_EQ(frame->GetLength(), 2);

  // The same bytes in a network packet read the time big-endian.
  CFramePacket net(kNetworkVersion);
  ASSERT_GT(net.Read(wire.data(), static_cast<int>(wire.size())), 0);
  EXPECT_EQ(net.GetTime(), 0x10270000);
}

// Each case pairs broken bytes with the code Read returns and the number of items still held
// afterwards. Items read before the fault stay in the packet.
TEST(FramePacket, MalformedInput) {
  struct Case {
    const char* what;
    Bytes wire;
    int result;
    int itemsKept;
  };
  // In these cases -4 means the data ends before an item's type is complete, -5 that the length or
  // payload is cut short or the item's own read fails, and -6 that the item leaves declared
  // payload unread. The length 0xFFFFFFFF would be -1 as a signed int, so a signed comparison with
  // the bytes left would let it pass.
  const Case cases[] = {
      {"empty", {}, -2, 0},
      {"count without items", {0x01}, -4, 0},
      {"half a type", {0x01, 0x00}, -4, 0},
      {"half a length", {0x01, 0x00, 0x11, 0x00, 0x00, 0x00}, -5, 0},
      {"payload runs past the data", {0x01, 0x00, 0x11, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0}, -5, 0},
      {"skipped payload runs past the data", {0x01, 0x00, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0}, -5, 0},
      {"sealed login with a payload",
       {0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       -6,
       0},
      {"item reads less than declared", {0x01, 0x00, 0x11, 0x00, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0}, -6, 0},
      {"item read fails", {0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 1, 0, 0, 0, 0}, -5, 0},
      {"format item cut short",
       {0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0E, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       -5,
       0},
      {"second item missing", {0x02, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00}, -4, 1},
      {"second item broken after a good one",
       {0x02, 0x00, 0x12, 0x00, 0x00, 0x00, 0x07, 'Z',  'Q',  'Y', 'W',
        0,    1,    2,    0x00, 0x15, 0x00, 0x00, 0x00, 0x02, 0,   0},
       -5,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFramePacket packet(kNetworkVersion);
    // An empty vector's data() may be null, and null input gives -1 instead of the -2 expected for
    // no data, so the empty case points at a string literal.
    const uint8_t* data = c.wire.empty() ? reinterpret_cast<const uint8_t*>("") : c.wire.data();
    EXPECT_EQ(packet.Read(data, static_cast<int>(c.wire.size())), c.result);
    EXPECT_EQ(packet.GetCount(), c.itemsKept);
  }
  CFramePacket packet(kNetworkVersion);
  EXPECT_EQ(packet.Read(nullptr, 4), -1);
}
