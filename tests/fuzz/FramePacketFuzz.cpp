// Frame packets as a stream server, a relay or a clip file delivers them: a count and typed items,
// some nesting a packet of their own. The first byte chooses the layout of the frame items (bit
// 0: 0 network, 1 clip file); the rest is one packet.
//
// Checks: a packet read in full that can be written writes exactly GetSize() bytes, which read
// back in full to items of the same types; in the clip-file layout, where frame items read what
// they write, the frames also come back with the same time, key flag and data. (Nested packets
// always take the network layout, whose frames are written with a stream id that a reader
// does not expect, so their bytes need not come back the same.)
#include <cstring>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SamplePackets.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Packet/MediaFrameItems.h"

namespace {

using namespace Transport;

int Read(CFramePacket& packet, std::string_view bytes) {
  return packet.Read(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const int32_t version = (input.Byte() & 1) ? kClipFileVersion : kNetworkVersion;
  const std::string_view bytes = input.Rest();
  CFramePacket packet(version);
  const int consumed = Read(packet, bytes);
  FUZZ_CHECK(consumed <= static_cast<int>(bytes.size()));
  if (consumed <= 0) return 0;
  packet.GetTime();

  const int packetSize = packet.GetSize();
  if (packetSize < 0) return 0;  // items read may still be unfit to send (a format without a type)
  const std::string written = Testing::PacketBytes(packet);
  FUZZ_CHECK(written.size() == static_cast<size_t>(packetSize));
  CFramePacket again(version);
  FUZZ_CHECK(Read(again, written) == packetSize);
  FUZZ_CHECK(again.GetCount() == packet.GetCount());
  for (int i = 0; i < packet.GetCount(); ++i) {
    const CFrameItem* before = packet.GetItem(i);
    const CFrameItem* after = again.GetItem(i);
    FUZZ_CHECK(before->GetType() == after->GetType());
    if (version != kClipFileVersion ||
        (before->GetType() != kItemVideoFrame && before->GetType() != kItemAudioFrame))
      continue;
    const auto* sent = static_cast<const CMediaFrameItem*>(before);
    const auto* back = static_cast<const CMediaFrameItem*>(after);
    // The clip layout keeps the low 32 bits of a time stamp.
    FUZZ_CHECK(static_cast<uint32_t>(sent->GetTime()) == static_cast<uint32_t>(back->GetTime()));
    FUZZ_CHECK(sent->IsKeyFrame() == back->IsKeyFrame());
    FUZZ_CHECK(sent->GetLength() == back->GetLength());
    FUZZ_CHECK(std::memcmp(sent->GetData(), back->GetData(), static_cast<size_t>(sent->GetLength())) == 0);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  Seeds seeds;
  seeds.push_back(SeedWriter().Byte(kNetworkVersion).Bytes(PacketBytes(*SampleConnectPacket(9, 5))).Text());
  for (int32_t version : {kNetworkVersion, kClipFileVersion}) {
    for (const auto& packet : SampleStreamPackets(version))
      seeds.push_back(SeedWriter().Byte(static_cast<uint8_t>(version)).Bytes(PacketBytes(*packet)).Text());
  }
  return seeds;
}
