#pragma once
// Frame packets of every kind the system sends, made with the item classes, for the seeds of
// the harnesses that read packets (packets, clip files, datagram records, sessions).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/Packet/FramePacket.h"

namespace Testing {

// A capture side's connect packet: the streams item with one video and one audio format (of the
// given types) and the login pair.
std::unique_ptr<Transport::CFramePacket> SampleConnectPacket(int videoType, int audioType);
// One packet of each other kind: a video and an audio frame, each control item, a duration and
// a marker. Frames carry `version`'s header layout.
std::vector<std::unique_ptr<Transport::CFramePacket>> SampleStreamPackets(int32_t version);
// The packet's wire form ("" when it cannot be written).
std::string PacketBytes(const Transport::CFramePacket& packet);

}  // namespace Testing
