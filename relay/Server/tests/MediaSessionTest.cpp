// The media server on the wire: a raw client on loopback talks to a media server whose sessions
// reach in-process channels, so the request forms, the capture and view protocols and the
// behaviour against hostile clients are seen exactly as a capturer or viewer sees them.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "kernel/base/Thread.h"
#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "relay/Server/MediaRequest.h"
#include "relay/Server/MediaServer.h"
#include "relay/Server/tests/FakeChannels.h"
#include "relay/Server/tests/MediaClient.h"

namespace ZPRRelay {
namespace {

using Testing::FakeChannels;
using Testing::MediaClient;
using Testing::Parameters;
using Testing::ServedViewer;

std::string Pattern(size_t size, int seed) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return body;
}

// How long a test waits for what the server does at once (a wake, a refusal), and for a short
// deadline of its own to pass.
constexpr uint32_t kSafetyMs = 20000;
// A deadline or idle wait of the server that cannot run out while a test waits: what the server
// does within kSafetyMs, it did without waiting for that.
constexpr uint32_t kNeverMs = 60000;

// Polls `condition` for up to `ms`.
template <class Condition>
bool Eventually(Condition condition, uint32_t ms = 3000) {
  return platform::Testing::Eventually(condition, ms);
}

TEST(MediaRequest, FirstLineNamesTheResource) {
  struct Case {
    const char* header;
    const char* resource;
  };
  const Case cases[] = {
      {"GET /startc HTTP/1.0\r\n\r\n", "/startc"},
      {"GET /startv HTTP/1.1\r\nUser-Agent: x\r\n\r\n", "/startv"},
      {"GET / HTTP/1.0\r\n\r\n", "/"},        // 14 characters: examined
      {"GET /HTTP/1.0\r\n\r\n", ""},          // 13 characters: wrong header
      {"POST /startc HTTP/1.0\r\n\r\n", ""},  // wrong method
      {"GET /startc HTTP/2.0\r\n\r\n", ""},   // wrong protocol
      {"GET /startc HTTP/1.0\n\n", ""},       // no CR LF at all
  };
  ZPRKernel::LogScope log("test");
  for (const Case& c : cases) EXPECT_EQ(GetRequestedFile(c.header, log), c.resource) << c.header;
}

TEST(MediaRequest, ParametersComeFromTheirHeaderLineOnly) {
  ZPRKernel::AttributeList parameters;
  ParseParameters("GET /startc HTTP/1.0\r\nZPRParameters: u=\"ann\" p=\"pw\" ch=\"news\" \r\n\r\n",
                  parameters);
  EXPECT_EQ(parameters.Get("u", "?"), "ann");
  EXPECT_EQ(parameters.Get("p", "?"), "pw");
  EXPECT_EQ(parameters.Get("ch", "?"), "news");
  ParseParameters("GET /startc HTTP/1.0\r\nZPRParameters: u=\"ann\" ", parameters);  // no CR after it
  EXPECT_EQ(parameters.GetCount(), 0u);
}

// The header ends only with a LF after CR that follows an earlier CR LF, with nothing between
// them but CRs and bare LFs; what follows it stays unread for the frame loop.
TEST(MediaRequest, HeaderEndsAtItsEmptyLineAndLeavesTheRestUnread) {
  struct Case {
    std::string sent;
    int result;
    size_t headerLength;  // bytes taken into the header
    bool close = false;   // the client closes after sending
  };
  const std::string line = "GET /startc HTTP/1.0\r\n";
  const Case cases[] = {
      {line + "\r\nNEXT", kHeaderEnded, line.size() + 2},
      {line + "\n\r\nNEXT", kHeaderEnded, line.size() + 3},    // CR LF LF CR LF
      {line + "\r\r\nNEXT", kHeaderEnded, line.size() + 3},    // CR LF CR CR LF
      {line + "A: b\n\n", kHeaderLate, line.size() + 6},       // bare line feeds: not yet
      {line + "A: b\r\nC\r\n", kHeaderLate, line.size() + 9},  // no empty line
      {"GET /startc HTTP/1.0\n\n\r\n", kHeaderLate, 24},       // no CR LF before the CR LF
      {line + "A: b", kHeaderCut, line.size() + 4, true},      // what came before the close
  };
  ZPRKernel::ManualEvent stop(false);
  for (const Case& c : cases) {
    int other = -1;
    auto pipe =
        ZPRKernel::SocketPipe::CreateInstance("test", ZPRKernel::Testing::SocketOverPair(other));
    ASSERT_TRUE(pipe);
    ZPRKernel::Testing::WriteAll(other, c.sent);
    if (c.close) ::shutdown(other, SHUT_WR);
    ZPRKernel::String header;
    EXPECT_EQ(ReadRequestHeader(*pipe, stop, 200, header), c.result) << c.sent;
    EXPECT_EQ(header.GetLength(), c.headerLength) << c.sent;
    EXPECT_EQ(std::string(header.GetBuffer()), c.sent.substr(0, c.headerLength));
    if (c.result == kHeaderEnded) {
      ZPRKernel::Buffer rest;
      ASSERT_EQ(pipe->Read(rest, 4, stop), 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.GetBytes()), 4), "NEXT");
    }
    ::close(other);
  }
}

// The waiting room finds a head's end in whatever pieces its bytes arrive: split anywhere, or a
// byte at a time, the end is found at the same byte, and the state carried between the pieces
// holds a line's end across them (the test skips from one line feed to the next, so what lies
// between two line feeds must still be weighed: only carriage returns keep a line's end).
TEST(MediaRequest, HeadEndIsFoundAtTheSameByteWhereverItsPiecesSplit) {
  struct Case {
    std::string bytes;
    size_t end;  // bytes up to and with the end, 0 for none
  };
  const std::string line = "GET /startv HTTP/1.0\r\n";
  const std::string longLine = std::string(65000, 'x');
  const Case cases[] = {
      {line + "\r\nNEXT", line.size() + 2},
      {line + "\n\r\nNEXT", line.size() + 3},          // CR LF LF CR LF
      {line + "\r\r\r\nNEXT", line.size() + 4},       // CR LF CR CR CR LF
      {line + "\rA\r\n", 0},                           // a byte between: a line of its own
      {line + "A: b\n\n", 0},                           // bare line feeds
      {line + "A: b\r\nC\r\n", 0},                     // no empty line
      {"GET /startv HTTP/1.0\n\n\r\n", 0},             // no CR LF before the CR LF
      {std::string("\r\n\0\r\n", 5), 0},              // a NUL is a byte of a line
      {"\r\n\r\n\r\n\r\n", 4},
      {longLine, 0},                                   // an endless head, as a hostile peer sends
      {longLine + "\r\n\r\nNEXT", longLine.size() + 4},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    // One piece, then every split into two pieces (every 97th for the long ones).
    const size_t step = c.bytes.size() > 1000 ? 97 : 1;
    for (size_t split = 0; split <= c.bytes.size(); split += step) {
      uint32_t state = 0;
      size_t end = RequestHeadEnd(state, bytes, split);
      if (end == 0) {
        const size_t rest = RequestHeadEnd(state, bytes + split, c.bytes.size() - split);
        end = rest == 0 ? 0 : split + rest;
      }
      EXPECT_EQ(end, c.end) << "split at " << split << " of " << c.bytes.substr(0, 40);
    }
    if (c.bytes.size() > 1000) continue;
    uint32_t state = 0;
    size_t end = 0;
    for (size_t i = 0; i < c.bytes.size() && end == 0; ++i)
      if (RequestHeadEnd(state, bytes + i, 1) != 0) end = i + 1;
    EXPECT_EQ(end, c.end) << "a byte at a time: " << c.bytes.substr(0, 40);
  }
}

// The header comes off the connection in blocks, not a byte per read: what arrived with it is
// taken off the connection too (nothing is left waiting there), yet every later read of the
// session, whole or partial, and the check for waiting input, still get those bytes first and
// in order.
TEST(MediaRequest, HeaderIsTakenInBlocksAndWhatCameWithItGoesToTheNextReads) {
  const std::string request = "GET /startc HTTP/1.0\r\nUser-Agent: t\r\nZPRParameters: " +
                              std::string(3000, 'x') + "\r\n\r\n";
  const std::string after = std::string("\0\0\0\x05", 4) + "FRAME" + "tail";
  int other = -1;
  auto pipe = ZPRKernel::SocketPipe::CreateInstance("test", ZPRKernel::Testing::SocketOverPair(other));
  ASSERT_TRUE(pipe);
  ZPRKernel::Testing::WriteAll(other, request + after);
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::String header;
  ASSERT_EQ(ReadRequestHeader(*pipe, stop, 2000, header), kHeaderEnded);
  EXPECT_EQ(std::string(header.GetBuffer()), request);
  int unread = -1;  // what the other end has sent that nobody has taken off the connection
  ASSERT_EQ(::ioctl(other, SIOCOUTQ, &unread), 0);
  EXPECT_EQ(unread, 0);
  ZPRKernel::TcpSocket* socket = pipe->GetSocket();
  EXPECT_EQ(socket->Select(1), 1);
  uint32_t length = 0;
  ASSERT_EQ(pipe->ReadInt(length, stop), 0);
  EXPECT_EQ(length, 5u);
  ZPRKernel::Buffer frame;
  ASSERT_EQ(pipe->Read(frame, length, stop), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.GetBytes()), 5), "FRAME");
  char tail[8] = {};
  EXPECT_EQ(socket->ReceiveSome(tail, sizeof tail, stop.GetHandle()), 4);
  EXPECT_EQ(std::string(tail, 4), "tail");
  EXPECT_EQ(socket->Select(1), 0);  // all taken; nothing more came
  ZPRKernel::Testing::WriteAll(other, "more");
  EXPECT_EQ(socket->ReceiveSome(tail, sizeof tail, stop.GetHandle()), 4);
  EXPECT_EQ(std::string(tail, 4), "more");
  ::close(other);
}

// A header that never ends is taken up to the cap, 65,535 bytes, and no further.
TEST(MediaRequest, EndlessHeaderStopsAtTheCap) {
  int other = -1;
  auto pipe =
      ZPRKernel::SocketPipe::CreateInstance("test", ZPRKernel::Testing::SocketOverPair(other));
  ASSERT_TRUE(pipe);
  std::thread writer(
      [&] { ZPRKernel::Testing::WriteAll(other, std::string(kMaxRequestHeaderBytes, 'A') + "Z"); });
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::String header;
  EXPECT_EQ(ReadRequestHeader(*pipe, stop, 10000, header), kHeaderCut);
  writer.join();
  EXPECT_EQ(header.GetLength(), kMaxRequestHeaderBytes);
  EXPECT_EQ(std::string(header.GetBuffer()), std::string(kMaxRequestHeaderBytes, 'A'));
  uint8_t next = 0;
  ASSERT_EQ(pipe->ReadByte(next, stop), 0);
  EXPECT_EQ(next, 'Z');
  ::close(other);
}

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(MediaTimings{500, 1500, 100}); }
  void TearDown() override { Stop(); }

  void Start(MediaTimings timings) {
    channels_ = std::make_shared<FakeChannels>();
    channels_->AddChannel("news");
    server_ = new MediaServer("protocol=\"tcp\" address=\"127.0.0.1:0\" ", "127.0.0.1:1",
                              channels_->Factory(), timings);
    server_->AddRef();
    ASSERT_GE(server_->Start(), 0);
    port_ = server_->GetListenPort();
  }
  void Stop() {
    if (server_ == nullptr) return;
    EXPECT_EQ(server_->Close(), 0);
    server_->Release();
    server_ = nullptr;
  }

  std::unique_ptr<MediaClient> Viewer(const std::string& channel = "news") {
    auto client = std::make_unique<MediaClient>(port_);
    client->Request("/startv", Parameters("v", "", channel));
    return client;
  }
  std::unique_ptr<MediaClient> Capturer(const std::string& channel = "news") {
    auto client = std::make_unique<MediaClient>(port_);
    client->Request("/startc", Parameters("c", "admin", channel));
    return client;
  }

  std::shared_ptr<FakeChannels> channels_;
  MediaServer* server_ = nullptr;
  uint16_t port_ = 0;
};

TEST_F(MediaServerTest, RefusedRequestsCloseWithoutAByteAndNeverReachTheChannels) {
  const std::string refused[] = {
      "GET /startc1 HTTP/1.0\r\n\r\n", "GET /starttcp HTTP/1.0\r\n\r\n", "GET /stop HTTP/1.0\r\n\r\n",
      "GET /input HTTP/1.1\r\n\r\n", "PUT /startc HTTP/1.0\r\n\r\n", "GET /startc HTTP/2.0\r\n\r\n",
      "GET /HTTP/1.0\r\n\r\n",
      // A good first line, but bare line feeds never end the header: it runs out of time
      // instead of starting a capture.
      "GET /startc HTTP/1.0\r\nUser-Agent: x\n\n",
      "",                       // an idle connection: deadline
      std::string(70000, 'A'),  // past the header cap
  };
  for (const std::string& request : refused) {
    MediaClient client(port_);
    ASSERT_TRUE(client.Connected());
    client.Send(request);
    EXPECT_TRUE(client.ClosedWithoutBytes(3000)) << request.substr(0, 40);
  }
  EXPECT_EQ(channels_->ConnectorsMade(), 0);
}

TEST_F(MediaServerTest, CapturerIsAcknowledgedBeforeItsLengthIsChecked) {
  // A viewer, so that the capturer is read at once.
  auto viewer = Viewer();
  ASSERT_TRUE(Eventually([&] { return channels_->Viewers("news") == 1; }));
  for (uint32_t length : {64001u, 0xFFFFFFFFu, 3u, 0u}) {
    auto capturer = Capturer();
    capturer->SendInt(length);
    uint32_t ack = 0;
    ASSERT_TRUE(capturer->ReadInt(ack)) << length;
    EXPECT_EQ(ack, 0x213u);
    EXPECT_TRUE(capturer->ClosedWithoutBytes()) << length;
  }
  // The longest frame passes whole.
  auto capturer = Capturer();
  const std::string longest = Pattern(64000, 3);
  ASSERT_TRUE(capturer->SendFrame(longest));
  EXPECT_EQ(viewer->ReadFrame(), longest);
}

TEST_F(MediaServerTest, FramesReachEveryViewerByteForByte) {
  auto first = Viewer();
  auto second = Viewer();
  ASSERT_TRUE(Eventually([&] { return channels_->Viewers("news") == 2; }));
  // A request whose header ends in CR LF LF CR LF, followed at once by the first length.
  MediaClient capturer(port_);
  const std::string body0 = Pattern(4, 1);
  capturer.Send("GET /startc HTTP/1.0\r\nZPRParameters: " + Parameters("c", "a", "news") + "\r\n\n\r\n");
  ASSERT_TRUE(capturer.SendFrame(body0));
  const std::string bodies[] = {Pattern(1000, 2), Pattern(64000, 5)};
  for (const std::string& body : bodies) ASSERT_TRUE(capturer.SendFrame(body));
  for (MediaClient* viewer : {first.get(), second.get()}) {
    EXPECT_EQ(viewer->ReadFrame(), body0);
    for (const std::string& body : bodies) EXPECT_EQ(viewer->ReadFrame(), body);
  }
}

TEST_F(MediaServerTest, IdleViewerGetsAKeepAliveEveryInterval) {
  // Every other time of the relay outlasts the test: the keep-alives that come within its bound
  // come at their own interval.
  Stop();
  Start(MediaTimings{kNeverMs, kNeverMs, 100});
  // Read before the viewer comes: its first interval starts as the relay takes it in.
  const uint64_t start = platform::NowMs();
  auto viewer = Viewer();
  for (int i = 0; i < 3; ++i) {
    uint32_t length = 1;
    ASSERT_TRUE(viewer->ReadInt(length, kSafetyMs)) << "keep-alive " << i;
    EXPECT_EQ(length, 0u);
  }
  EXPECT_GE(platform::NowMs() - start, 250u);  // three intervals of 100 ms
}

TEST_F(MediaServerTest, UnwatchedCapturerIsThrottledUntilAViewerComes) {
  auto capturer = Capturer();
  ASSERT_TRUE(Eventually([&] { return channels_->Capturers("news") == 1; }));
  // Nobody watches: the length waits out the idle wait (1500 ms here) before it is read.
  const uint64_t start = platform::NowMs();
  ASSERT_TRUE(capturer->SendFrame(Pattern(8, 1)));
  EXPECT_GE(platform::NowMs() - start, 1000u);
  // Its body reaches the channel before the viewer comes, so the viewer's first frame is the next.
  ASSERT_TRUE(Eventually([&] { return channels_->FramesPassed("news") == 1; }));

  // The first viewer wakes the waiting session before its idle wait ends: on a relay whose idle
  // wait outlasts the test, the acknowledgement comes only if the viewer woke the session.
  capturer.reset();
  Stop();
  Start(MediaTimings{500, kNeverMs, 100});
  capturer = Capturer();
  ASSERT_TRUE(Eventually([&] { return channels_->Capturers("news") == 1; }));
  capturer->SendInt(8);
  auto viewer = Viewer();
  uint32_t ack = 0;
  ASSERT_TRUE(capturer->ReadInt(ack, kSafetyMs)) << "the viewer did not wake the waiting session";
  capturer->Send(Pattern(8, 2));
  EXPECT_EQ(viewer->ReadFrame(), Pattern(8, 2));

  // When the last viewer leaves, the throttle is back from the frame after the one the session
  // is already waiting for.
  viewer.reset();
  ASSERT_TRUE(Eventually([&] { return channels_->Viewers("news") == 0; }));
  ASSERT_TRUE(capturer->SendFrame(Pattern(8, 3)));
  capturer->SendInt(8);
  EXPECT_FALSE(capturer->ReadInt(ack, 700));
}

TEST_F(MediaServerTest, ViewerTalkBackIsDroppedAndFramesStillFlow) {
  auto viewer = Viewer();
  ASSERT_TRUE(Eventually([&] { return channels_->Viewers("news") == 1; }));
  viewer->Send(std::string(256 * 1024, 't'));
  auto capturer = Capturer();
  ASSERT_TRUE(capturer->SendFrame("abcdefgh"));
  EXPECT_EQ(viewer->ReadFrame(), "abcdefgh");
  // A viewer that closes is unbound.
  viewer.reset();
  EXPECT_TRUE(Eventually([&] { return channels_->Viewers("news") == 0; }));
}

TEST_F(MediaServerTest, UnknownChannelEndsTheSession) {
  auto viewer = Viewer("nowhere");
  EXPECT_TRUE(viewer->ClosedWithoutBytes());
  auto capturer = Capturer("nowhere");
  EXPECT_TRUE(capturer->ClosedWithoutBytes());
}

// Two connections still sending their requests (one silent, one with half a head), and two
// viewers served beside them.
struct WaitingAndServed {
  explicit WaitingAndServed(uint16_t port) : silent(port), half(port) {
    half.Send("GET /startv HTTP/1.0\r\n");
    first = ServedViewer(port, "news", kSafetyMs);
    second = ServedViewer(port, "news", kSafetyMs);
  }
  bool Served() const { return first && second; }

  MediaClient silent, half;
  std::unique_ptr<MediaClient> first, second;
};

TEST(MediaServerSlots, ConnectionsBeyondTheSlotsAreRefusedEarlyAndOthersServedLater) {
  // The media server takes one slot; two viewers take two each (a session's thread and its
  // proxy's), which leaves none; no reserve is kept here.
  ZPRKernel::InitThreads(1 + 2 * kSessionSlots);
  auto channels = std::make_shared<FakeChannels>();
  channels->AddChannel("news");
  const auto makeServer = [&](uint32_t headerDeadlineMs) {
    auto* made = new MediaServer("protocol=\"tcp\" address=\"127.0.0.1:0\" ", "127.0.0.1:1", channels->Factory(),
                                 MediaTimings{headerDeadlineMs, 1500, 100, 0});
    made->AddRef();
    return made;
  };
  // With a header deadline that cannot pass meanwhile: connections still sending their requests
  // hold no slot while they wait (the viewers are served although the waiting ones stay), and
  // the newcomer beyond the slots is refused without waiting for that deadline.
  {
    MediaServer* patient = makeServer(kNeverMs);
    ASSERT_GE(patient->Start(), 0);
    {
      const WaitingAndServed crowd(patient->GetListenPort());
      ASSERT_TRUE(crowd.Served()) << "the waiting connections held slots";
      ASSERT_TRUE(Eventually([&] { return patient->GetSessionCount() == 2; }));
      MediaClient refused(patient->GetListenPort());
      refused.Request("/startv", Parameters("v", "", "news"));
      EXPECT_TRUE(refused.ClosedWithoutBytes(kSafetyMs)) << "the newcomer waited for the header deadline";
    }
    EXPECT_EQ(patient->Close(), 0);
    patient->Release();
  }
  auto* server = makeServer(1500);
  ASSERT_GE(server->Start(), 0);
  {
    WaitingAndServed crowd(server->GetListenPort());
    ASSERT_TRUE(crowd.Served());
    ASSERT_TRUE(Eventually([&] { return server->GetSessionCount() == 2; }));
    // The waiting ones run out of time and are closed, never having been sessions.
    EXPECT_TRUE(crowd.silent.ClosedWithoutBytes(kSafetyMs));
    EXPECT_TRUE(crowd.half.ClosedWithoutBytes(kSafetyMs));
  }
  // The viewers left and freed their slots: a viewer is served again.
  ASSERT_TRUE(Eventually([&] { return server->GetSessionCount() == 0; }));
  MediaClient viewer(server->GetListenPort());
  viewer.Request("/startv", Parameters("v", "", "news"));
  uint32_t length = 1;
  EXPECT_TRUE(viewer.ReadInt(length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(server->Close(), 0);
  server->Release();
  ZPRKernel::Thread::FreeThreads();
}

}  // namespace
}  // namespace ZPRRelay
