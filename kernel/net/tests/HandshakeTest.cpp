// The "GET /pipe" exchange byte for byte, from both sides, against raw scripted peers on
// loopback, and between two kernel brokers of different versions.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"

using namespace ZPRKernel;
using namespace ZPRKernel::Testing;

namespace {

// What a client at version 1.1b sends: 20 bytes of request line, 31 of parameters, 26 of agent and
// the 2 of the empty line make 79. The empty line ends the header, so scripted peers read up to
// it.
const std::string kRequest =
    "GET /pipe HTTP/1.0\r\nZPRParameters: version=\"1.1b\"\r\nUser-Agent: pipemanager.\r\n\r\n";
const std::string kAccept =
    "HTTP/1.0 200 OK\r\nConnection: close\r\nZPRParameters: version=\"1.1b\"\r\nUser-Agent: "
    "pipemanager.\r\n\r\n";
// The result numbers inside the refusals are not what HTTPRequest or HTTPResponse return. For this
// 404 the listener returns -2 and the client that reads it -4; for the 405 below both return -3.
const std::string kNotFound =
    "HTTP/1.0 404 Not Found\r\nConnection: close\r\nZPRParameters: result=\"-1\" version=\"1.1b\"\r\n"
    "User-Agent: pipemanager.\r\n\r\n";
const std::string kInvalid =
    "HTTP/1.0 405 Invalid Protocol\r\nConnection: close\r\nZPRParameters: result=\"-2\" version=\"1.1b\"\r\n"
    "User-Agent: pipemanager.\r\n\r\n";

// Milliseconds a handshaker waits for a header in these tests, short so that the tests with a
// silent peer end soon.
constexpr uint32_t kShortHeaderTimeout = 150;
// How long a test waits for a handshake to come back before it fails.
constexpr uint32_t kSafetyMs = 20000;
// How long a silent peer stays: past the test's bound, so only the header deadline ends the wait.
constexpr uint32_t kSilentMs = 60000;

// The pipe may come back null when no connection is made, so callers assert on it before they hand
// it to a Handshaker.
RefPtr<SocketPipe> Connect(uint16_t port, platform::Event* stop) {
  return SocketPipe::CreateInstance(
      "protocol=\"tcp\" address=\"127.0.0.1\" ",
      CreateClientSocket("127.0.0.1", port, stop, 60000, kNoLimit, 15000, true));
}

// Gives each test a stop event that stays unset and checks that the test leaves as many
// descriptors open as it found. The locals of a test are gone before TearDown runs, so peers,
// pipes and listeners must have closed theirs by then.
class HandshakeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The stop event's descriptor, which its first wait beside a socket makes, counts as there
    // from the start.
    stop.GetHandle()->Fd();
    m_fds = CountOpenFds();
    Handshaker::SetHeaderTimeout(kShortHeaderTimeout);
  }
  void TearDown() override {
    // The header timeout belongs to the class, not to one handshaker, and would carry over into
    // later tests.
    Handshaker::SetHeaderTimeout(0);
    EXPECT_EQ(CountOpenFds(), m_fds) << "descriptors leaked";
  }
  ManualEvent stop{false};

 private:
  int m_fds = 0;
};

}  // namespace

// Checks the lengths first, so that a slip in the constants above shows up apart from a change in
// what Handshaker builds.
TEST(HandshakeTexts, AreTheFixedBytes) {
  EXPECT_EQ(kRequest.size(), 79u);
  EXPECT_EQ(kAccept.size(), 95u);
  EXPECT_EQ(kNotFound.size(), 114u);
  EXPECT_EQ(kInvalid.size(), 121u);
  EXPECT_STREQ(Handshaker::RequestText("1.1b").GetBuffer(), kRequest.c_str());
  EXPECT_STREQ(Handshaker::AcceptText("1.1b").GetBuffer(), kAccept.c_str());
  EXPECT_STREQ(Handshaker::NotFoundText("1.1b").GetBuffer(), kNotFound.c_str());
  EXPECT_STREQ(Handshaker::InvalidProtocolText("1.1b").GetBuffer(), kInvalid.c_str());
}

TEST(HandshakeParsing, RequestedFileAndParameters) {
  // An empty result means the line is no request for a file: only GET with HTTP/1.0 or 1.1, a
  // space on both sides of the file and a line end is taken. In the last case the space before the
  // version is absent.
  const std::pair<const char*, const char*> cases[] = {
      {"GET /pipe HTTP/1.0\r\n\r\n", "/pipe"},
      {"GET /pipe HTTP/1.1\r\n\r\n", "/pipe"},
      {"GET / HTTP/1.0\r\n\r\n", "/"},
      {"GET /pipes HTTP/1.0\r\n", "/pipes"},
      {"POST /pipe HTTP/1.0\r\n", ""},
      {"GET /pipe HTTP/2.0\r\n", ""},
      {"GET /pipe HTTP/1.0", ""},  // no line end
      {"GET /HTTP/1.0\r\n", ""},   // 13 characters
  };
  for (auto [header, resource] : cases)
    EXPECT_STREQ(Handshaker::GetRequestedFile(header).GetBuffer(), resource) << header;

  // Parameters that are found replace the list, so "keep" is gone afterwards. Where no complete,
  // exactly spelled ZPRParameters line is found, the list stays as it was.
  AttributeList list("keep=\"1\"");
  Handshaker::GetParameters("X: y\r\nZPRParameters: version=\"1.0b\" u=\"a\"\r\n\r\n", list);
  EXPECT_STREQ(list.Get("version", "").GetBuffer(), "1.0b");
  EXPECT_EQ(list.Get("keep", "gone").Compare("gone"), 0);
  AttributeList untouched("keep=\"1\"");
  Handshaker::GetParameters("ZPRParameters: version=\"1.0b\"", untouched);  // no CR
  EXPECT_EQ(untouched.GetCount(), 1u);
  Handshaker::GetParameters("zprparameters: version=\"1.0b\"\r\n", untouched);  // case matters
  EXPECT_EQ(untouched.GetCount(), 1u);
}

TEST_F(HandshakeTest, ClientAgainstScriptedListeners) {
  struct Case {
    const char* what;
    std::string reply;
    int result;
    int lastError;
  };
  // The client returns -2 when no reply comes, -3 for the 405 and -4 for any other refusal here.
  // Only the 405 sets the last error, and the 0 expected right after it shows that a new attempt
  // clears the error.
  const Case cases[] = {
      {"accepted", kAccept, 0, 0},
      {"any reason after 200", "HTTP/1.0 200 Fine by me\r\n\r\n", 0, 0},
      {"wrong resource", kNotFound, -4, 0},
      {"wrong version", kInvalid, -3, kHandshakeVersionRefused},
      {"short reply", "HTTP/1.0 2\r\n\r\n", -4, 0},
      {"closed without reply", "", -2, 0},
  };
  for (const Case& c : cases) {
    std::string request;
    auto peer = RawPeer::Listen([&](int fd) {
      // The request is read whole before the reply goes out, since closing a TCP socket with
      // unread bytes can reset the connection and lose the reply.
      request = ReadUntil(fd, "\r\n\r\n");
      WriteAll(fd, c.reply);
    });
    auto pipe = Connect(peer->Port(), stop.GetHandle());
    ASSERT_TRUE(pipe) << c.what;
    AttributeList parameters;
    Handshaker handshaker(pipe.Get(), "1.1b");
    EXPECT_EQ(handshaker.HTTPRequest(parameters, stop), c.result) << c.what;
    EXPECT_EQ(GetLastHandshakeError(), c.lastError) << c.what;
    // The script writes `request` on the peer's thread, so the string may be read only after the
    // join.
    peer->Join();
    EXPECT_EQ(request, kRequest) << c.what;
    // The other accepted reply carries no ZPRParameters line, so there is no version to look for.
    if (c.reply == kAccept) {
      EXPECT_STREQ(parameters.Get("version", "").GetBuffer(), "1.1b");
    }
  }
}

TEST_F(HandshakeTest, ClientGivesUpOnASilentListener) {
  // Declared before the peer, so that it outlives the peer's thread, which waits on it until the
  // peer's destructor has joined.
  platform::Event done;
  auto peer = RawPeer::Listen([&](int fd) {
    ReadUntil(fd, "\r\n\r\n");
    done.Wait(kSilentMs);
  });
  auto pipe = Connect(peer->Port(), stop.GetHandle());
  ASSERT_TRUE(pipe);
  AttributeList parameters;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kSafetyMs, [&] { EXPECT_EQ(Handshaker(pipe.Get()).HTTPRequest(parameters, stop), -2); }))
      << "the handshake outlived its header deadline";
  EXPECT_EQ(pipe->GetSocket()->GetReceiveLimit(), kNoLimit);  // the socket's own limit is back
  // Releases the script; without this the peer's destructor would wait out the rest of kSilentMs.
  done.Set();
}

TEST_F(HandshakeTest, ListenerAgainstScriptedClients) {
  struct Case {
    const char* what;
    std::string request;
    int result;
    std::string reply;
  };
  const std::string params = "ZPRParameters: version=\"1.1b\"\r\n\r\n";
  // The listener returns -1 without a reply when the client goes away, -2 with the 404 when the
  // request is not for exactly /pipe, and -3 with the 405 when the version differs. A request that
  // names no version counts as one with another version.
  const Case cases[] = {
      {"accepted", kRequest, 0, kAccept},
      {"HTTP/1.1", "GET /pipe HTTP/1.1\r\n" + params, 0, kAccept},
      {"other version", "GET /pipe HTTP/1.0\r\nZPRParameters: version=\"1.0b\"\r\n\r\n", -3, kInvalid},
      {"no parameters", "GET /pipe HTTP/1.0\r\nUser-Agent: x\r\n\r\n", -3, kInvalid},
      {"longer resource", "GET /pipes HTTP/1.0\r\n" + params, -2, kNotFound},
      {"root", "GET / HTTP/1.0\r\n" + params, -2, kNotFound},
      {"other method", "POST /pipe HTTP/1.0\r\n" + params, -2, kNotFound},
      {"no empty line within 65535 bytes", std::string(70000, 'a'), -2, kNotFound},
      {"closed before a header", "GET /pipe", -1, ""},
  };
  // Reading 65535 bytes one at a time takes a while in instrumented builds; the client waits
  // for the reply as long as the listener may read (the reply or the close ends that wait).
  constexpr uint32_t kSlowHeaderMs = 20000;
  // Replaces the short timeout from SetUp, which the 70000-byte case could overrun while its
  // header is still being read.
  Handshaker::SetHeaderTimeout(kSlowHeaderMs);
  for (const Case& c : cases) {
    // Port 0 lets the system pick a free port, which GetLocalPort then tells the client.
    auto listener = CreateListener("127.0.0.1", 0, 60000, kNoLimit, 15000, true);
    ASSERT_NE(listener, nullptr);
    std::string reply;
    auto peer = RawPeer::Connect(listener->GetLocalPort(), [&](int fd) {
      WriteAll(fd, c.request);
      if (c.result != -1) reply = ReadToEnd(fd, kSlowHeaderMs);  // else close at once
    });
    {
      // The pipe lives in an inner block so that it closes before the join. The client reads until
      // the connection ends, and with the pipe still open the join would last the full
      // kSlowHeaderMs.
      auto pipe = SocketPipe::CreateInstance("listen", AcceptWithTimeout(*listener, stop.GetHandle()));
      ASSERT_TRUE(pipe) << c.what;
      AttributeList parameters;
      EXPECT_EQ(Handshaker(pipe.Get(), "1.1b").HTTPResponse(parameters, stop), c.result) << c.what;
    }  // the pipe closes its connection here
    peer->Join();
    EXPECT_EQ(reply, c.reply) << c.what;
  }
}

TEST_F(HandshakeTest, ListenerGivesUpOnASilentClient) {
  auto listener = CreateListener("127.0.0.1", 0, 60000, kNoLimit, 15000, true);
  ASSERT_NE(listener, nullptr);
  platform::Event done;
  // The client sends nothing but keeps the connection open well past the 150 ms header timeout.
  // The result is the same -1 as for a client that closes before its header is complete.
  auto peer = RawPeer::Connect(listener->GetLocalPort(), [&](int) { done.Wait(5000); });
  auto pipe = SocketPipe::CreateInstance("listen", AcceptWithTimeout(*listener, stop.GetHandle()));
  ASSERT_TRUE(pipe);
  AttributeList parameters;
  EXPECT_EQ(Handshaker(pipe.Get()).HTTPResponse(parameters, stop), -1);
  done.Set();
}

TEST_F(HandshakeTest, BrokersOfTwoVersionsInOneProcess) {
  auto listener = CreateListener("127.0.0.1", 0, 60000, kNoLimit, 15000, true);
  ASSERT_NE(listener, nullptr);
  const uint16_t port = listener->GetLocalPort();
  // 99 is no handshake result expected here, so a connection that was never accepted stands out in
  // the checks at the end.
  int listenerResults[2] = {99, 99};
  std::thread server([&] {
    // Serves two connections one after the other, so the results stand in the order in which the
    // clients below connect: the refused one first, then the accepted one.
    for (int& result : listenerResults) {
      auto pipe = SocketPipe::CreateInstance("listen", AcceptWithTimeout(*listener, stop.GetHandle()));
      if (!pipe) return;
      AttributeList parameters;
      result = Handshaker(pipe.Get(), "1.1b").HTTPResponse(parameters, stop);
    }
  });
  AttributeList parameters;
  {
    auto viewer = Connect(port, stop.GetHandle());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(Handshaker(viewer.Get(), "1.0b").HTTPRequest(parameters, stop), -3);
    EXPECT_EQ(GetLastHandshakeError(), kHandshakeVersionRefused);
  }
  {
    // Sets the version that a Handshaker built without one uses, so this client matches the
    // listener's 1.1b.
    SetBrokerVersion("1.1b");
    auto capturer = Connect(port, stop.GetHandle());
    ASSERT_TRUE(capturer);
    EXPECT_EQ(Handshaker(capturer.Get()).HTTPRequest(parameters, stop), 0);  // the program's version
    EXPECT_EQ(GetLastHandshakeError(), 0);                                   // reset by the new attempt
  }
  // The server thread fills listenerResults, so they are read only after it has ended.
  server.join();
  EXPECT_EQ(listenerResults[0], -3);
  EXPECT_EQ(listenerResults[1], 0);
}
