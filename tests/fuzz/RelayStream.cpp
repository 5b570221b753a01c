#include "tests/fuzz/RelayStream.h"

#include <optional>

#include "platform/sync/Event.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReplyingPeer.h"
#include "transport/Sessions/ZPRSource/ZPRSourceSession.h"

namespace Testing {

std::string RelayViewerStream() {
  // The relay hands each viewer the frames a capture client sent it, behind their lengths. Here
  // the capture client writes four frames to a peer that acknowledges each length; its bytes
  // after the request header are the relay's stream, to which a keep-alive is added.
  Transport::RelayLimits limits;
  limits.sendMs = limits.receiveMs = limits.connectMs = limits.inputMs = 2000;
  std::string sent;
  {
    const std::string acknowledgement("\x00\x00\x02\x13", 4);
    ReplyingPeer relay(acknowledgement + acknowledgement + acknowledgement + acknowledgement, std::nullopt);
    const platform::Event stop(platform::EventKind::Manual);
    Transport::CZPRSource capture(0, limits);
    FUZZ_CHECK(capture.Open("cam", "", "news", relay.Address().c_str(), &stop) == 0);
    uint8_t key[] = {0xC9, 0, 0, 0, 1, 2, 3, 4, 5};
    uint8_t sound[] = {0x00, 0, 0, 0, 9, 8, 7};
    uint8_t delta[] = {0x49, 0, 0, 0, 6, 7};
    // A viewer takes the sound mark 0x20 and the key mark 0x80.
    uint8_t marked[] = {0xA0, 0, 0, 0, 5, 4, 3, 2};
    FUZZ_CHECK(capture.SendFrame(key, sizeof key, 40, 1) == 0);
    FUZZ_CHECK(capture.SendFrame(sound, sizeof sound, 41, 0) == 0);
    FUZZ_CHECK(capture.SendFrame(delta, sizeof delta, 240, 1) == 0);
    FUZZ_CHECK(capture.SendFrame(marked, sizeof marked, 250, 0) == 0);
    capture.Close();
    sent = relay.Finish();
  }
  const size_t header = sent.find("\r\n\r\n");
  FUZZ_CHECK(header != std::string::npos);
  return std::string(4, '\0') + sent.substr(header + 4);
}

}  // namespace Testing
