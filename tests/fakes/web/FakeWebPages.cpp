/*
 * Answers the login, logout, address and upload requests of web clients out of tables held in
 * memory, and lets the owner read back what those clients sent. The server hands requests for the
 * upload path to UploadPage and the others to Answer, which picks Login or Address by the path.
 * Request handlers and the owner's calls share one non-recursive mutex, so code that holds it must
 * not call a public method that takes it again. Clips, logouts and addresses each carry a running
 * byte total that has to change together with its table, since dropping old entries relies on it.
 */
#include "tests/fakes/web/FakeWebPages.h"

namespace Fakes {
namespace {

// Gives -1 for a character that is no hex digit, which lets Decode test both digits before it
// combines them.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

FakeHttpResponse Attributes(const std::string& text) { return FakeHttpResponse::Body(200, text); }

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// An answer's values sit between quotes with no escape the clients read: a value holding a quote
// would end its own and add attributes of the sender's choosing to the answer, and a control
// character (a NUL ends the clients' reading) would cut it. Such a value is refused.
bool FitsInAnswer(const std::string& value) {
  // Without the cast, a byte from 0x80 up would be negative where char is signed, and UTF-8 text
  // would be refused as control characters.
  for (const char c : value)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

// Counted whole, so that many clips of one byte under long names cannot pass the bound either.
size_t FakeWebPages::SizeOf(const StoredUpload& upload) {
  // The same sum is added on arrival and subtracted on removal, so a kept clip must not change in
  // between.
  return upload.name.size() + upload.contentType.size() + upload.authorization.size() + upload.body->size();
}

FakeWebPages::FakeWebPages(uint16_t port) : server_(port) {
  server_.SetHandler([this](const std::string& target) { return Answer(target); });
  server_.ServeWith(kUploadPath, [this](const FakeHttpRequest& request) { return UploadPage(request); });
}

void FakeWebPages::RefuseUploads(bool refuse) {
  std::lock_guard<std::mutex> hold(lock_);
  refuseUploads_ = refuse;
}

std::vector<FakeWebPages::Upload> FakeWebPages::Uploads() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<Upload> uploads;
  for (const StoredUpload& u : uploads_) uploads.push_back({u.name, u.contentType, u.authorization, *u.body});
  return uploads;
}

size_t FakeWebPages::KeptUploadBytes() {
  std::lock_guard<std::mutex> hold(lock_);
  return uploadBytes_;
}

FakeHttpResponse FakeWebPages::UploadPage(const FakeHttpRequest& request) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string name = QueryValue(request.target, "name");
  if (request.method == "GET") {
    // Searched from the newest back, so a name posted twice gives its latest clip. The answer
    // shares the body and stays valid if the clip is dropped meanwhile.
    for (auto it = uploads_.rbegin(); it != uploads_.rend(); ++it)
      if (it->name == name)
        return FakeHttpResponse::Shared(200, it->body).WithHeader("Content-Type", "video/x-rvv");
    return FakeHttpResponse::Body(404, "not found");
  }
  if (request.method != "POST") return FakeHttpResponse::Body(405, "method not allowed");
  if (refuseUploads_) return FakeHttpResponse::Body(500, "refused");
  if (!request.body.empty()) {
    uploads_.push_back({name, request.Header("Content-Type"), request.Header("Authorization"),
                        std::make_shared<const std::string>(request.body)});
    // Counted first, then trimmed from the oldest. With bodies of 16 MiB, three fit; a fourth
    // makes 64 MiB plus the names and headers, so the first goes.
    uploadBytes_ += SizeOf(uploads_.back());
    while (uploadBytes_ > kKeptUploadBytes) {
      uploadBytes_ -= SizeOf(uploads_.front());
      uploads_.pop_front();
    }
  }
  return Attributes("result=\"1\" ");
}

void FakeWebPages::AddUser(const std::string& user, const std::string& password,
                           const std::string& sessionId) {
  std::lock_guard<std::mutex> hold(lock_);
  // Adding a known name replaces its password and session id. The first account added also ends
  // the mode in which every login succeeds.
  users_[user] = Account{password, sessionId};
}

void FakeWebPages::RefuseRegistrations(bool refuse) {
  std::lock_guard<std::mutex> hold(lock_);
  refuseRegistrations_ = refuse;
}

std::vector<std::string> FakeWebPages::Logouts() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::vector<std::string>(logouts_.begin(), logouts_.end());
}

std::string FakeWebPages::AddressOf(const std::string& channel) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = addresses_.find(channel);
  return it == addresses_.end() ? std::string() : it->second.address;
}

int FakeWebPages::Registrations() {
  std::lock_guard<std::mutex> hold(lock_);
  return registrations_;
}

std::string FakeWebPages::LastLoginUser() {
  std::lock_guard<std::mutex> hold(lock_);
  return lastUser_;
}

std::string FakeWebPages::LastLoginPassword() {
  std::lock_guard<std::mutex> hold(lock_);
  return lastPassword_;
}

std::string FakeWebPages::Decode(const std::string& value) {
  std::string decoded;
  for (size_t i = 0; i < value.size(); ++i) {
    // Both digits must be there: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the end or "%zz"
    // is kept as it stands.
    if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
        HexValue(value[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
      i += 2;
    } else {
      decoded += value[i];
    }
  }
  return decoded;
}

std::string FakeWebPages::QueryValue(const std::string& target, const std::string& key) {
  const size_t query = target.find('?');
  if (query == std::string::npos) return "";
  size_t start = query + 1;
  while (start <= target.size()) {
    size_t end = target.find('&', start);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(start, end - start);
    const size_t equals = pair.find('=');
    // The key is compared as sent, before decoding, and the first match wins. An empty value looks
    // the same to the caller as a missing key.
    if (equals != std::string::npos && pair.compare(0, equals, key) == 0 && equals == key.size())
      return Decode(pair.substr(equals + 1));
    start = end + 1;
  }
  return "";
}

FakeHttpResponse FakeWebPages::Answer(const std::string& target) {
  const std::string path = PathOf(target);
  if (path == "/event.aspx") return Login(target);
  if (path == "/asp/address.asp") return Address(target);
  return FakeHttpResponse::Body(404, "not found");
}

FakeHttpResponse FakeWebPages::Login(const std::string& target) {
  std::lock_guard<std::mutex> hold(lock_);
  // A target that carries both a session id and a user name counts as a login.
  if (target.find("sessionid=") != std::string::npos && target.find("UN=") == std::string::npos) {
    logouts_.push_back(QueryValue(target, "sessionid"));
    logoutBytes_ += logouts_.back().size();
    while (logoutBytes_ > kKeptRecordBytes) {
      logoutBytes_ -= logouts_.front().size();
      logouts_.pop_front();
    }
    return Attributes("result=\"1\" ");
  }
  // Recorded before the check, so a refused login can be read back too.
  lastUser_ = QueryValue(target, "UN");
  lastPassword_ = QueryValue(target, "PWD");
  // Each login gets a fresh id here: S1, then S2, and so on.
  if (users_.empty()) return Attributes("result=\"1\" sessionid=\"S" + std::to_string(++sessions_) + "\" ");
  auto it = users_.find(lastUser_);
  if (it == users_.end() || it->second.password != lastPassword_) return Attributes("result=\"0\" ");
  return Attributes("result=\"1\" sessionid=\"" + it->second.sessionId + "\" ");
}

FakeHttpResponse FakeWebPages::Address(const std::string& target) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string action = QueryValue(target, "action");
  const std::string channel = QueryValue(target, "channel");
  if (action == "put") {
    const std::string address = QueryValue(target, "address");
    // Refused before anything changes, so an earlier address of the channel stays and the count
    // does not move.
    if (refuseRegistrations_ || !FitsInAnswer(address)) return Attributes("result=\"0\" ");
    ++registrations_;
    auto [it, added] = addresses_.try_emplace(channel);
    if (added) {
      addressBytes_ += 2 * channel.size();
    } else {
      // Only the old address leaves the total, as the name stays counted. Channel "abc" with a
      // 10-byte address counts 2 * 3 + 10 = 16; registered again with 4 bytes, it counts 10.
      addressBytes_ -= it->second.address.size();
      channelOrder_.erase(it->second.order);
    }
    it->second.address = address;
    addressBytes_ += address.size();
    // List iterators survive changes to other elements, so the stored place stays good until this
    // channel is registered again or dropped.
    it->second.order = channelOrder_.insert(channelOrder_.end(), channel);
    // The channels registered longest ago go first; the one just registered stays.
    while (addressBytes_ > kKeptRecordBytes && channelOrder_.size() > 1) {
      // The map and the list hold the same channels, so this lookup finds its entry. Its sizes are
      // subtracted before the entry is erased.
      const auto oldest = addresses_.find(channelOrder_.front());
      addressBytes_ -= 2 * oldest->first.size() + oldest->second.address.size();
      channelOrder_.pop_front();
      addresses_.erase(oldest);
    }
    return Attributes("result=\"1\" ");
  }
  if (action == "get") {
    auto it = addresses_.find(channel);
    if (it == addresses_.end()) return Attributes("result=\"0\" ");
    return Attributes("result=\"1\" address=\"" + it->second.address + "\" ");
  }
  return Attributes("result=\"0\" ");
}

}  // namespace Fakes
