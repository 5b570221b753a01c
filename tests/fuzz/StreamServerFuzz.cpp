// What a stream server sends a viewer that connects to it: the reply header, the public key and
// the server value of the handshake, the verdict on the login, then frame packets behind their
// lengths. The input is all of it; a raw HTTP viewer session reads it from a loopback peer,
// seals its login with the key it got, and plays what follows.
//
// Checks: a session that connected hands out whole packets until the stream ends; the status
// text of a refusal is there to read.
#include <memory>
#include <string>

#include "platform/sync/Event.h"
#include "tests/fakes/FakeStreamServer.h"
#include "tests/fakes/RsaKeyPair.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReplyingPeer.h"
#include "tests/fuzz/SamplePackets.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/Socket/RawHttpSession.h"

namespace {

using namespace Transport;

// Packets read in one go; an input of the fuzzer's size holds fewer.
constexpr int kMaxPackets = 100;

// A viewer's connect packet: the stream description, the login and the session key block.
CFramePacket* ViewerConnectPacket() {
  CFramePacket* packet = Testing::SampleConnectPacket(9, 1).release();
  packet->AddItem(new CBufferItem(1, nullptr, 0, nullptr, 0));
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The viewer writes its request, its hello and then its connect packet before it reads on.
  Testing::ReplyingPeer server(std::string(Testing::AsText(data, size)), CBv2Handshake::kHelloSize + 1);
  const platform::Event stop(platform::EventKind::Manual);
  RawHttpLimits limits;
  limits.sendMs = limits.receiveMs = limits.connectMs = 2000;
  CRawHttpSession session(nullptr, nullptr, 0, ("http://" + server.Address() + "/live").c_str(), &stop,
                          ViewerConnectPacket(), limits);
  if (!session.IsConnected()) {
    FUZZ_CHECK(session.GetError().GetText() != nullptr);
    return 0;
  }
  for (int i = 0; i < kMaxPackets; ++i) {
    std::unique_ptr<CFramePacket> packet;
    if (session.GetFrame(packet, &stop) != 0) break;
    FUZZ_CHECK(packet != nullptr);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // The fake stream server's answer with a key made at run time, its welcome and two packets.
  const Fakes::RsaKeyPair keys;
  const std::vector<uint8_t> blob = keys.PublicBlob();
  SeedWriter reply;
  reply.Bytes(Fakes::FakeStreamServer::kAccepted).Be16(static_cast<uint16_t>(blob.size()));
  reply.Bytes(AsString(blob)).Be32(Fakes::FakeStreamServer::kServerValue);
  const std::string welcome = Fakes::FakeStreamServer::kWelcome;
  reply.Byte(0).Be32(static_cast<uint32_t>(welcome.size())).Bytes(welcome);
  for (const auto& packet : SampleStreamPackets(kNetworkVersion)) {
    const std::string bytes = PacketBytes(*packet);
    reply.Be32(static_cast<uint32_t>(bytes.size())).Bytes(bytes);
  }
  // A refusal, as the server gives it to a viewer with the wrong login.
  const std::string refusal =
      "HTTP/1.0 403 Forbidden\r\nRV-STATUS: " + std::string(Fakes::FakeStreamServer::kRefusal) + "\r\n\r\n";
  return {reply.Text(), refusal};
}
