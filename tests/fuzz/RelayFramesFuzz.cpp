// What a relay server sends a viewer on its media connection: frames behind their lengths, each a
// time stamp and a payload whose first byte marks key frames and sound, and zero lengths as
// keep-alives. A relay viewer session reads the input from a loopback peer and turns each frame
// into a frame packet.
//
// Checks: every packet holds at most the two formats and one frame item, and the frame carries
// the payload's length at most.
#include <memory>
#include <string>

#include "platform/sync/Event.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/RelayStream.h"
#include "tests/fuzz/ReplyingPeer.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"

namespace {

using namespace Transport;

constexpr int kMaxPackets = 100;

RelayLimits ShortLimits() {
  RelayLimits limits;
  limits.sendMs = limits.receiveMs = limits.connectMs = limits.inputMs = 2000;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A viewer writes only its request.
  Testing::ReplyingPeer relay(std::string(Testing::AsText(data, size)), 0);
  const platform::Event stop(platform::EventKind::Manual);
  CZPRSourceSession session(nullptr, nullptr, relay.Address().c_str(), "viewer", "", "news", &stop, nullptr,
                            1, ShortLimits());
  if (!session.IsConnected()) return 0;
  for (int i = 0; i < kMaxPackets; ++i) {
    std::unique_ptr<CFramePacket> packet;
    if (session.GetFrame(packet, &stop) != 0) break;
    FUZZ_CHECK(packet != nullptr && packet->GetCount() <= 3);
    const CFrameItem* last = packet->GetItem(packet->GetCount() - 1);
    if (last != nullptr && (last->GetType() == kItemVideoFrame || last->GetType() == kItemAudioFrame))
      FUZZ_CHECK(static_cast<const CMediaFrameItem*>(last)->GetLength() <= ReceivedFrame::kMaxPayload);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() { return {Testing::RelayViewerStream()}; }
