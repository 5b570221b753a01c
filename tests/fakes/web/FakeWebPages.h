#pragma once
// The maker's public web pages, served on 127.0.0.1 for tests and for the main job:
//   /event.aspx?UN=<user>&PWD=<password>            login: result="1" sessionid="..." or result="0"
//   /event.aspx?sessionid=<id>                      logout: result="1"
//   /asp/address.asp?action=put&channel=<c>&address=<a>   register: result="1"
//   /asp/address.asp?action=get&channel=<c>         look up: result="1" address="..." or result="0"
//   POST /upload?name=<n>                           a recorded clip as the body: stored under n,
//                                                   result="1"; a POST without a body is answered
//                                                   the same and stores nothing
//   GET /upload?name=<n>                            the clip stored under n (video/x-rvv), or 404
// Stored clips are the latest within kKeptUploadBytes, the logouts and channel addresses the
// latest within kKeptRecordBytes each: the oldest are dropped first, so that the pages, run for
// days, hold no more whatever their clients send. Answers are attribute-list texts. Query values
// are percent-decoded. Without any user added, every login succeeds (an open directory, as the
// main job runs it).
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/http/FakeHttpServer.h"

namespace Fakes {

class FakeWebPages {
 public:
  explicit FakeWebPages(uint16_t port = 0);

  bool Running() const { return server_.Running(); }
  uint16_t Port() const { return server_.Port(); }
  FakeHttpServer& Server() { return server_; }

  // Accepts this user and password; the login answers with `sessionId`.
  void AddUser(const std::string& user, const std::string& password, const std::string& sessionId);
  // Makes every registration answer result="0" (the directory refuses).
  void RefuseRegistrations(bool refuse);

  // The upload page's path.
  static constexpr char kUploadPath[] = "/upload";
  // The most bytes of clips kept, with their names and headers: three of the longest the server
  // reads, or more shorter ones.
  static constexpr size_t kKeptUploadBytes = size_t{64} << 20;
  // The most bytes of logged-out session ids kept, and of registered channels and addresses.
  static constexpr size_t kKeptRecordBytes = size_t{1} << 20;
  struct Upload {
    std::string name;  // decoded
    std::string contentType;
    std::string authorization;  // the request's Authorization header, as sent
    std::string body;
  };
  // Makes every upload answer 500 (the site refuses the clip).
  void RefuseUploads(bool refuse);
  // The clips received with a body and still kept, in arrival order.
  std::vector<Upload> Uploads();
  // The bytes of the clips kept, their names and headers with them.
  size_t KeptUploadBytes();

  // What the pages were told (the latest, within kKeptRecordBytes).
  std::vector<std::string> Logouts();
  std::string AddressOf(const std::string& channel);
  int Registrations();
  // The decoded query values of the last login request.
  std::string LastLoginUser();
  std::string LastLoginPassword();

  // Percent-decodes a query value ('+' stays as it is).
  static std::string Decode(const std::string& value);
  // The decoded value of `key` in the query of `target` ("" when absent).
  static std::string QueryValue(const std::string& target, const std::string& key);

 private:
  FakeHttpResponse Answer(const std::string& target);
  FakeHttpResponse Login(const std::string& target);
  FakeHttpResponse Address(const std::string& target);
  FakeHttpResponse UploadPage(const FakeHttpRequest& request);

  struct Account {
    std::string password;
    std::string sessionId;
  };
  std::mutex lock_;
  std::map<std::string, Account> users_;
  // A registered channel's address, and its place in the order of registration.
  struct Registered {
    std::string address;
    std::list<std::string>::iterator order;
  };
  std::map<std::string, Registered> addresses_;
  std::list<std::string> channelOrder_;  // the channels, registered longest ago first
  size_t addressBytes_ = 0;              // channel names (twice: map and order) and addresses
  std::deque<std::string> logouts_;
  size_t logoutBytes_ = 0;
  std::string lastUser_;
  std::string lastPassword_;
  int registrations_ = 0;
  int sessions_ = 0;
  bool refuseRegistrations_ = false;
  bool refuseUploads_ = false;
  // A clip as kept: its bytes shared with the answers that send it back.
  struct StoredUpload {
    std::string name;
    std::string contentType;
    std::string authorization;
    std::shared_ptr<const std::string> body;
  };
  static size_t SizeOf(const StoredUpload& upload);
  std::deque<StoredUpload> uploads_;
  size_t uploadBytes_ = 0;  // of the clips in uploads_
  FakeHttpServer server_;   // last: its threads stop before the tables go
};

}  // namespace Fakes
