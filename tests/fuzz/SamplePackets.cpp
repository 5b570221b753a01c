/*
 * Builds frame packets in memory out of item objects and turns a finished packet into a byte
 * string. The caller carries a packet from the two building functions to PacketBytes, which asks
 * it for its size and has it write itself. The functions share no state.
 */
#include "tests/fuzz/SamplePackets.h"

#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FormatItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

namespace Testing {

using namespace Transport;

std::unique_ptr<CFramePacket> SampleConnectPacket(int videoType, int audioType) {
  auto streams = std::make_unique<CStreamsProtocolItem>("news", "");
  streams->m_entryCount = 1;
  streams->m_entries[0].idCount = 2;
  streams->m_entries[0].ids[0] = 0;
  streams->m_entries[0].ids[1] = 1;
  const uint8_t codecData[] = {1, 2, 3};
  streams->AddItem(new CVideoFormatItem(static_cast<uint16_t>(videoType), 160, 120, codecData,
                                        sizeof codecData, 0, 64000));
  streams->AddItem(new CAudioFormatItem(static_cast<uint16_t>(audioType), 1));
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  // The formats must be added before this: release() leaves `streams` null.
  packet->AddItem(streams.release());
  packet->AddItem(new CTextPairItem("user", "secret", nullptr, 0));
  packet->AddItem(new CBandwidthItem(3000000, 1));
  return packet;
}

std::vector<std::unique_ptr<CFramePacket>> SampleStreamPackets(int32_t version) {
  std::vector<std::unique_ptr<CFramePacket>> packets;
  auto add = [&](std::initializer_list<CFrameItem*> items) {
    auto packet = std::make_unique<CFramePacket>(version);
    for (CFrameItem* item : items) {
      // Each item gets the same version as the packet that holds it, before it is added.
      item->SetVersion(version);
      packet->AddItem(item);
    }
    packets.push_back(std::move(packet));
  };
  // The first byte is 0xC9, which is 0x49 with the key mark 0x80 set.
  const uint8_t picture[] = {0x80 | 0x49, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50};
  const uint8_t sound[] = {0x20, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  auto* video = new CVideoFrameItem(picture, sizeof picture, 1, 0);
  video->SetTime(40);
  auto* audio = new CAudioFrameItem(sound, sizeof sound, 0, 1);
  audio->SetTime(0x12345678);
  add({video, audio});
  add({new CEmptyItem(kItemStartSending), new CEmptyItem(kItemStopSending), new CEmptyItem(kItemNoAccess),
       new CIntItem(21)});
  add({new CStreamTimeItem(3600000)});
  add({new CMarkerItem()});
  return packets;
}

std::string PacketBytes(const CFramePacket& packet) {
  const int size = packet.GetSize();
  // Must come before the cast: a size of -1 would become a huge size_t.
  if (size <= 0) return "";
  std::string bytes(static_cast<size_t>(size), '\0');
  int written = 0;
  if (packet.Write(reinterpret_cast<uint8_t*>(bytes.data()), size, &written) != 1) return "";
  // GetSize only sets the buffer's length; the string is cut to the count Write reported, so no
  // unwritten zero bytes trail it.
  bytes.resize(static_cast<size_t>(written));
  return bytes;
}

}  // namespace Testing
