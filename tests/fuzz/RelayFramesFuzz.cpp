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
  fuzz::ReplyingPeer relay(std::string(fuzz::AsText(data, size)), 0);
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

fuzz::Seeds fuzz::MakeSeeds() {
  // The relay hands each viewer the frames a capture client sent it, behind their lengths. Here
  // the capture client writes three frames to a peer that acknowledges each length; its bytes
  // after the request header are the relay's stream, to which a keep-alive is added.
  std::string sent;
  {
    const std::string acknowledgement("\x00\x00\x02\x13", 4);
    ReplyingPeer relay(acknowledgement + acknowledgement + acknowledgement, std::nullopt);
    const platform::Event stop(platform::EventKind::Manual);
    CZPRSource capture(0, ShortLimits());
    FUZZ_CHECK(capture.Open("cam", "", "news", relay.Address().c_str(), &stop) == 0);
    uint8_t key[] = {0xC9, 0, 0, 0, 1, 2, 3, 4, 5};
    uint8_t sound[] = {0x00, 0, 0, 0, 9, 8, 7};
    uint8_t delta[] = {0x49, 0, 0, 0, 6, 7};
    FUZZ_CHECK(capture.SendFrame(key, sizeof key, 40, 1) == 0);
    FUZZ_CHECK(capture.SendFrame(sound, sizeof sound, 41, 0) == 0);
    FUZZ_CHECK(capture.SendFrame(delta, sizeof delta, 240, 1) == 0);
    capture.Close();
    sent = relay.Finish();
  }
  const size_t header = sent.find("\r\n\r\n");
  FUZZ_CHECK(header != std::string::npos);
  return {std::string(4, '\0') + sent.substr(header + 4)};
}
