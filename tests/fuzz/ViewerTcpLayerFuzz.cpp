// What a relay server sends the viewer's TCP layer on its media connection: frames behind 4-byte
// big-endian lengths (a time stamp and the payload), zero lengths as keep-alives. The layer opens
// its session with a loopback peer that answers with the input, and reads frames until the
// stream ends or breaks.
//
// Checks: every frame read fits the capacity it was read with and is not empty, and a read that
// fails leaves the length as it was.
#include <memory>
#include <string>
#include <vector>

#include "deskviewer/Engine/TcpNetworkLayer.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/RelayStream.h"
#include "tests/fuzz/ReplyingPeer.h"

namespace {

using namespace DeskViewer;

constexpr int kMaxFrames = 200;
// The capacity of each read: the worker's buffer, or a short one that long frames overrun.
constexpr uint32_t kShortCapacity = 64;

struct ShortTimeouts {
  ShortTimeouts() { CTCPNetworkLayer::SetTimeoutsForTesting(2000, 200, 0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ShortTimeouts timeouts;
  // The first byte picks the capacity; the rest is the relay's stream.
  Testing::InputReader input(data, size);
  const uint32_t capacity = (input.Byte() & 1) != 0 ? kShortCapacity : kLayerFrameBytes;
  Testing::ReplyingPeer relay(std::string(input.Rest()), 0);
  CViewerConnectionParams params("127.0.0.1", "ann", "pw", "news", relay.Port(), 213, 0, 0, 0, 100, 0);
  auto stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
  auto layer = std::make_shared<CTCPNetworkLayer>(100, 1, 1, &params, nullptr, stop);
  const int opened = layer->Open();
  FUZZ_CHECK(opened == kOpenDone);
  std::vector<uint8_t> buffer(capacity);
  for (int i = 0; i < kMaxFrames; ++i) {
    uint32_t length = capacity;
    uint32_t time = 0;
    if (layer->InternalReceive(buffer.data(), length, time) != kReadDone) {
      FUZZ_CHECK(length == capacity);
      break;
    }
    FUZZ_CHECK(length > 0 && length <= capacity);
  }
  layer->Close(opened);
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  const std::string stream = Testing::RelayViewerStream();
  return {std::string(1, '\0') + stream, std::string(1, '\1') + stream};
}
