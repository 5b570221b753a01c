// The fake webcam as the handheld client meets it: monitoring "cam" through the messaging server
// leads to the webcam, whose handshake ends in numbered pictures arriving by UDP at the watcher's
// video port; refused channel choices end the link and send nothing.
#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <set>
#include <vector>

#include "codecs/Video/Wrappers/DiffVideoDecoder.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ProcessCounts.h"
#include "pocketlite/Media/UdpEndpoint.h"
#include "tests/fakes/http/testing/RawHttpClient.h"
#include "tests/fakes/linkinbox/LinkInbox.h"
#include "tests/fakes/linkinbox/LinkListener.h"
#include "tests/fakes/msgserver/FakeMsgServer.h"
#include "tests/fakes/msgserver/SignalClient.h"
#include "tests/fakes/webcam/FakeWebcam.h"
#include "transport/MediaStreams/testing/SyntheticSource.h"

using namespace Transport::Testing;

using namespace Fakes;
using namespace PocketLite;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kWatcherId = 7;

CSignalMessage Hello() {
  CSignalMessage m(kMsgHello);
  m.SetNumber(HelloField::Version, 2).SetNumber(HelloField::UserId, kWatcherId);
  return m;
}

CSignalMessage Channel(uint32_t channel, uint32_t address, uint32_t ports) {
  CSignalMessage m(kMsgChannel);
  m.SetNumber(ChannelField::Channel, channel)
      .SetNumber(ChannelField::Address, address)
      .SetNumber(ChannelField::Ports, ports);
  return m;
}

// Receives and decodes pictures until `count` distinct numbers were read or time runs out.
std::set<int> WatchPictures(CUdpEndpoint& endpoint, int mode, size_t count, uint32_t ms) {
  Codecs::CDiffVideoDecoder decoder(kWebcamWidth, kWebcamHeight, mode, 0);
  std::vector<uint8_t> block(kUdpBufferBytes), picture(size_t{kWebcamWidth} * kWebcamHeight * 4);
  std::set<int> numbers;
  const uint64_t end = platform::NowMs() + ms;
  while (numbers.size() < count && platform::NowMs() < end) {
    int length = kUdpBufferBytes, key = 0;
    if (endpoint.Receive(block.data(), &length, &key) != kUdpReceived) continue;
    if (!decoder.Decode(block.data(), picture.data(), length, 0, static_cast<uint8_t>(key))) continue;
    const int number = Transport::Testing::SyntheticPictureSource::ReadNumber(picture.data(), kWebcamWidth,
                                                                     kWebcamHeight, kWebcamWidth * 3, false);
    if (number >= 0) numbers.insert(number);
  }
  return numbers;
}

TEST(FakeWebcam, MonitoringCamThroughTheServerStreamsDecodablePictures) {
  FakeMsgServer server(DefaultLinkKey());
  ASSERT_TRUE(server.Running());
  ASSERT_TRUE(server.Webcam().Running());
  FakeMsgUser alice;
  alice.id = 1;
  alice.email = "alice@example.com";
  alice.password = "pw";
  server.AddUser(alice);
  SignalClient client;
  ASSERT_TRUE(client.Connect(server.Port()));
  ASSERT_EQ(client.Login("alice@example.com", "pw"), 1u);
  client.Send(Request(1, kCamUserId, kLoopback, 0, kRequestMonitor));
  auto answer = client.Expect(kMsgRequest);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Number(RequestField::Kind), kRequestMonitorAnswer);
  EXPECT_EQ(answer->Number(RequestField::Address), kLoopback);
  ASSERT_EQ(answer->Number(RequestField::Port), server.Webcam().Port());

  SignalClient watcher;
  ASSERT_TRUE(watcher.Connect(static_cast<uint16_t>(answer->Number(RequestField::Port))));
  watcher.Send(Hello());
  auto description = watcher.Expect(kMsgStreamInfo2);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->Number(StreamField::Flags), 0x0Cu);
  EXPECT_EQ(description->Number(StreamField::Size), kWebcamWidth | uint32_t{kWebcamHeight} << 16);

  const CUdpParams video(kLoopback, 0);
  CUdpEndpoint endpoint(&video, nullptr, nullptr, false);
  ASSERT_TRUE(endpoint.HasSocket());
  watcher.Send(Channel(8, kLoopback, endpoint.LocalPort() | 1977u << 16));
  ASSERT_NE(watcher.Expect(kMsgRing), nullptr);
  EXPECT_EQ(server.Webcam().PicturesSent(), 0u);  // nothing before the watcher has started
  watcher.Send(CSignalMessage(kMsgAccept));

  const std::set<int> numbers = WatchPictures(endpoint, 1, 3, 5000);
  EXPECT_GE(numbers.size(), 3u);
  EXPECT_EQ(server.Webcam().StreamsRunning(), 1);

  // A close from the watcher ends the stream.
  CSignalMessage close(kMsgClose);
  close.SetText(CloseField::Reason, "bye");
  watcher.Send(close);
  for (int i = 0; i < 500 && server.Webcam().StreamsRunning() != 0; ++i) platform::SleepMs(10);
  // The count drops only once the stream's sending thread has been joined: nothing more is sent.
  EXPECT_EQ(server.Webcam().StreamsRunning(), 0);
}

TEST(FakeWebcam, FirstVersionDescriptionAndWaveletChannel) {
  FakeWebcamOptions options;
  options.secondVersion = false;
  options.channelFlags = 0x03;
  options.framesPerSecond = 25;
  FakeWebcam webcam(DefaultLinkKey(), 0, "127.0.0.1", options);
  SignalClient watcher;
  ASSERT_TRUE(watcher.Connect(webcam.Port()));
  watcher.Send(Hello());
  auto description = watcher.Expect(kMsgStreamInfo);
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->Number(StreamField::Flags), 0x03u);

  const CUdpParams video(kLoopback, 0);
  CUdpEndpoint endpoint(&video, nullptr, nullptr, false);
  watcher.Send(Channel(2, kLoopback, endpoint.LocalPort()));
  ASSERT_NE(watcher.Expect(kMsgRing), nullptr);
  watcher.Send(CSignalMessage(kMsgAccept));
  EXPECT_GE(WatchPictures(endpoint, 0, 3, 5000).size(), 3u);
}

TEST(FakeWebcam, RefusedChannelChoicesEndTheLinkWithoutPictures) {
  FakeWebcam webcam(DefaultLinkKey());
  const CUdpParams video(kLoopback, 0);
  CUdpEndpoint endpoint(&video, nullptr, nullptr, false);
  struct Case {
    const char* name;
    CSignalMessage channel;
  } cases[] = {
      {"a channel not offered", Channel(2, kLoopback, endpoint.LocalPort())},
      {"another address than the link's", Channel(8, 0x7F000002, endpoint.LocalPort())},
      {"no video port", Channel(4, kLoopback, 1977u << 16)},
  };
  for (const Case& c : cases) {
    SignalClient watcher;
    ASSERT_TRUE(watcher.Connect(webcam.Port()));
    watcher.Send(Hello());
    ASSERT_NE(watcher.Expect(kMsgStreamInfo2), nullptr) << c.name;
    watcher.Send(c.channel);
    auto close = watcher.Expect(kMsgClose);
    ASSERT_NE(close, nullptr) << c.name;
    EXPECT_FALSE(close->Text(CloseField::Reason).empty()) << c.name;
    EXPECT_NE(watcher.Expect(kMsgClosed), nullptr) << c.name;
    watcher.Send(CSignalMessage(kMsgAccept));
  }
  platform::SleepMs(200);
  EXPECT_EQ(webcam.PicturesSent(), 0u);
}

}  // namespace

namespace {

// Watchers speak first: a connection that has said nothing holds no thread, however many one
// address opens, and one that starts its hello and stops becomes one of the few links an
// address may hold. A watcher from another address is answered all the same.
TEST(FakeWebcam, OneAddressCannotKeepAWatcherFromAnotherOut) {
  using platform::Testing::CountThreads;
  using platform::Testing::SettledCount;
  constexpr size_t kCrowd = 100;
  FakeWebcam cam(DefaultLinkKey());
  ASSERT_NE(cam.Port(), 0);
  const std::string helloStart = AllButItsLastByte(DefaultLinkKey(), Hello());
  const int threadsBefore = SettledCount(&CountThreads);
  std::vector<int> crowd;
  for (size_t i = 0; i < 2 * kCrowd; ++i) {
    const bool starts = i >= kCrowd;
    const int fd = Testing::Connect(cam.Port(), starts ? 3 : 2);
    ASSERT_GE(fd, 0);
    if (starts) {
      ASSERT_TRUE(Testing::SendText(fd, helloStart));
    }
    crowd.push_back(fd);
  }
  EXPECT_LE(SettledCount(&CountThreads) - threadsBefore, 3 * static_cast<int>(kLinksPerAddress));
  SignalClient watcher;
  ASSERT_TRUE(watcher.Connect(cam.Port()));
  watcher.Send(Hello());
  EXPECT_NE(watcher.Expect(kMsgStreamInfo2), nullptr);
  const size_t ended = Testing::CloseCountingEnded(crowd);
  // The silent ones wait while the room has places; of those that started, a few links stay.
  EXPECT_LE(2 * kCrowd - ended, std::min(kCrowd, kWaitingTotal) + kLinksPerAddress) << "connections of the crowd held";
}

// The webcam's listener, whose owner names no link it would let go: with every place taken, a
// newcomer takes the place of a link whose peer started its first message and stopped (the
// oldest of the address holding most), so that addresses that each hold a few such links cannot
// keep a watcher from elsewhere out; links whose peers have said their hello keep their places.
TEST(LinkListener, AFullListenerGivesWayOnlyFromLinksThatHaveSaidNothingWhole) {
  LinkListenerLimits limits;
  limits.links = 4;
  limits.linksPerAddress = 2;
  const struct {
    const char* what;
    bool holdersSpoke;  // the holders sent their whole hello; else all of it but its last byte
  } cases[] = {{"holders that started a hello and stopped", false}, {"holders that said their hello", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LinkInbox inbox;
    LinkListener listener(DefaultLinkKey(), inbox.Poster(), nullptr, limits);
    ASSERT_TRUE(listener.Listen(0, "127.0.0.1"));
    const std::string hello = FirstMessageBytes(DefaultLinkKey(), Hello());
    // Waits for a message of `type` from any link, passing over others.
    const auto arrives = [&inbox](uint32_t type, uint32_t ms) {
      const uint64_t end = platform::NowMs() + ms;
      for (uint64_t now = platform::NowMs(); now < end; now = platform::NowMs()) {
        const std::unique_ptr<CSignalMessage> message = inbox.Next(static_cast<uint32_t>(end - now));
        if (!message) return false;
        if (message->Type() == type) return true;
      }
      return false;
    };
    std::vector<int> holders;
    for (size_t i = 0; i < limits.links; ++i) {
      // Two addresses, 127.0.0.2 and 127.0.0.3, each at its cap.
      const int fd = Testing::Connect(listener.Port(), static_cast<uint8_t>(2 + i / limits.linksPerAddress));
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(Testing::SendText(fd, c.holdersSpoke ? hello : hello.substr(0, hello.size() - 1)));
      holders.push_back(fd);
      // One link at a time, so that the oldest is known.
      ASSERT_TRUE(arrives(kMsgAccepted, kClientWaitMs)) << "holder " << i;
      if (c.holdersSpoke) {
        ASSERT_TRUE(arrives(kMsgHello, kClientWaitMs)) << "holder " << i;
      }
      platform::SleepMs(2);
    }
    const int newcomer = Testing::Connect(listener.Port());
    ASSERT_GE(newcomer, 0);
    ASSERT_TRUE(Testing::SendText(newcomer, hello));
    const bool served = arrives(kMsgHello, c.holdersSpoke ? 500 : kClientWaitMs);
    EXPECT_EQ(served, !c.holdersSpoke) << "the newcomer's hello reached the owner";
    // The holder that gave way sees its link's end; the others keep theirs.
    const auto ended = [](int fd, uint32_t ms) {
      pollfd ready{fd, POLLIN, 0};
      char byte = 0;
      return ::poll(&ready, 1, static_cast<int>(ms)) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    };
    EXPECT_EQ(ended(holders[0], c.holdersSpoke ? 100 : kClientWaitMs), !c.holdersSpoke) << "the oldest holder";
    for (size_t i = 1; i < holders.size(); ++i) EXPECT_FALSE(ended(holders[i], 0)) << "holder " << i;
    ::close(newcomer);
    for (int fd : holders) ::close(fd);
  }
}

}  // namespace
