// The events the relay's channel viewer sends the viewer's broker layer, as the broker connection
// reads them: each input record is one encoded event (code, length, data), read as the pipe reads
// events for their sinks and delivered to the layer, whose worker side then reads the frame a
// NewFrame event carries (a big-endian time stamp and the payload) into a buffer whose size the
// byte before the record picks.
//
// Checks: a frame read is the event's data after its stamp, whole and unchanged; one longer than
// the buffer is refused; after a disconnect the layer reads nothing.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "deskviewer/Engine/ZprNetworkLayer.h"
#include "kernel/net/Message.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace DeskViewer;

constexpr uint8_t kNewFrame = 0;

std::string Encoded(uint8_t code, std::string_view data) {
  ZPRKernel::Buffer bytes;
  bytes.Append(static_cast<uint32_t>(data.size()), data.data());
  ZPRKernel::AsyncMessage message(code, bytes);
  const std::unique_ptr<ZPRKernel::Buffer> body = ZPRKernel::Message::WriteBody(message);
  FUZZ_CHECK(body != nullptr);
  return std::string(reinterpret_cast<const char*>(body->GetBytes()), body->GetLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CViewerConnectionParams params("127.0.0.1", "ann", "", "news", 1, 213, 0, 0, 0, 100, 0);
  auto stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
  // Not started: the harness takes the worker's part.
  auto layer = std::make_shared<CZPRNetworkLayer>(100, 1, 1, &params, nullptr, stop);
  layer->OnConnected();
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  Testing::InputReader input(data, size);
  while (!input.Empty()) {
    const uint32_t capacity = uint32_t{input.Byte()} << 8;
    const std::string_view record = input.Record();
    auto body = std::make_shared<ZPRKernel::Buffer>();
    body->Append(static_cast<uint32_t>(record.size()), record.data());
    std::unique_ptr<ZPRKernel::AsyncMessage> message = ZPRKernel::AsyncMessage::ReadShared(body);
    if (!message) continue;
    const uint8_t code = message->GetCode();
    const ZPRKernel::Buffer& data = message->GetData();
    const std::string sent(reinterpret_cast<const char*>(data.GetBytes()), data.GetLength());
    const int delivered = layer->OnEvent(*message);
    uint32_t length = capacity;
    uint32_t time = 0;
    if (code == ZPRKernel::kAsyncDisconnected) {
      FUZZ_CHECK(layer->InternalReceive(buffer.data(), length, time) == kBrokerReadNotConnected);
      break;
    }
    if (code != kNewFrame) continue;
    FUZZ_CHECK(delivered == kNewFrameTaken);
    const uint32_t payload = sent.size() >= 4 ? static_cast<uint32_t>(sent.size() - 4) : 0;
    int read = layer->InternalReceive(buffer.data(), length, time);
    if (payload > capacity) {
      // The worker ends on this failure: the frame is never freed for the next event.
      FUZZ_CHECK(read == kBrokerReadTooLong && length == capacity);
      break;
    }
    FUZZ_CHECK(read == kBrokerReadDone && length == payload);
    FUZZ_CHECK(payload == 0 || std::string(buffer.begin(), buffer.begin() + payload) == sent.substr(4));
    uint32_t stamp = 0;
    for (size_t i = 0; i < 4 && sent.size() >= 4; ++i) stamp = stamp << 8 | static_cast<uint8_t>(sent[i]);
    FUZZ_CHECK(time == stamp);
  }
  stop->Set();
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Frames as the relay's channel viewer sends them: a stamp and a payload, keyed and not, a
  // sound frame, an event of another kind and a disconnect.
  Testing::SeedWriter frames;
  const std::string stamp("\x00\x00\x13\x88", 4);
  frames.Byte(0xFA).Record(Encoded(kNewFrame, stamp + std::string("\x80\x05\x06", 3)));
  frames.Byte(0x02).Record(Encoded(kNewFrame, stamp + std::string(300, '\x41')));
  frames.Byte(0x01).Record(Encoded(kNewFrame, stamp + std::string("\xA0\x00\x00\x00\x01\x02", 6)));
  frames.Byte(0x01).Record(Encoded(7, "other"));
  frames.Byte(0x01).Record(Encoded(ZPRKernel::kAsyncDisconnected, ""));
  return {frames.Text()};
}
