#pragma once
// The video-mail service as its clients see it, on a loopback HTTP fake: a GET of
//   <path>?Get?uinTo=<uin>&uid=<uid>
// answers 200 with "errCode" and "errText" headers: 0 and the message as body when the mail is
// kept, 2 and "No such message" otherwise. Values are compared as sent (percent-encoded).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "tests/fakes/http/FakeHttpServer.h"

namespace Fakes {

class FakeVideoMailService {
 public:
  static constexpr char kPath[] = "/vmail/service";
  static constexpr char kNoSuchMessage[] = "No such message";

  explicit FakeVideoMailService(FakeHttpServer& server) {
    // The server's threads may answer after this object is gone (a handler left running after
    // the server's bounded wait): they share the mails, not this object.
    server.ServeWith(kPath, [mails = m_pMails](const FakeHttpRequest& request) { return Answer(*mails, request); });
  }
  // Keeps a mail under the encoded uin and uid.
  void Keep(const std::string& uin, const std::string& uid, std::string message) {
    std::lock_guard<std::mutex> hold(m_pMails->lock);
    m_pMails->kept["Get?uinTo=" + uin + "&uid=" + uid] = std::make_shared<const std::string>(std::move(message));
  }

 private:
  struct Mails {
    std::mutex lock;
    // Shared with the answers that send them, so that no connection copies a message.
    std::map<std::string, std::shared_ptr<const std::string>> kept;
  };

  static FakeHttpResponse Answer(Mails& mails, const FakeHttpRequest& request) {
    std::lock_guard<std::mutex> hold(mails.lock);
    const auto it = mails.kept.find(request.query);
    if (it == mails.kept.end())
      return FakeHttpResponse::Body(200, "").WithHeader("errCode", "2").WithHeader("errText", kNoSuchMessage);
    return FakeHttpResponse::Shared(200, it->second).WithHeader("errCode", "0").WithHeader("errText", "");
  }

  const std::shared_ptr<Mails> m_pMails = std::make_shared<Mails>();
};

}  // namespace Fakes
