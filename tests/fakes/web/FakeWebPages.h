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
// Answers are attribute-list texts. Query values are percent-decoded. Without any user added,
// every login succeeds (an open directory, as the main job runs it).
#include <cstdint>
#include <map>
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
  struct Upload {
    std::string name;  // decoded
    std::string contentType;
    std::string authorization;  // the request's Authorization header, as sent
    std::string body;
  };
  // Makes every upload answer 500 (the site refuses the clip).
  void RefuseUploads(bool refuse);
  // The clips received with a body, in arrival order.
  std::vector<Upload> Uploads();

  // What the pages were told.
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
  std::map<std::string, std::string> addresses_;
  std::vector<std::string> logouts_;
  std::string lastUser_;
  std::string lastPassword_;
  int registrations_ = 0;
  int sessions_ = 0;
  bool refuseRegistrations_ = false;
  bool refuseUploads_ = false;
  std::vector<Upload> uploads_;
  FakeHttpServer server_;  // last: its threads stop before the tables go
};

}  // namespace Fakes
