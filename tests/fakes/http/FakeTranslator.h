#pragma once
// The video-mail translator as the handheld player meets it, on a loopback HTTP fake: a POST of
// the translator request to kPath answers 200 with the message kept under the request's server
// address, user number and message id. A body that is not exactly a translator request gets 400,
// an unknown message 404.
//
// Request body: 1 (big-endian 32 bits); 56600, 5, 0, 0, 160, 120 (little-endian 32 bits each);
// then the message id, the user number and the server address, each behind a big-endian 16-bit
// length.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "tests/fakes/http/FakeHttpServer.h"

namespace Fakes {

struct TranslatorRequest {
  std::string uid;
  std::string uin;
  std::string server;
};

// The request's three texts; false for anything but a whole, well-formed request.
inline bool ParseTranslatorRequest(const std::string& body, TranslatorRequest& request) {
  const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(body[at])); };
  const auto le32 = [&](size_t at) {
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
  };
  if (body.size() < 34) return false;
  if ((byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)) != 1) return false;
  const uint32_t fixed[] = {56600, 5, 0, 0, 160, 120};
  for (size_t i = 0; i < 6; ++i)
    if (le32(4 + 4 * i) != fixed[i]) return false;
  size_t at = 28;
  std::string* texts[] = {&request.uid, &request.uin, &request.server};
  for (std::string* text : texts) {
    if (body.size() - at < 2) return false;
    const size_t length = byte(at) << 8 | byte(at + 1);
    at += 2;
    if (body.size() - at < length) return false;
    *text = body.substr(at, length);
    at += length;
  }
  return at == body.size();
}

class FakeTranslator {
 public:
  static constexpr char kPath[] = "/translator";

  explicit FakeTranslator(FakeHttpServer& server) {
    // The server's threads may answer after this object is gone (a handler left running after
    // the server's bounded wait): they share the mails, not this object.
    server.ServeWith(kPath, [mails = m_pMails](const FakeHttpRequest& request) { return Answer(*mails, request); });
  }
  void Keep(const std::string& server, const std::string& uin, const std::string& uid, std::string message) {
    std::lock_guard<std::mutex> hold(m_pMails->lock);
    m_pMails->kept[{server, uin, uid}] = std::make_shared<const std::string>(std::move(message));
  }

 private:
  struct Mails {
    std::mutex lock;
    // Shared with the answers that send them, so that no connection copies a message.
    std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const std::string>> kept;
  };

  static FakeHttpResponse Answer(Mails& mails, const FakeHttpRequest& request) {
    TranslatorRequest parsed;
    if (request.method != "POST" || !ParseTranslatorRequest(request.body, parsed))
      return FakeHttpResponse::Body(400, "Bad request");
    std::lock_guard<std::mutex> hold(mails.lock);
    const auto it = mails.kept.find({parsed.server, parsed.uin, parsed.uid});
    if (it == mails.kept.end()) return FakeHttpResponse::Body(404, "No such message");
    return FakeHttpResponse::Shared(200, it->second);
  }

  const std::shared_ptr<Mails> m_pMails = std::make_shared<Mails>();
};

}  // namespace Fakes
