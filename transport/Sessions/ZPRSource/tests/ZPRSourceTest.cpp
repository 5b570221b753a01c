// The relay connection: request bytes, the acknowledgement rule, which lengths a viewer takes,
// and the input request, against the fake relay.
#include <gtest/gtest.h>

#include <string>

#include "tests/fakes/FakeRelay.h"
#include "transport/Sessions/ZPRSource/ZPRSource.h"

using namespace Transport;

namespace {

// Upper limit, in milliseconds, handed to each wait on the fake relay.
constexpr uint32_t kWaitMs = 3000;

// Builds a frame as the relay sends it to a viewer. The length counts the 4 time stamp bytes too:
// a 4-byte payload is announced as 8. An empty payload therefore still gives length 4 and stays
// distinct from a keep-alive, whose length is 0.
std::string Frame(uint32_t time, const std::string& payload) {
  return Fakes::BigEndian32(static_cast<uint32_t>(payload.size()) + 4) + Fakes::BigEndian32(time) + payload;
}

}  // namespace

// The default of 80 applies only when there is no colon: "host:" gives 0. Reading stops at the
// first character that is no digit, so "12ab" gives 12.
TEST(ZPRSourceText, SplitsHostAndPort) {
  struct {
    const char* text;
    const char* host;
    uint32_t port;
  } cases[] = {
      {"relay.example", "relay.example", 80},
      {"127.0.0.1:8080", "127.0.0.1", 8080},
      {"host:", "host", 0},
      {"host:12ab", "host", 12},
  };
  for (auto c : cases) {
    std::string host;
    // Starts at a value no case expects, so a port left unwritten shows up as a failure.
    uint32_t port = 1;
    SplitHostPort(c.text, host, port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(ZPRSourceText, HeaderTextsAndInputQuery) {
  // The header values stand between double quotes, so an apostrophe or an ampersand cannot end
  // one.
  EXPECT_TRUE(IsSafeHeaderText("alice o'neil & co"));
  EXPECT_TRUE(IsSafeHeaderText(nullptr));
  for (const char* bad : {"a\"b", "a\rb", "a\nb", "a\tb", "a\x7f"})
    EXPECT_FALSE(IsSafeHeaderText(bad)) << bad;

  EXPECT_EQ(PercentEncodeQuery("input=5&x=a-b_c.d~"), "input=5&x=a-b_c.d~");
  // With the space, CR and LF encoded, the text can neither end the request line nor start a
  // header of its own.
  EXPECT_EQ(PercentEncodeQuery("a b\r\nHost: x"), "a%20b%0D%0AHost%3A%20x");
  // The percent sign is encoded as well, so text that is already encoded gets encoded twice: "%20"
  // would become "%2520". A character of several UTF-8 bytes yields one escape per byte.
  EXPECT_EQ(PercentEncodeQuery("100%\"#?/\xC3\xA9"), "100%25%22%23%3F%2F%C3%A9");
}

TEST(ZPRSource, ViewerAndCaptureRequestsByteForByte) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  // The view flag alone picks the resource: 1 asks for /startv, 0 for /startc.
  CZPRSource viewer(1), capture(0);
  ASSERT_EQ(viewer.Open("alice", "pw", "news", relay.Address().c_str(), &stop), 0);
  // Waiting here before the second Open fixes the order of the recorded requests, which the
  // indexes below rely on.
  ASSERT_TRUE(relay.WaitForRequests(1, kWaitMs));
  ASSERT_EQ(capture.Open("bob", "", "news", relay.Address().c_str(), &stop), 0);
  ASSERT_TRUE(relay.WaitForRequests(2, kWaitMs));
  const auto requests = relay.Requests();
  EXPECT_EQ(requests[0].header,
            "GET /startv HTTP/1.0\r\nZPRParameters: u=\"alice\" p=\"pw\" ch=\"news\"\r\n"
            "User-Agent: zprclient.\r\n\r\n");
  EXPECT_EQ(requests[1].header,
            "GET /startc HTTP/1.0\r\nZPRParameters: u=\"bob\" p=\"\" ch=\"news\"\r\n"
            "User-Agent: zprclient.\r\n\r\n");
  EXPECT_EQ(requests[1].resource, "/startc");
}

// A quote or a line break would let a user name add header lines or other parameters.
TEST(ZPRSource, RefusesTextsThatWouldBreakTheHeader) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  // Between them the cases put a forbidden character in each of the three texts, as each is
  // checked.
  struct {
    const char* user;
    const char* password;
    const char* channel;
  } cases[] = {
      {"alice\" p=\"x", "pw", "news"},
      {"alice", "pw\r\nX-Injected: 1", "news"},
      {"alice", "pw", "news\n"},
      {"alice", "pw", "ne\x01ws"},
  };
  for (auto c : cases) {
    CZPRSource source(1);
    EXPECT_EQ(source.Open(c.user, c.password, c.channel, relay.Address().c_str(), &stop),
              CZPRSource::kUnsafeText);
    EXPECT_FALSE(source.IsOpen());
  }
  // A source opened after them is the first connection the relay took and the first request
  // it read: none of the refused ones had connected before it.
  CZPRSource after(0);
  ASSERT_EQ(after.Open("u", "p", "after", relay.Address().c_str(), &stop), 0);
  ASSERT_TRUE(relay.WaitForRequests(1, kWaitMs));
  EXPECT_EQ(relay.Accepted(), 1u);
  ASSERT_EQ(relay.Requests().size(), 1u);
  EXPECT_NE(relay.Requests()[0].parameters.find("ch=\"after\""), std::string::npos);
}

TEST(ZPRSource, CaptureGoesOnOnlyAfterAcknowledgement531) {
  // The neighbours on both sides of 531 show that the value must match exactly.
  for (uint32_t ack : {530u, 531u, 532u}) {
    Fakes::FakeRelay relay;
    relay.SetAcknowledgement(ack);
    platform::Event stop;
    CZPRSource capture(0);
    ASSERT_EQ(capture.Open("u", "p", "c", relay.Address().c_str(), &stop), 0);
    uint8_t payload[] = {0x80, 1, 2, 3};
    // The four time stamp bytes all differ, so the frame compared below also proves their
    // big-endian order. The 4 payload bytes plus 4 for the time make the announced length 8.
    const int sent = capture.SendFrame(payload, sizeof payload, 0x01020304, 1);
    EXPECT_EQ(sent, ack == 531 ? 0 : -3) << ack;
    // The length went out either way.
    EXPECT_EQ(relay.Lengths(), std::vector<uint32_t>{8}) << ack;
    if (ack == 531) {
      ASSERT_TRUE(relay.WaitForFrames(1, kWaitMs));
      EXPECT_EQ(relay.Frames()[0], std::string("\x01\x02\x03\x04\x80\x01\x02\x03", 8));
    }
  }
}

TEST(ZPRSource, SoundFramesAreMarkedInTheCallersBuffer) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  CZPRSource capture(0);
  ASSERT_EQ(capture.Open("u", "p", "c", relay.Address().c_str(), &stop), 0);
  // Four header bytes, then one byte of sound. SendFrame adds no header itself; its caller has to
  // leave room for it, as the session's SendSound does.
  uint8_t sound[] = {0, 0, 0, 0, 0x55};
  ASSERT_EQ(capture.SendFrame(sound, sizeof sound, 7, 0), 0);
  // The bit is set in place, so the caller's buffer must be writable and stays changed after the
  // call.
  EXPECT_EQ(sound[0], 0x20);
  ASSERT_TRUE(relay.WaitForFrames(1, kWaitMs));
  EXPECT_EQ(relay.Frames()[0], Fakes::BigEndian32(7) + std::string("\x20\0\0\0\x55", 5));
}

TEST(ZPRSource, ViewerSkipsKeepAlivesAndRefusesImpossibleLengths) {
  // The refused lengths are followed by further bytes, so the length itself causes the refusal and
  // not a connection that ran dry. The largest length, 65535, leaves 65531 payload bytes after the
  // time stamp.
  struct Case {
    const char* what;
    std::string wire;
    int result;
    uint16_t length;
  } cases[] = {
      {"keep-alives, then a key picture", Fakes::BigEndian32(0) + Fakes::BigEndian32(0) + Frame(9, "\x80pic"),
       0, 4},
      {"empty frame", Frame(9, ""), 0, 0},
      {"largest length", Fakes::BigEndian32(65535) + Fakes::BigEndian32(1) + std::string(65531, 'x'), 0,
       65531},
      {"length 1", Fakes::BigEndian32(1) + "abcd", CZPRSource::kBadLength, 0},
      {"length 3", Fakes::BigEndian32(3) + "abcd", CZPRSource::kBadLength, 0},
      {"length 65536", Fakes::BigEndian32(65536) + std::string(65536, 'x'), CZPRSource::kBadLength, 0},
  };
  for (const Case& c : cases) {
    Fakes::FakeRelay relay;
    platform::Event stop;
    CZPRSource viewer(1);
    ASSERT_EQ(viewer.Open("u", "p", "c", relay.Address().c_str(), &stop), 0);
    // Open reads no reply, so its success does not show that the relay has the viewer yet. The
    // frames are sent only after this wait.
    ASSERT_TRUE(relay.WaitForViewers(1, kWaitMs));
    relay.SendToViewers(c.wire);
    // make_unique zeroes the record, so the expected length 0 of a refused frame also holds when
    // ReceiveFrame never writes it.
    auto frame = std::make_unique<ReceivedFrame>();
    EXPECT_EQ(viewer.ReceiveFrame(frame.get()), c.result) << c.what;
    EXPECT_EQ(frame->length, c.length) << c.what;
  }
}

TEST(ZPRSource, ReceivedFlagsComeFromPayloadByteZero) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  CZPRSource viewer(1);
  ASSERT_EQ(viewer.Open("u", "p", "c", relay.Address().c_str(), &stop), 0);
  ASSERT_TRUE(relay.WaitForViewers(1, kWaitMs));
  // The third frame's first byte, 0xA0, is 0x80 and 0x20 together: a sound frame that also has the
  // key bit. The key flag is expected as 1, not as the raw 0x80.
  relay.SendToViewers(Frame(1, "\x80k") + Frame(2, "\x20snd") + Frame(3, "\xA0ks") + Frame(4, "\x01"));
  struct {
    uint32_t key, picture;
    uint16_t length;
  } expected[] = {{1, 1, 2}, {0, 0, 4}, {1, 0, 3}, {0, 1, 1}};
  // One record serves all four frames, so flags left over from the frame before would fail the
  // next comparison.
  auto frame = std::make_unique<ReceivedFrame>();
  for (auto e : expected) {
    ASSERT_EQ(viewer.ReceiveFrame(frame.get()), 0);
    EXPECT_EQ(frame->keyFlag, e.key);
    EXPECT_EQ(frame->pictureFlag, e.picture);
    EXPECT_EQ(frame->length, e.length);
  }
}

TEST(ZPRSource, InputGoesOnItsOwnConnectionPercentEncoded) {
  Fakes::FakeRelay relay;
  platform::Event stop;
  CZPRSource viewer(1);
  // The input connection uses the address given to Open, so there is nowhere to connect before
  // that call.
  EXPECT_EQ(viewer.SendInput("input=1"), -1);  // never opened
  ASSERT_EQ(viewer.Open("u", "p", "c", relay.Address().c_str(), &stop), 0);
  ASSERT_TRUE(relay.WaitForViewers(1, kWaitMs));

  // The relay closes an input connection without a reply; a peer may also answer.
  EXPECT_EQ(viewer.SendInput("input=1 2\r\n"), 0);
  // From here on the peer answers; the result must be 0 with or without a reply.
  relay.SetInputReply("HTTP/1.0 200 OK\r\n\r\n");
  EXPECT_EQ(viewer.SendInput("input=3"), 0);
  // The viewer's own /startv request comes first, so the two inputs are at indexes 1 and 2.
  ASSERT_TRUE(relay.WaitForRequests(3, kWaitMs));
  const auto requests = relay.Requests();
  // An input request has no ZPRParameters line: neither user, password nor channel goes with it.
  EXPECT_EQ(requests[1].header, "GET /input?input=1%202%0D%0A HTTP/1.0\r\nUser-Agent: zprclient.\r\n\r\n");
  EXPECT_EQ(requests[2].resource, "/input?input=3");

  // The streaming connection is untouched.
  relay.SendToViewers(Frame(1, "\x80z"));
  auto frame = std::make_unique<ReceivedFrame>();
  EXPECT_EQ(viewer.ReceiveFrame(frame.get()), 0);
}
