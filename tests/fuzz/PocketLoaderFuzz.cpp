// The handheld player's loader fetching a video mail: its session maker posts the translator
// request through the HTTP request object to a loopback peer, which answers with the input (a
// whole HTTP answer: status line, header lines and body), and the session then reads the
// message frame by frame into frame packets.
//
// Checks: a session connects only on a 2xx answer, and every packet holds at most the formats
// and one frame item.
#include <memory>
#include <string>
#include <vector>

#include "outside/httprequest/testing/RegisterHttpRequest.h"
#include "platform/core/Utf16.h"
#include "rv_pocket/Control/PocketLoader.h"
#include "rv_pocket/VMail/VMailMessage.h"
#include "tests/fakes/http/VideoMailBuilder.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReplyingPeer.h"
#include "tests/fuzz/SampleMail.h"
#include "transport/Packet/FramePacket.h"
#include "transport/Sessions/Base/Session.h"

using namespace HttpRequestObject::Testing;

namespace {

using namespace RvPocket;

constexpr char kServer[] = "relay.example:80";
constexpr char kUin[] = "1234";
constexpr char kUid[] = "mail-77";
constexpr int kMaxPackets = 300;

// What the session maker posts: the translator answers only after the whole request.
size_t RequestBodyBytes() {
  std::vector<uint8_t> body;
  FUZZ_CHECK(BuildTranslatorRequest(5, 56600, 160, 120, 0, kServer, kUin, kUid, body));
  return body.size();
}

struct Registered {
  Registered() {
    Testing::KeepHttpOnLoopback();
    FUZZ_CHECK(HttpRequestObject::Testing::RegisterHttpRequestForTesting());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Registered registered;
  static const size_t requestBytes = RequestBodyBytes();
  const std::string_view answer = Testing::AsText(data, size);
  Testing::ReplyingPeer translator(std::string(answer), requestBytes);
  auto address = std::make_shared<TranslatorAddress>();
  address->url = platform::Utf8ToUtf16("http://" + translator.Address() + "/translate");
  Transport::LoaderFactories factories = MakePocketFactories(address);
  Transport::LoaderSessionRequest request;
  request.mode = Transport::kModeVideoMail;
  request.source = kServer;
  request.videoMailFirst = kUin;
  request.videoMailSecond = kUid;
  request.disconnect = std::make_shared<platform::Event>(platform::EventKind::Manual);
  Shared::CErrorText why;
  std::unique_ptr<Transport::CSession> session = factories.session(request, why);
  FUZZ_CHECK(session != nullptr);
  if (!session->IsConnected()) return 0;
  const int status = Testing::HttpStatus(answer);
  FUZZ_CHECK(status >= 200 && status <= 299);
  for (int i = 0; i < kMaxPackets; ++i) {
    std::unique_ptr<Transport::CFramePacket> packet;
    // Without a stop event the session hands frames out at once instead of at their times.
    if (session->GetFrame(packet, nullptr) != 0) return 0;
    FUZZ_CHECK(packet != nullptr && packet->GetCount() <= 3);
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // Messages as the translator hands them over, with and without sound, and a refusal.
  const std::vector<Fakes::MailFrame> frames = Testing::SampleMailFrames();
  Fakes::MailLayout silent;
  silent.audio = false;
  return {Testing::SizedHttpAnswer(200, Fakes::BuildMail(frames)),
          Testing::SizedHttpAnswer(200, Fakes::BuildMail({frames[0], frames[3]}, silent)),
          Testing::SizedHttpAnswer(404, "no such message")};
}
