// Answers of web servers to the calls made outside the transport's sessions: the viewer's lookup
// of a channel's relay address in the public directory, the relay's login and channel
// registration on the maker's web pages, and a server's answer to a clip upload. A loopback
// peer answers the call with the input after its first byte (a whole HTTP answer: status line,
// header lines, body); the first byte picks the call.
//
// Checks: a lookup gives an address only from a 2xx answer whose body holds it, always
// terminated within the caller's buffer; a login or registration succeeds only on a 2xx answer,
// and a login's session id is text of the answer; an upload reports its outcome exactly once,
// a success only on a 2xx answer.
#include <cstring>
#include <initializer_list>
#include <string>

#include "deskviewer/App/ConnectDialog.h"
#include "kernel/base/AttributeList.h"
#include "platform/sync/Event.h"
#include "relay/Web/WebCalls.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/ReplyingPeer.h"
#include "transport/Utils/PostUploader.h"

namespace {

enum Call : uint8_t { kLookup, kLogin, kRegister, kUpload, kCallCount };

constexpr size_t kAddressBytes = 32;
constexpr uint32_t kUploadWaitMs = 10000;
const std::string kClip(300, '\x5A');

bool Accepted(std::string_view answer) {
  const int status = Testing::HttpStatus(answer);
  return status >= 200 && status <= 299;
}

class UploadOutcome : public Transport::IPostUploaderClient {
 public:
  void OnProgress(int) override {}
  void OnDone(int success) override {
    ++m_reports;
    m_success = success;
    m_done.Set();
  }
  platform::Event m_done{platform::EventKind::Manual};
  int m_reports = 0;
  int m_success = -1;
};

struct Setup {
  Setup() {
    Testing::KeepHttpOnLoopback();
    clip = Testing::WriteScratchFile("clip.rvv", kClip);
  }
  std::string clip;
};

ZPRRelay::WebService Service(const Testing::ReplyingPeer& peer) {
  ZPRRelay::WebService service;
  service.host = "127.0.0.1";
  service.port = peer.Port();
  service.connectTimeoutMs = service.totalTimeoutMs = 3000;
  return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Setup setup;
  Testing::InputReader input(data, size);
  const uint8_t call = input.Byte() % kCallCount;
  const std::string answer(input.Rest());
  Testing::ReplyingPeer server(answer, call == kUpload ? kClip.size() : 0);
  switch (call) {
    case kLookup: {
      DeskViewer::WriteSetting(DeskViewer::kDirectoryHostValue, server.Address().c_str());
      char address[kAddressBytes];
      std::memset(address, '\x7F', sizeof address);
      const int found = DeskViewer::LookUpChannelAddress("ann@example.org", address, sizeof address);
      if (found == 0) {
        FUZZ_CHECK(Accepted(answer));
        const size_t length = strnlen(address, sizeof address);
        FUZZ_CHECK(length < sizeof address);
        FUZZ_CHECK(answer.find(std::string(address, length)) != std::string::npos);
      }
      break;
    }
    case kLogin: {
      std::string session = "before";
      if (ZPRRelay::WebLogin(Service(server), "ann", "pw", session) == 0) {
        FUZZ_CHECK(Accepted(answer));
        FUZZ_CHECK(answer.find(session) != std::string::npos);
      } else {
        FUZZ_CHECK(session.empty());
      }
      break;
    }
    case kRegister:
      if (ZPRRelay::RegisterChannelAddress(Service(server), "news", "127.0.0.1:8000") == 0)
        FUZZ_CHECK(Accepted(answer));
      break;
    case kUpload: {
      UploadOutcome outcome;
      {
        Transport::CPOSTUploader upload(&outcome, setup.clip, "http://" + server.Address() + "/upload.asp");
        FUZZ_CHECK(outcome.m_done.Wait(kUploadWaitMs));
      }
      FUZZ_CHECK(outcome.m_reports == 1);
      if (outcome.m_success == 1) FUZZ_CHECK(Accepted(answer));
      break;
    }
  }
  return 0;
}

// An attribute-list text as the pages write it, name and value in turn.
std::string Attributes(std::initializer_list<const char*> pairs) {
  ZPRKernel::AttributeList list;
  for (auto it = pairs.begin(); it != pairs.end(); it += 2) FUZZ_CHECK(list.Set(it[0], it[1]) == 0);
  return list.Serialize().GetBuffer();
}

Testing::Seeds Testing::MakeSeeds() {
  // The directory's and the web pages' answers are attribute lists; an upload's is any page.
  const std::string longHost(40, 'h');
  return {
      std::string(1, kLookup) + Testing::SizedHttpAnswer(200, Attributes({"result", "1", "address", "127.0.0.1:8000"})),
      std::string(1, kLookup) + Testing::SizedHttpAnswer(200, Attributes({"result", "0"})),
      std::string(1, kLookup) + Testing::SizedHttpAnswer(200, ""),
      std::string(1, kLookup) + Testing::SizedHttpAnswer(200, Attributes({"result", "1", "address", longHost.c_str()})),
      std::string(1, kLogin) + Testing::SizedHttpAnswer(200, Attributes({"result", "1", "sessionid", "5F3A"})),
      std::string(1, kLogin) + Testing::SizedHttpAnswer(403, Attributes({"result", "0"})),
      // An interim answer before the real one, which the client reads past.
      std::string(1, kLogin) + Testing::HttpAnswer(100, "", "") +
          Testing::SizedHttpAnswer(200, Attributes({"result", "1", "sessionid", "5F3A"})),
      std::string(1, kRegister) + Testing::SizedHttpAnswer(200, Attributes({"result", "1"})),
      std::string(1, kUpload) + Testing::SizedHttpAnswer(200, "<html>stored</html>"),
      std::string(1, kUpload) + Testing::SizedHttpAnswer(500, "<html>full</html>"),
      // A head that is not HTTP, whose second line the client library would take as a 200 answer.
      std::string(1, kUpload) + "HTTP/: \nHTTP//1.1 200 OK\n\r\n<html>stored</html>",
  };
}
