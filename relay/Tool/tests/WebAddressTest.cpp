// zprrelay's --web address: the web calls' URLs are made from it, so a host is taken only as it
// can stand in a URL (an IPv6 address in brackets) and the port is never assumed.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "relay/Tool/WebAddress.h"
#include "relay/Web/WebCalls.h"

namespace ZPRRelay {
namespace {

constexpr uint32_t kEndWaitMs = 10000;

TEST(WebAddress, ReadsHostAndPortAndMakesTheWebCallsUrlFromThem) {
  const struct {
    const char* text;
    const char* host;
    uint32_t port;
    const char* url;
  } cases[] = {
      {"127.0.0.1:8580", "127.0.0.1", 8580, "http://127.0.0.1:8580/login"},
      {"pages.example_1-a.org:80", "pages.example_1-a.org", 80, "http://pages.example_1-a.org:80/login"},
      {"[::1]:8580", "[::1]", 8580, "http://[::1]:8580/login"},
      {"[2001:db8::7]:65535", "[2001:db8::7]", 65535, "http://[2001:db8::7]:65535/login"},
      {"[::ffff:127.0.0.1]:1", "[::ffff:127.0.0.1]", 1, "http://[::ffff:127.0.0.1]:1/login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WebService service;
    std::string why;
    ASSERT_TRUE(ParseWebAddress(c.text, service.host, service.port, why)) << why;
    EXPECT_EQ(service.host, c.host);
    EXPECT_EQ(service.port, c.port);
    EXPECT_EQ(service.Url("/login"), c.url);
  }
}

TEST(WebAddress, RefusesAnAddressWithoutItsPortOrThatNoUrlCouldHoldSayingWhy) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"pages.example.org", "no port after the host"},
      {"pages.example.org:", "\":\" after the host is no port"},
      {"[::1]", "no port after the host"},
      {"[::1]8580", "\"8580\" after the host is no port"},
      {"[::1]:", "\":\" after the host is no port"},
      {"::1:8580", "an IPv6 address goes in brackets"},
      {"[::1:8580", "no closing bracket"},
      {"[]:8580", "\"\" between the brackets is no IPv6 address"},
      {"[pages]:8580", "\"pages\" between the brackets is no IPv6 address"},
      {":8580", "no host before the port"},
      {"", "no host before the port"},
      {"host:0", "\":0\" after the host is no port from 1 to 65535"},
      {"host:65536", "\":65536\" after the host is no port"},
      {"host:0080800", "is no port"},
      {"host:80x", "is no port"},
      {"host:-80", "is no port"},
      {"host: 80", "is no port"},
      {"user@host:80", "holds a character no host name has"},
      {"host/path:80", "holds a character no host name has"},
      // Digits and dots are an IPv4 address, never a name to look up.
      {"999.1.1.1:80", "\"999.1.1.1\" is no IPv4 address"},
      {"127.0.0:80", "\"127.0.0\" is no IPv4 address"},
      {"1.2.3.4.5:80", "\"1.2.3.4.5\" is no IPv4 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host = "kept";
    uint32_t port = 7;
    std::string why;
    EXPECT_FALSE(ParseWebAddress(c.text, host, port, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(host, "kept");
    EXPECT_EQ(port, 7u);
  }
}

// The program refuses such an address as a usage error before it listens anywhere: the address
// and the reason on a line of their own, then the usage, and exit code 2.
TEST(WebAddress, TheRelayProgramEndsWithAUsageErrorNamingTheAddress) {
  for (const char* web : {"pages.example.org", "[::1]"}) {
    SCOPED_TRACE(web);
    DeskViewer::Testing::ChildProcess relay({ZPRRELAY_PROGRAM, "8554", "--web", web},
                                            ::testing::TempDir() + "zprrelay-usage.out");
    ASSERT_TRUE(relay.Started());
    EXPECT_EQ(relay.Wait(kEndWaitMs), 2) << relay.Output();
    const std::string said = relay.Output();
    EXPECT_NE(said.find(std::string("zprrelay: --web ") + web + ": no port after the host (HOST:PORT)\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("usage: zprrelay PORT"), std::string::npos) << said;
    EXPECT_EQ(said.find("media sessions"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace ZPRRelay
