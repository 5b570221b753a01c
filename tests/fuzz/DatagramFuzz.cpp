// Datagram records as a datagram peer sends them, one per block: a 10-byte header (type,
// checksum, key flag, sequence) and the data. The input gives the stream description the player
// supplies (video type, audio type, width and height bytes), then the blocks as records.
// A viewer's session reads them all.
//
// Checks: every frame item handed on carries its record's data and key flag; a packet holds at
// most the two pending formats and one frame; each block is taken at most once.
#include <cstring>
#include <string>

#include "platform/sync/Event.h"
#include "tests/fakes/MemoryDatagramTransport.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/SamplePackets.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/Datagram/DatagramSession.h"

namespace {

using namespace Transport;

// The peer's blocks in memory; the stop event is set once the last one was taken, so that the
// session's wait for the next record ends instead of waiting for a peer that is gone.
class FedTransport : public Fakes::MemoryDatagramTransport {
 public:
  FedTransport(ITransportListener* listener, platform::Event& drained)
      : MemoryDatagramTransport(listener), m_drained(drained) {}
  int ReceiveRecord(DatagramRecord& record, Shared::MemPtr<uint8_t>& block,
                    const platform::Event* stop) override {
    const int result = MemoryDatagramTransport::ReceiveRecord(record, block, stop);
    if (!ReadyEvent()->IsSet()) m_drained.Set();
    if (result > 0) {
      ++taken;
      lastData.assign(reinterpret_cast<const char*>(record.data), record.length);
      lastKey = (record.flags & DatagramRecord::kKeyFlag) != 0;
    }
    return result;
  }
  int taken = 0;
  // The record taken last: the one a frame item handed on must come from.
  std::string lastData;
  bool lastKey = false;

 private:
  platform::Event& m_drained;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  DatagramStreamInfo info;
  info.videoType = static_cast<int8_t>(input.Byte());
  info.audioType = static_cast<int8_t>(input.Byte());
  info.width = input.Byte() * 4;
  info.height = input.Byte() * 4;

  Fakes::RecordingTransportListener listener;
  platform::Event drained(platform::EventKind::Manual);
  FedTransport transport(&listener, drained);
  int blocks = 0;
  while (!input.Empty()) {
    transport.Deliver(std::string(input.Record()));
    ++blocks;
  }
  if (blocks == 0) return 0;

  CDatagramSession session(nullptr, &transport, 0, &drained, &info);
  FUZZ_CHECK(session.IsConnected());
  for (int i = 0; i <= blocks; ++i) {
    std::unique_ptr<CFramePacket> packet;
    if (session.GetFrame(packet, &drained) != 0) break;
    FUZZ_CHECK(packet && packet->GetCount() <= 3);
    for (int k = 0; k < packet->GetCount(); ++k) {
      const CFrameItem* item = packet->GetItem(k);
      if (item->GetType() != kItemVideoFrame && item->GetType() != kItemAudioFrame) continue;
      FUZZ_CHECK(k == packet->GetCount() - 1);
      const auto* frame = static_cast<const CMediaFrameItem*>(item);
      FUZZ_CHECK(frame->IsKeyFrame() == transport.lastKey);
      FUZZ_CHECK(std::string(reinterpret_cast<const char*>(frame->GetData()),
                             static_cast<size_t>(frame->GetLength())) == transport.lastData);
    }
  }
  FUZZ_CHECK(transport.taken <= blocks);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // The records a sending session makes of a stream's packets.
  Fakes::RecordingTransportListener listener;
  Fakes::MemoryDatagramTransport sink(&listener);
  const platform::Event stop(platform::EventKind::Manual);
  CDatagramSession sender(nullptr, &sink, 1, &stop, nullptr);
  for (const auto& packet : SampleStreamPackets(kNetworkVersion)) sender.SendFrame(packet.get(), &stop);
  for (const auto& packet : SampleStreamPackets(kNetworkVersion)) sender.SendFrame(packet.get(), &stop);
  SeedWriter records;
  records.Byte(9).Byte(7).Byte(40).Byte(30);
  for (const std::string& block : sink.Sent()) records.Record(block);
  SeedWriter silent;
  silent.Byte(0).Byte(5).Byte(0).Byte(0);
  for (const std::string& block : sink.Sent()) silent.Record(block);
  return {records.Text(), silent.Text()};
}
