// Datagram records through an in-memory transport: the checksum fold, how a sender numbers its
// records, which records a viewer accepts, and the packets it makes of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/MemoryDatagramTransport.h"
#include "tests/fakes/SessionTestSupport.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/Datagram/DatagramSession.h"

using namespace Transport;

namespace {

using Fakes::CountingUploaderLink;

// A record block as a transport carries it, with a correct checksum unless told otherwise.
std::string Block(uint8_t type, bool key, uint8_t sequence, const std::string& data, int checksumDelta = 0) {
  DatagramRecord record;
  record.type = type;
  record.flags = key ? DatagramRecord::kKeyFlag : 0;
  record.sequence = sequence;
  record.data = reinterpret_cast<const uint8_t*>(data.data());
  record.length = static_cast<uint32_t>(data.size());
  // A nonzero delta spoils the checksum. The sum is cut to one byte, so a delta from 1 to 255
  // always gives a wrong value.
  record.checksum = static_cast<uint8_t>(DatagramChecksum(record) + checksumDelta);
  uint8_t header[DatagramRecord::kHeaderSize];
  record.WriteHeader(header);
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + data;
}

// Both types are nonzero, so a viewer built with this description announces a video and an audio
// format.
DatagramStreamInfo Info() {
  DatagramStreamInfo info;
  info.videoType = 9;
  info.audioType = 1;
  info.width = 320;
  info.height = 240;
  info.extra = 76800;
  return info;
}

// Member order matters: the session is built from pointers to the members above it, so it must
// come last, and it is then also destroyed first.
struct Viewer {
  Fakes::RecordingTransportListener listener;
  Fakes::MemoryDatagramTransport transport{&listener};
  platform::Event stop;
  DatagramStreamInfo info = Info();
  CDatagramSession session{nullptr, &transport, 0, &stop, &info};

  // Types of the next packet's items; empty with `ok` false when GetFrame gave none.
  std::vector<int> Next(bool& ok, std::unique_ptr<CFramePacket>* keep = nullptr) {
    std::unique_ptr<CFramePacket> packet;
    // An empty packet still counts as ok, which lets tests tell a dropped record from a failed
    // GetFrame.
    ok = session.GetFrame(packet, &stop) == 0 && packet;
    std::vector<int> types;
    if (ok)
      for (int i = 0; i < packet->GetCount(); ++i) types.push_back(packet->GetItem(i)->GetType());
    // Moved out only after the types are read; the caller gets null when GetFrame failed.
    if (keep != nullptr) *keep = std::move(packet);
    return types;
  }
};

using Types = std::vector<int>;

}  // namespace

// The header bytes 04 00 00 00 00 01 00 00 00 01 take the fold through 08, 10, 20, 40, 80, 03, 06,
// 0C, 18 and 32 in hex. Then 0x32 XOR 0xAB is 0x99, which rotates to 0x33.
TEST(DatagramRecord, ChecksumFoldsHeaderThenData) {
  const std::string block = Block(4, true, 1, "\xAB");
  EXPECT_EQ(static_cast<uint8_t>(block[4]), 0x33);  // worked by hand, the last step wrapping bit 7
  // The stored checksum byte does not count.
  DatagramRecord record;
  // Fills only the header fields, so data and length are set by hand below.
  record.ReadHeader(reinterpret_cast<const uint8_t*>(block.data()));
  const uint8_t data = 0xAB;
  record.data = &data;
  record.length = 1;
  record.checksum = 0x99;
  EXPECT_EQ(DatagramChecksum(record), 0x33);
  // The changed bit is rotated four times from here to the end of the data, so it flips 0x10 and
  // the result becomes 0x23.
  record.reserved2[1] = 1;  // reserved bytes do count
  EXPECT_NE(DatagramChecksum(record), 0x33);
}

// Video, audio, keep-alive and bandwidth items share one counter, and it carries on from one
// SendFrame call to the next.
TEST(DatagramSession, SenderNumbersEveryRecordFromOneCounter) {
  Fakes::RecordingTransportListener listener;
  Fakes::MemoryDatagramTransport transport(&listener);
  platform::Event stop;
  CountingUploaderLink uploader;
  CDatagramSession sender(&uploader, &transport, 1, &stop, nullptr);
  ASSERT_TRUE(sender.IsConnected());
  // The constructor reports the connected sender to the uploader link once the transport has
  // opened.
  EXPECT_EQ(uploader.calls, 1);

  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CVideoFrameItem(reinterpret_cast<const uint8_t*>("vid"), 3, 1, 0));
  packet.AddItem(new CAudioFrameItem(reinterpret_cast<const uint8_t*>("au"), 2, 0, 1));
  packet.AddItem(new CEmptyItem(kItemKeepAlive));
  packet.AddItem(new CBandwidthItem(0x01020304, 5));
  ASSERT_EQ(sender.SendFrame(&packet, &stop), 1);
  const std::vector<std::string> sent = transport.Sent();
  ASSERT_EQ(sent.size(), 4u);
  // Comparing whole blocks checks type, flags, number, checksum and data together.
  EXPECT_EQ(sent[0], Block(4, true, 1, "vid"));
  EXPECT_EQ(sent[1], Block(5, false, 2, "au"));
  // A keep-alive has size 0, so the block is only the ten header bytes.
  EXPECT_EQ(sent[2], Block(7, false, 3, ""));
  // The bandwidth item is not a media frame, so its body comes from Write: the 32-bit value with
  // its high byte first, then the 5.
  EXPECT_EQ(sent[3], Block(6, false, 4, std::string("\x01\x02\x03\x04\x05", 5)));

  // 130 more records: after 127 the counter goes on at 0.
  CFramePacket many(kNetworkVersion);
  for (int i = 0; i < 130; ++i) many.AddItem(new CEmptyItem(kItemKeepAlive));
  ASSERT_EQ(sender.SendFrame(&many, &stop), 1);
  const std::vector<std::string> all = transport.Sent();
  // Byte 9 of a block is the sequence. Numbering starts at 1, so index 126 carries 127, index 127
  // carries 128 % 128 = 0, and index 133, the last of 4 + 130 records, carries 134 % 128 = 6.
  EXPECT_EQ(static_cast<uint8_t>(all[126][9]), 127);
  EXPECT_EQ(static_cast<uint8_t>(all[127][9]), 0);
  EXPECT_EQ(static_cast<uint8_t>(all[133][9]), 6);
}

// Covers a null packet, a transport that refuses a record, and a stop that is already set.
TEST(DatagramSession, SendFrameFailures) {
  Fakes::RecordingTransportListener listener;
  Fakes::MemoryDatagramTransport transport(&listener);
  platform::Event stop;
  CDatagramSession sender(nullptr, &transport, 1, &stop, nullptr);
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CEmptyItem(kItemKeepAlive));

  EXPECT_EQ(sender.SendFrame(nullptr, &stop), 0);
  EXPECT_STREQ(sender.GetError().GetText(), "SendFrame. Internal error 1.");
  transport.FailNextSend();
  EXPECT_EQ(sender.SendFrame(&packet, &stop), 0);
  // With no items the loop never runs, so nothing is sent and the call succeeds.
  CFramePacket empty(kNetworkVersion);
  EXPECT_EQ(sender.SendFrame(&empty, &stop), 1);
  // The stop is tested before each item, so the keep-alive is not handed to the transport.
  stop.Set();
  EXPECT_EQ(sender.SendFrame(&packet, &stop), 0);
  EXPECT_STREQ(sender.GetError().GetText(), "Stopped.");
}

// Each case lists records in arrival order and says which of them should come out as a frame item.
TEST(DatagramSession, ViewerAcceptsKeyFramesAndVideoInSequenceOnly) {
  struct Record {
    uint8_t type;
    bool key;
    uint8_t sequence;
    bool framed;  // the packet carries a frame item
  };
  // In the gap case the audio record 2 leaves the last accepted video number at 1. Video 3 and 4
  // are therefore both refused, since 2 is expected, until key frame 9 sets a new starting point.
  struct Case {
    const char* what;
    std::vector<Record> records;
  } cases[] = {
      {"key 5 after 2 is taken, non-key 5 is not",
       {{4, true, 2, true}, {4, false, 5, false}, {4, true, 5, true}, {4, false, 6, true}}},
      {"after 127 comes 0", {{4, true, 127, true}, {4, false, 0, true}, {4, false, 1, true}}},
      {"audio in between does not count; a gap drops video until a key",
       {{4, true, 1, true},
        {5, false, 2, true},
        {4, false, 3, false},
        {4, false, 4, false},
        {4, true, 9, true}}},
      {"audio is always taken", {{5, false, 77, true}, {5, true, 3, true}}},
  };
  for (const Case& c : cases) {
    // A fresh viewer for each case, because the last accepted number and the pending formats
    // belong to the session.
    Viewer viewer;
    ASSERT_TRUE(viewer.session.IsConnected());
    // All records are queued up front. Their checksums are right, so each Next call below consumes
    // exactly one.
    for (const Record& r : c.records) viewer.transport.Deliver(Block(r.type, r.key, r.sequence, "x"));
    bool first = true;
    for (const Record& r : c.records) {
      bool ok = false;
      Types types = viewer.Next(ok);
      // Holds for dropped records too: GetFrame returns 0 with a packet that has no frame item.
      ASSERT_TRUE(ok) << c.what;
      if (first) {
        ASSERT_GE(types.size(), 2u) << c.what;
        EXPECT_EQ(Types(types.begin(), types.begin() + 2), (Types{kItemVideoFormat, kItemAudioFormat}))
            << c.what;
        // Takes the two formats off the first packet so that every record is compared in the same
        // way below.
        types.erase(types.begin(), types.begin() + 2);
        first = false;
      }
      EXPECT_EQ(types, r.framed ? Types{r.type} : Types{}) << c.what << " at sequence " << int(r.sequence);
    }
  }
}

// The formats depend on the first record that passes its checksum, whatever its type, and are not
// repeated with the second.
TEST(DatagramSession, FirstRecordCarriesTheFormatsEvenWhenItIsNoFrame) {
  Viewer viewer;
  // Type 7 is the keep-alive, for which MakeFrameItem returns null, leaving only the two format
  // items.
  viewer.transport.Deliver(Block(7, false, 1, ""));
  viewer.transport.Deliver(Block(4, true, 2, "pic"));
  std::unique_ptr<CFramePacket> packet;
  bool ok = false;
  EXPECT_EQ(viewer.Next(ok, &packet), (Types{kItemVideoFormat, kItemAudioFormat}));
  const auto* video = static_cast<const CVideoFormatItem*>(packet->GetItem(0));
  EXPECT_EQ(video->m_videoType, 9);
  EXPECT_EQ(video->m_width, 320);
  EXPECT_EQ(video->m_height, 240);
  // The description's extra value arrives as the video format's bit rate.
  EXPECT_EQ(video->m_bitRate, 76800u);
  EXPECT_EQ(video->m_streamId, 0);
  EXPECT_EQ(static_cast<const CAudioFormatItem*>(packet->GetItem(1))->m_streamId, 1);

  // The key frame is accepted whatever its number, and the packet now holds it alone, at index 0.
  EXPECT_EQ(viewer.Next(ok, &packet), Types{kItemVideoFrame});
  const auto* frame = static_cast<const CMediaFrameItem*>(packet->GetItem(0));
  EXPECT_EQ(Fakes::FrameBytes(frame), "pic");
  EXPECT_TRUE(frame->IsKeyFrame());
  EXPECT_EQ(frame->GetStreamId(), 0);
}

// A record with a wrong checksum is skipped inside GetFrame, which goes on waiting; the caller
// sees only the outcome of the next record.
TEST(DatagramSession, RecordsWithABadChecksumNeverArrive) {
  Viewer viewer;
  viewer.transport.Deliver(Block(4, true, 1, "bad", 1));
  viewer.transport.Deliver(std::string("short"));  // not even a header: the transport fails
  bool ok = true;
  // This one call consumes both blocks: it skips the bad record, then returns kTransportFailed for
  // the short one.
  EXPECT_EQ(viewer.Next(ok), Types{});
  EXPECT_FALSE(ok);
  EXPECT_STREQ(viewer.session.GetError().GetText(), "GetFrame. Can't get datagram frame.");

  Viewer second;
  second.transport.Deliver(Block(5, true, 1, "bad", 3));
  second.transport.Deliver(Block(5, true, 2, "good"));
  std::unique_ptr<CFramePacket> packet;
  // The formats are still pending after the skipped record, so they arrive with the good one and
  // the audio frame sits at index 2.
  EXPECT_EQ(second.Next(ok, &packet), (Types{kItemVideoFormat, kItemAudioFormat, kItemAudioFrame}));
  const auto* frame = static_cast<const CMediaFrameItem*>(packet->GetItem(2));
  EXPECT_EQ(Fakes::FrameBytes(frame), "good");
  EXPECT_EQ(frame->GetStreamId(), 1);
}

// Runs both directions of the session code against each other, so numbering, checksum and key flag
// must agree between sender and viewer.
TEST(DatagramSession, SenderToViewerThroughLinkedTransports) {
  Fakes::RecordingTransportListener listener;
  Fakes::MemoryDatagramTransport senderSide(&listener);
  Viewer viewer;
  senderSide.ConnectTo(&viewer.transport);
  platform::Event stop;
  CDatagramSession sender(nullptr, &senderSide, 1, &stop, nullptr);
  // The session does not split frames: all 5000 bytes travel as the data of one record.
  const std::string picture(5000, '\xC0');
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CVideoFrameItem(reinterpret_cast<const uint8_t*>(picture.data()), 5000, 1, 0));
  // Not a key frame, so it is accepted only because its number 2 follows the key frame's 1.
  packet.AddItem(new CVideoFrameItem(reinterpret_cast<const uint8_t*>("next"), 4, 0, 0));
  ASSERT_EQ(sender.SendFrame(&packet, &stop), 1);

  std::unique_ptr<CFramePacket> got;
  bool ok = false;
  EXPECT_EQ(viewer.Next(ok, &got), (Types{kItemVideoFormat, kItemAudioFormat, kItemVideoFrame}));
  const auto* frame = static_cast<const CMediaFrameItem*>(got->GetItem(2));
  EXPECT_EQ(Fakes::FrameBytes(frame), picture);
  EXPECT_EQ(viewer.Next(ok, &got), Types{kItemVideoFrame});
}

// Covers no transport, a listener that refuses, and two sessions sharing one transport.
TEST(DatagramSession, ConnectsOnlyThroughAnOpenedTransport) {
  platform::Event stop;
  CDatagramSession none(nullptr, nullptr, 0, &stop, nullptr);
  EXPECT_FALSE(none.IsConnected());
  EXPECT_STREQ(none.GetError().GetText(), "No datagram transport.");
  std::unique_ptr<CFramePacket> packet;
  // Fails at once instead of waiting, since there is no ready event to wait on.
  EXPECT_NE(none.GetFrame(packet, &stop), 0);
  CFramePacket empty(kNetworkVersion);
  // The transport is checked before the items, so even an empty packet fails here, unlike in
  // SendFrameFailures.
  EXPECT_EQ(none.SendFrame(&empty, &stop), 0);

  // The listener answers 0, so Open returns 0 and the session stays unconnected.
  Fakes::RecordingTransportListener refusing(0);
  Fakes::MemoryDatagramTransport closed(&refusing);
  CountingUploaderLink uploader;
  CDatagramSession refused(&uploader, &closed, 1, &stop, nullptr);
  EXPECT_FALSE(refused.IsConnected());
  // The uploader link hears only of senders whose transport opened.
  EXPECT_EQ(uploader.calls, 0);

  // Once opened, the transport does not ask its listener again.
  Fakes::RecordingTransportListener listener;
  Fakes::MemoryDatagramTransport transport(&listener);
  // The first session makes the transport ask its listener; the second gets 1 from the stored
  // answer.
  CDatagramSession a(nullptr, &transport, 0, &stop, nullptr), b(nullptr, &transport, 0, &stop, nullptr);
  EXPECT_TRUE(a.IsConnected());
  EXPECT_TRUE(b.IsConnected());
  EXPECT_EQ(listener.m_openCalls, 1);
}

TEST(DatagramSession, StopEndsTheWaitWithoutAPacket) {
  Viewer viewer;
  // Set before the call, with no record delivered, so the infinite wait can end only through the
  // stop event.
  viewer.stop.Set();
  std::unique_ptr<CFramePacket> packet;
  EXPECT_NE(viewer.session.GetFrame(packet, &viewer.stop), 0);
  EXPECT_FALSE(packet);
}
