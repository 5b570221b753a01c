// The web calls against the fake public pages: what reaches the pages, how answers are read, and
// that unreachable, slow and oversized pages fail within bounds.
#include <gtest/gtest.h>

#include "relay/Web/WebCalls.h"
#include "tests/fakes/web/FakeWebPages.h"

namespace ZPRRelay {
namespace {

// Limits of two seconds replace the defaults of 10 and 20 seconds, so a failing case ends soon.
WebService ServiceAt(uint16_t port) {
  WebService service;
  service.host = "127.0.0.1";
  service.port = port;
  service.connectTimeoutMs = 2000;
  service.totalTimeoutMs = 2000;
  return service;
}

// Packs four octets in host order, as SelectLocalAddress expects: Ip(10, 0, 0, 2) is 0x0A000002.
uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

TEST(WebLogin, ReadsResultAndSessionIdOfTheAnswer) {
  struct Case {
    const char* answer;
    int result;
    const char* sessionId;
  };
  // A result of 1 succeeds even without a session id. A result of 0 and a missing one both give
  // -2, kResultNotOne, and the id in such an answer is not handed out.
  const Case cases[] = {
      {"result=\"1\" sessionid=\"abc-123\" ", 0, "abc-123"},
      {"result=\"1\" ", 0, ""},
      {"result=\"0\" sessionid=\"abc\" ", -2, ""},
      {"sessionid=\"abc\" ", -2, ""},
      {"", -2, ""},
  };
  for (const Case& c : cases) {
    Fakes::FakeHttpServer server;
    const std::string body = c.answer;
    server.SetHandler([body](const std::string&) { return Fakes::FakeHttpResponse::Body(200, body); });
    // Preset so that the cases expecting "" show that WebLogin overwrites what the caller had.
    std::string sessionId = "stale";
    EXPECT_EQ(WebLogin(ServiceAt(server.Port()), "u", "p", sessionId), c.result) << c.answer;
    EXPECT_EQ(sessionId, c.sessionId) << c.answer;
  }
}

TEST(WebLogin, SendsUserAndPasswordPercentEncoded) {
  Fakes::FakeWebPages pages;
  // Unencoded, the space, '&', '=' and '%' in these texts would split or garble the query. The
  // pages must report them back unchanged.
  pages.AddUser("ann & bob", "p=1&x y%", "S9");
  std::string sessionId;
  EXPECT_EQ(WebLogin(ServiceAt(pages.Port()), "ann & bob", "p=1&x y%", sessionId), 0);
  EXPECT_EQ(sessionId, "S9");
  EXPECT_EQ(pages.LastLoginUser(), "ann & bob");
  EXPECT_EQ(pages.LastLoginPassword(), "p=1&x y%");
  // The page was fetched but refused the login, hence -2 and not -1.
  EXPECT_EQ(WebLogin(ServiceAt(pages.Port()), "ann & bob", "wrong", sessionId), -2);
  // Encoding works byte by byte, so the two UTF-8 bytes C3 A9 become two separate %XX groups,
  // while '~', '.', '_' and '-' stay.
  EXPECT_EQ(PercentEncode("a b&c=d/\xC3\xA9~._-"), "a%20b%26c%3Dd%2F%C3%A9~._-");
}

TEST(WebLogout, SendsTheSessionIdOnly) {
  Fakes::FakeWebPages pages;
  EXPECT_EQ(WebLogout(ServiceAt(pages.Port()), "S 7"), 0);
  ASSERT_EQ(pages.Logouts().size(), 1u);
  EXPECT_EQ(pages.Logouts()[0], "S 7");
}

TEST(FetchPage, FailsWithinBoundsForUnreachableSlowOversizedAndMissingPages) {
  Fakes::FakeHttpServer server;
  server.Serve("/slow", Fakes::FakeHttpResponse::Stall());
  // The two sizes pin the cap exactly: 65537 bytes fail and 65536 pass.
  server.Serve("/big", Fakes::FakeHttpResponse::Unsized(std::string(kWebMaxAnswerBytes + 1, 'x')));
  server.Serve("/fits", Fakes::FakeHttpResponse::Unsized(std::string(kWebMaxAnswerBytes, 'x')));
  WebService service = ServiceAt(server.Port());
  // Lowered further because the stalled page uses up the whole limit.
  service.totalTimeoutMs = 300;
  std::string answer;
  EXPECT_EQ(FetchPage(service, "/slow", answer), -1);
  EXPECT_EQ(FetchPage(service, "/big", answer), -1);
  EXPECT_EQ(FetchPage(service, "/missing", answer), -1);
  EXPECT_EQ(FetchPage(service, "/fits", answer), 0);
  EXPECT_EQ(answer.size(), kWebMaxAnswerBytes);

  std::string sessionId;
  const WebService closed = ServiceAt(1);  // nothing listens on port 1
  EXPECT_EQ(WebLogin(closed, "u", "p", sessionId), -1);
  EXPECT_EQ(WebLogout(closed, "S"), -1);
}

TEST(LocalAddress, SkipsLoopbackAndTenNetworks) {
  std::string address;
  // The 10 and 127 entries come first and are passed over; 192.168 is accepted although it is a
  // private range too.
  EXPECT_EQ(SelectLocalAddress({Ip(10, 0, 0, 2), Ip(127, 0, 0, 1), Ip(192, 168, 1, 5)}, 80, address), 0);
  EXPECT_EQ(address, "192.168.1.5:80");
  EXPECT_EQ(SelectLocalAddress({Ip(10, 1, 2, 3), Ip(127, 0, 0, 1)}, 80, address), -2);
  EXPECT_EQ(SelectLocalAddress({}, 80, address), -2);
}

TEST(GlobalRegisterChannel, RegistersUnderALocalAddressInPlaceOfAnyHost) {
  Fakes::FakeWebPages pages;
  const WebService service = ServiceAt(pages.Port());
  const std::vector<uint32_t> table = {Ip(10, 0, 0, 2), Ip(127, 0, 0, 1), Ip(172, 16, 0, 9)};

  // The replacement changes the host and keeps the port, 8080.
  std::string address = "0.0.0.0:8080";
  EXPECT_EQ(GlobalRegisterChannel(service, "news & more", address, &table), 0);
  EXPECT_EQ(address, "172.16.0.9:8080");
  EXPECT_EQ(pages.AddressOf("news & more"), "172.16.0.9:8080");

  std::string concrete = "198.51.100.4:81";
  EXPECT_EQ(GlobalRegisterChannel(service, "other", concrete, &table), 0);
  EXPECT_EQ(concrete, "198.51.100.4:81");
  EXPECT_EQ(pages.AddressOf("other"), "198.51.100.4:81");

  const std::vector<uint32_t> onlyPrivate = {Ip(10, 0, 0, 2), Ip(127, 0, 0, 1)};
  // The lookup fails before any request goes out, so the address stays as it was and the count
  // remains at the two registrations above.
  std::string unresolved = "0.0.0.0";
  EXPECT_EQ(GlobalRegisterChannel(service, "none", unresolved, &onlyPrivate), -1);
  EXPECT_EQ(unresolved, "0.0.0.0");
  EXPECT_EQ(pages.Registrations(), 2);

  // A refusal by the page comes out of GlobalRegisterChannel as -2, kRegistrationFailed. The
  // direct call below meets a closed port and reports -1, kPageNotOpened.
  pages.RefuseRegistrations(true);
  EXPECT_EQ(GlobalRegisterChannel(service, "refused", concrete, &table), -2);
  EXPECT_EQ(RegisterChannelAddress(ServiceAt(1), "x", "1.2.3.4:80"), -1);
}

}  // namespace
}  // namespace ZPRRelay
