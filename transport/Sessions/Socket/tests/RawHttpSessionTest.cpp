// The stream server session against the fake stream server: the sealed login and session key,
// the verdict, packets both ways, and the texts of failed connects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "tests/fakes/FakeStreamServer.h"
#include "tests/fakes/SessionTestSupport.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"
#include "transport/Sessions/Socket/HttpUrl.h"
#include "transport/Sessions/Socket/RawHttpSession.h"

using namespace Transport;

namespace {

// Limit for waits on what the server has recorded; tests wait before they index into its clients
// or packets, because those lists may still be short when a session call returns.
constexpr uint32_t kWaitMs = 3000;

using Fakes::CountingUploaderLink;

// A player's connect packet: login, key block, bandwidth, channel.
CFramePacket* PlayerConnectPacket(const char* user, const char* password) {
  // The tests hand this raw pointer straight to a session's constructor and do not delete it
  // afterwards.
  auto* packet = new CFramePacket(kNetworkVersion);
  packet->AddItem(new CTextPairItem(user, password, nullptr, 0));
  // The key block goes in with kind 1 and no bytes. The viewer test finds 16 bytes of kind 1 at
  // the server, so the session fills the key while it connects.
  packet->AddItem(new CBufferItem(1, nullptr, 0, nullptr, 0));
  packet->AddItem(new CBandwidthItem(56000, 2));
  packet->AddItem(new CStreamsProtocolItem("news", "ref"));
  return packet;
}

}  // namespace

// The rows cover the edges of a port: 65535 is taken, while 0, 65536 and a port with a letter in
// it are refused. The scheme matches in either case, and a URL without a port gets 80.
TEST(HttpUrl, TakesHostAndPortOfHttpUrlsOnly) {
  struct {
    const char* url;
    bool ok;
    const char* host;
    uint32_t port;
  } cases[] = {
      {"http://streams.example/live", true, "streams.example", 80},
      {"HTTP://10.1.2.3:8080/a?b", true, "10.1.2.3", 8080},
      {"http://host:65535", true, "host", 65535},
      {"https://host/", false, "", 80},
      {"http:///path", false, "", 80},
      {"http://user:pw@host/", false, "", 80},
      {"http://host:0/", false, "host", 80},
      {"http://host:65536/", false, "host", 80},
      {"http://host:8o/", false, "host", 80},
  };
  for (auto c : cases) {
    std::string host;
    uint32_t port = 0;
    EXPECT_EQ(SplitHttpUrl(c.url, host, port), c.ok) << c.url;
    // Host and port are compared for accepted URLs only, so those columns say nothing about what a
    // refused URL leaves behind.
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.url;
      EXPECT_EQ(port, c.port) << c.url;
    }
  }
}

// How long a test waits for a packet; a packet paced to its time stamp would come kLaterMs after
// the one before, far later.
constexpr uint32_t kPacketWaitMs = 20000;
constexpr uint32_t kLaterMs = 3 * kPacketWaitMs;

TEST(RawHttpSession, ViewerLogsInSealedAndReceivesPackets) {
  Fakes::FakeStreamServer server;
  // The login and the packets are set up before the session is made, because its constructor
  // already connects and logs in.
  server.ExpectLogin("alice", "s3cret");
  server.QueueForViewers(Fakes::ServerFramePacket(kItemVideoFrame, 40, "\x01picture"));
  server.QueueForViewers(Fakes::ServerFramePacket(kItemAudioFrame, 40 + kLaterMs, "sound", false));
  platform::Event stop;
  CRawHttpSession viewer(nullptr, nullptr, 0, server.Url().c_str(), &stop,
                         PlayerConnectPacket("alice", "s3cret"));
  ASSERT_TRUE(viewer.IsConnected()) << viewer.GetError().GetText();
  EXPECT_STREQ(viewer.GetError().GetText(), "");

  ASSERT_TRUE(server.WaitForClients(1, kWaitMs));
  const Fakes::StreamClient client = server.Clients()[0];
  // The length 10 is given because the greeting holds zero bytes: built from the literal alone,
  // the string would end after "BV2V".
  EXPECT_EQ(client.hello, std::string("BV2V\0\0\0\x0a\0\x01", 10));
  // These are the items of PlayerConnectPacket in the order they were added: login 3, key block 8,
  // bandwidth 6, channel 0. Adding or moving an item there changes this list.
  EXPECT_EQ(client.itemTypes, (std::vector<int>{3, 8, 6, 0}));
  EXPECT_TRUE(client.loginUnsealed);
  EXPECT_EQ(client.user, "alice");
  EXPECT_EQ(client.password, "s3cret");
  EXPECT_EQ(client.plainLogin.find("s3cret"), std::string::npos);  // never in clear
  ASSERT_TRUE(client.keyUnsealed);
  EXPECT_EQ(client.keyKind, 1);
  ASSERT_EQ(client.sessionKey.size(), 16u);
  EXPECT_NE(client.sessionKey, std::vector<uint8_t>(16, 0));

  std::unique_ptr<CFramePacket> got;
  ASSERT_EQ(viewer.GetFrame(got, &stop), 0);
  ASSERT_EQ(got->GetCount(), 1);
  // The cast checks nothing; it holds because the first packet queued above carries a video frame.
  const auto* video = static_cast<const CMediaFrameItem*>(got->GetItem(0));
  EXPECT_EQ(Fakes::FrameBytes(video), "\x01picture");
  EXPECT_EQ(video->GetTime(), 40);
  EXPECT_TRUE(video->IsKeyFrame());
  // A live stream is not paced: the packet a minute later in stream time comes at once.
  int result = -100;
  // The result starts at -100, which is none of GetFrame's codes, so the check for 0 below passes
  // only if the read really came back. The last argument sets the stop event so that an overdue
  // read can end.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kPacketWaitMs, [&] { result = viewer.GetFrame(got, &stop); }, nullptr, [&] { stop.Set(); }))
      << "the packet was paced";
  ASSERT_EQ(result, 0);
  EXPECT_EQ(got->GetItem(0)->GetType(), kItemAudioFrame);
}

// Both sessions use the same login and the same server, so a difference between the keys can only
// come from the sessions themselves.
TEST(RawHttpSession, SessionsCarryKeysOfTheirOwn) {
  Fakes::FakeStreamServer server;
  platform::Event stop;
  CRawHttpSession first(nullptr, nullptr, 0, server.Url().c_str(), &stop, PlayerConnectPacket("a", "b"));
  CRawHttpSession second(nullptr, nullptr, 0, server.Url().c_str(), &stop, PlayerConnectPacket("a", "b"));
  ASSERT_TRUE(first.IsConnected());
  ASSERT_TRUE(second.IsConnected());
  // Both clients must be on record before index 1 is read.
  ASSERT_TRUE(server.WaitForClients(2, kWaitMs));
  EXPECT_NE(server.Clients()[0].sessionKey, server.Clients()[1].sessionKey);
}

// The name is right and only the password differs. The server's refusal must come through word for
// word as the session's error, and reading afterwards gives -2, the code for having no transport.
TEST(RawHttpSession, RefusedViewerKeepsTheServersText) {
  Fakes::FakeStreamServer server;
  server.ExpectLogin("alice", "s3cret");
  platform::Event stop;
  CRawHttpSession viewer(nullptr, nullptr, 0, server.Url().c_str(), &stop,
                         PlayerConnectPacket("alice", "guess"));
  EXPECT_FALSE(viewer.IsConnected());
  EXPECT_STREQ(viewer.GetError().GetText(), Fakes::FakeStreamServer::kRefusal);
  std::unique_ptr<CFramePacket> got;
  EXPECT_EQ(viewer.GetFrame(got, &stop), -2);
}

TEST(RawHttpSession, SenderStreamsBothWaysWithoutAVerdict) {
  Fakes::FakeStreamServer server;
  // One item of type 0x000f with a body length of 0: a count byte, two bytes of type and four of
  // length. The explicit 7 keeps the zero bytes in the string.
  server.QueueForSenders(std::string("\x01\x00\x0f\x00\x00\x00\x00", 7));  // start sending
  platform::Event stop;
  CountingUploaderLink uploader;
  auto* connect = new CFramePacket(kNetworkVersion);
  connect->AddItem(new CStreamsProtocolItem("news", ""));
  connect->AddItem(new CFlagItem(true));
  CRawHttpSession sender(&uploader, nullptr, 1, server.Url().c_str(), &stop, connect);
  ASSERT_TRUE(sender.IsConnected()) << sender.GetError().GetText();
  // The uploader link is called once for a connection that succeeds; the failure cases below
  // expect no call.
  EXPECT_EQ(uploader.calls, 1);

  CFramePacket packet(kNetworkVersion);
  auto* frame = new CVideoFrameItem(reinterpret_cast<const uint8_t*>("abc"), 3, 1, 4);
  frame->SetTime(0x0102);
  packet.AddItem(frame);
  // The same packet goes out twice, and the server must receive equal bytes both times, so sending
  // may not alter the packet.
  ASSERT_EQ(sender.SendFrame(&packet, &stop), 1);
  ASSERT_EQ(sender.SendFrame(&packet, &stop), 1);

  std::unique_ptr<CFramePacket> command;
  ASSERT_EQ(sender.GetFrame(command, &stop), 0);
  ASSERT_EQ(command->GetCount(), 1);
  EXPECT_EQ(command->GetItem(0)->GetType(), kItemStartSending);

  ASSERT_TRUE(server.WaitForPackets(0, 2, kWaitMs));
  const Fakes::StreamClient client = server.Clients()[0];
  // A sender greets with "BV2C" where a viewer sends "BV2V".
  EXPECT_EQ(client.hello.substr(0, 4), "BV2C");
  // No login or key items: the connect packet went out as it was.
  EXPECT_EQ(client.itemTypes, (std::vector<int>{0, 9}));
  // Count 1, type 4, body length 9, then the frame's 4 and 1, the time 0x0102 in four bytes and
  // the three picture bytes: 1 + 2 + 4 + 9 = 16. The literal is split before "abc" because a, b
  // and c are hex digits and would otherwise be read as part of the \x02 escape.
  const std::string expected(
      "\x01\x00\x04\x00\x00\x00\x09\x04\x01\x00\x00\x01\x02"
      "abc",
      16);
  EXPECT_EQ(client.packets[0], expected);
  EXPECT_EQ(client.packets[1], expected);
}

// The uploader sends on one thread while another reads the server's packets from the same
// session: neither may see the other's bytes.
TEST(RawHttpSession, SendingAndReadingAtOnceKeepTheirBytesApart) {
  constexpr int kPackets = 12;
  // Incoming packets are all 'B' and outgoing ones all 'A', so a byte that strays from one
  // direction into the other shows up in the comparison.
  const std::string incoming(100000, 'B');
  Fakes::FakeStreamServer server;
  for (int i = 0; i < kPackets; ++i)
    server.QueueForSenders(Fakes::ServerFramePacket(kItemVideoFrame, i + 1, incoming));
  platform::Event stop;
  auto* connect = new CFramePacket(kNetworkVersion);
  connect->AddItem(new CFlagItem(false));
  CRawHttpSession sender(nullptr, nullptr, 1, server.Url().c_str(), &stop, connect);
  ASSERT_TRUE(sender.IsConnected()) << sender.GetError().GetText();

  int intact = 0;
  std::thread reader([&] {
    for (int i = 0; i < kPackets; ++i) {
      std::unique_ptr<CFramePacket> got;
      // Stopping at the first bad read leaves the count of intact packets short, which fails the
      // test after the join.
      if (sender.GetFrame(got, &stop) != 0 || got->GetCount() != 1) return;
      const auto* frame = static_cast<const CMediaFrameItem*>(got->GetItem(0));
      intact += Fakes::FrameBytes(frame) == incoming;
    }
  });
  const std::string outgoing(100000, 'A');
  CFramePacket packet(kNetworkVersion);
  packet.AddItem(new CVideoFrameItem(reinterpret_cast<const uint8_t*>(outgoing.data()), 100000, 1, 0));
  int sent = 0;
  for (int i = 0; i < kPackets; ++i) sent += sender.SendFrame(&packet, &stop);
  // The reader adds to the plain int without a lock, so it may be read here only once the thread
  // has ended.
  reader.join();
  EXPECT_EQ(sent, kPackets);
  EXPECT_EQ(intact, kPackets);
  ASSERT_TRUE(server.WaitForPackets(0, kPackets, kWaitMs));
  const std::vector<std::string> received = server.Clients()[0].packets;
  // 13 bytes come before the picture: 1 of count, 2 of type, 4 of length, 2 of frame fields and 4
  // of time.
  for (const std::string& p : received) EXPECT_EQ(p.substr(13), outgoing);
}

TEST(RawHttpSession, ConnectFailuresSayWhere) {
  Fakes::FakeStreamServer refusing;
  // The text after RV-STATUS is what the last case expects to find behind "Can't connect. ".
  refusing.SetReplyHeader("HTTP/1.0 403 Forbidden\r\nRV-STATUS: Channel is closed\r\n\r\n");
  struct Case {
    const char* what;
    std::string url;
    const char* text;
  } cases[] = {
      {"no URL", "", "Connect. Internal error 2."},
      {"not http", "ftp://127.0.0.1/", "Connect. Can't parse server URL."},
      {"nobody listening", "http://127.0.0.1:1/", "Connect. Can't create socket."},
      {"handshake refused", refusing.Url(), "Can't connect. Channel is closed"},
  };
  // The cases fail at successive stages: no URL, a scheme that is not http, a port nobody listens
  // on, and a handshake the server turns down. Each gets a fresh stop event and uploader, so its
  // call count starts at zero.
  for (const Case& c : cases) {
    platform::Event stop;
    CountingUploaderLink uploader;
    CRawHttpSession session(&uploader, nullptr, 1, c.url.c_str(), &stop, PlayerConnectPacket("a", "b"));
    EXPECT_FALSE(session.IsConnected()) << c.what;
    EXPECT_STREQ(session.GetError().GetText(), c.text) << c.what;
    EXPECT_EQ(uploader.calls, 0) << c.what;
  }
}
