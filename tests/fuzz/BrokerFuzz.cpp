// The object broker's wire: what a peer of the broker port sends. The first byte chooses the
// reader, the rest is its input:
//   0  a message body; the next byte is the message type (1 to 14)
//   1  a socket pipe's stream of frames (type, length, body)
//   2  a composite pipe's stream of frames (pipe id, then a socket pipe frame)
//   3  a pipe handshake header, read by the listener, then by a connecting side
//
// Checks: every message read writes out to a body that reads back and writes out the same again;
// each reader answers with its result codes and never reads past what arrived.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "kernel/broker/CompositePipe.h"
#include "kernel/net/Handshaker.h"
#include "kernel/net/SocketPipe.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace ZPRKernel;

enum Mode : uint8_t { kBody, kPipeFrames, kCompositeFrames, kHandshake, kModes };

// Frames a stream may hold before the reader stops: enough for any mutation to matter.
constexpr int kMaxFrames = 64;
// A socket pair holds this much without a reader; longer inputs are cut.
constexpr size_t kMaxStream = 64 * 1024;

std::string BodyOf(const Message& message) {
  const std::unique_ptr<Buffer> body = Message::WriteBody(message);
  FUZZ_CHECK(body != nullptr);
  return std::string(reinterpret_cast<const char*>(body->GetBytes()), body->GetLength());
}

Buffer BufferOf(std::string_view bytes) {
  Buffer buffer;
  buffer.Append(static_cast<uint32_t>(bytes.size()), bytes.data());
  return buffer;
}

// A message that was read must write out to a body that reads back to the same message.
void CheckRewrites(int type, const Message& message) {
  const std::string body = BodyOf(message);
  const std::unique_ptr<Message> again = CreateMessageForType(type);
  FUZZ_CHECK(again != nullptr);
  FUZZ_CHECK(Message::ReadBody(*again, BufferOf(body)) == 0);
  FUZZ_CHECK(BodyOf(*again) == body);
}

// A socket pipe whose peer has sent `bytes` and then stopped sending. The peer's end stays open
// (for replies) and is closed with the pipe.
struct FedPipe {
  explicit FedPipe(std::string_view bytes) {
    pipe = SocketPipe::CreateInstance("protocol=\"tcp\" address=\"fuzz:1\" ",
                                      ZPRKernel::Testing::SocketOverPair(peer));
    FUZZ_CHECK(pipe);
    const std::string_view sent = bytes.substr(0, kMaxStream);
    FUZZ_CHECK(::send(peer, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size()));
    ::shutdown(peer, SHUT_WR);
  }
  ~FedPipe() { ::close(peer); }
  int peer = -1;
  RefPtr<SocketPipe> pipe;
};

void ReadBody(::Testing::InputReader& input) {
  const int type = input.Byte();
  const std::unique_ptr<Message> message = CreateMessageForType(type);
  if (message == nullptr) return;
  if (Message::ReadBody(*message, BufferOf(input.Rest())) == 0) CheckRewrites(type, *message);
}

void ReadPipeFrames(std::string_view bytes) {
  FedPipe fed(bytes);
  const ManualEvent stop(false);
  for (int i = 0; i < kMaxFrames; ++i) {
    int type = 0;
    std::unique_ptr<Message> message;
    const int result = fed.pipe->ReceiveMessage(type, message, stop);
    FUZZ_CHECK((result == 0) == (message != nullptr));
    if (result != 0) break;
    CheckRewrites(type, *message);
  }
}

void ReadCompositeFrames(std::string_view bytes) {
  FedPipe fed(bytes);
  const RefPtr<CompositePipe> composite(new CompositePipe(fed.pipe.Get()));
  const ManualEvent stop(false);
  for (int i = 0; i < kMaxFrames; ++i) {
    uint8_t id = 0;
    int type = 0;
    std::unique_ptr<Message> message;
    const int result = composite->ReceiveMessage(id, type, message, stop);
    FUZZ_CHECK((result == 0) == (message != nullptr));
    if (result != 0) break;
    CheckRewrites(type, *message);
  }
  composite->Shutdown();
}

void ReadHandshakes(std::string_view bytes) {
  Handshaker::SetHeaderTimeout(1000);
  {
    FedPipe fed(bytes);
    AttributeList parameters;
    Handshaker(fed.pipe.Get()).HTTPResponse(parameters, ManualEvent(false));
  }
  FedPipe fed(bytes);
  AttributeList parameters;
  Handshaker(fed.pipe.Get()).HTTPRequest(parameters, ManualEvent(false));
}

// The bytes a socket pipe (or a composite pipe over it) puts on the wire for `send`.
template <typename Send>
std::string WireOf(Send send) {
  int peer = -1;
  RefPtr<SocketPipe> pipe = SocketPipe::CreateInstance("fuzz", ZPRKernel::Testing::SocketOverPair(peer));
  send(*pipe);
  ::shutdown(peer, SHUT_WR);
  pipe.Reset();
  std::string wire = ZPRKernel::Testing::ReadToEnd(peer, 1000);
  ::close(peer);
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ::Testing::InputReader input(data, size);
  switch (input.Byte() % kModes) {
    case kBody: ReadBody(input); break;
    case kPipeFrames: ReadPipeFrames(input.Rest()); break;
    case kCompositeFrames: ReadCompositeFrames(input.Rest()); break;
    case kHandshake: ReadHandshakes(input.Rest()); break;
  }
  return 0;
}

auto ::Testing::MakeSeeds() -> Seeds {
  // One message of every class, with the types that carry it.
  Buffer blob;
  blob.Append(5, "\x00\x01\x02\x03\x04");
  AttributesMessage reply(0);
  reply.GetAttributes().Set("objectid", "ZPRChannel\\3");
  const CallMessage call("OpenChannel", "u=\"user\" p=\"secret\" ch=\"news\" ");
  const PropertyMessage property("Settings", "bandwidth=\"3000000\" fps=\"5\" ");
  const AsyncMessage async(kAsyncApplication, blob);
  const struct {
    int type;
    const Message* message;
  } samples[] = {{pmActionSuccess, &reply},
                 {pmCall, &call},
                 {pmPutProperty, &property},
                 {pmEvent, &async},
                 {pmClosePipe, &reply}};

  Seeds seeds;
  for (const auto& sample : samples) {
    seeds.push_back(SeedWriter()
                        .Byte(kBody)
                        .Byte(static_cast<uint8_t>(sample.type))
                        .Bytes(BodyOf(*sample.message))
                        .Text());
  }
  const ManualEvent stop(false);
  std::string frames = WireOf([&](SocketPipe& pipe) {
    for (const auto& sample : samples) pipe.SendMessage(sample.type, sample.message, stop);
  });
  seeds.push_back(SeedWriter().Byte(kPipeFrames).Bytes(frames).Text());
  frames = WireOf([&](SocketPipe& pipe) {
    const RefPtr<CompositePipe> composite(new CompositePipe(&pipe));
    uint8_t id = 0;
    for (const auto& sample : samples) composite->Send(id++, sample.type, sample.message, stop);
    composite->Shutdown();
  });
  seeds.push_back(SeedWriter().Byte(kCompositeFrames).Bytes(frames).Text());
  for (const String& text : {Handshaker::RequestText("1.1b"), Handshaker::AcceptText("1.1b"),
                             Handshaker::InvalidProtocolText("1.1b")}) {
    seeds.push_back(SeedWriter().Byte(kHandshake).Bytes(text.GetBuffer()).Text());
  }
  return seeds;
}
