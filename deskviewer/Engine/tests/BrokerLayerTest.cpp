// The broker layer against the project's relay server in this process: a relay of the other
// broker version refuses it and the user is told so; a relay speaking the viewer's version gives
// it the channel's frames as events, which reach the queues with their time stamps. The event
// hand-over itself holds one frame at a time and drops an event the worker does not take.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "deskviewer/Engine/Messages.h"
#include "deskviewer/Engine/ZprNetworkLayer.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "kernel/net/Handshaker.h"
#include "platform/core/Clock.h"
#include "relay/Server/tests/MediaClient.h"
#include "relay/Server/tests/RelayTestSupport.h"

namespace DeskViewer {
namespace {

using ZPRRelay::testing_support::MediaClient;
using ZPRRelay::testing_support::Parameters;
using ZPRRelay::testing_support::RelayClient;
using ZPRRelay::testing_support::TestRelay;

class MessageLog {
 public:
  MessageLog() {
    SetMessageHandler([this](const std::string& title, const std::string& text) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_messages.push_back(title + ": " + text);
    });
  }
  ~MessageLog() { SetMessageHandler(nullptr); }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_messages;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_messages;
};

StopEventRef NewStop() { return std::make_shared<platform::Event>(platform::EventKind::Manual); }

std::vector<uint8_t> Payload(const std::string& body) { return std::vector<uint8_t>(body.begin() + 4, body.end()); }

TEST(BrokerLayerTest, ARelayOfAnotherBrokerVersionRefusesTheViewer) {
  MessageLog messages;
  TestRelay relay;
  ASSERT_TRUE(relay.Running());
  testing_support::RecordingObserver observer;
  StopEventRef stop = NewStop();
  CViewerConnectionParams params("127.0.0.1", "ann", "", "news", relay.BrokerPort(), 213, 0, 0, 0, 100, 0);
  auto layer = std::make_shared<CZPRNetworkLayer>(100, 1, 1, &params, std::make_shared<ObserverLink>(&observer, 1), stop);
  EXPECT_EQ(layer->Open(), kBrokerOpenFailed);
  EXPECT_EQ(ZPRKernel::GetLastHandshakeError(), ZPRKernel::kHandshakeVersionRefused);
  EXPECT_EQ(messages.Messages(), std::vector<std::string>{std::string("ZPR: ") + kInvalidVersionText});
  layer->Close(kBrokerOpenFailed);
}

TEST(BrokerLayerTest, ARelayOfTheViewersVersionDeliversTheChannelsFramesWithTheirStamps) {
  // The relay and its clients in this process speak the viewer's version.
  ZPRKernel::SetBrokerVersion(kViewerBrokerVersion);
  {
    MessageLog messages;
    TestRelay relay;
    ASSERT_TRUE(relay.Running());
    RelayClient owner(relay.BrokerAddress());
    ASSERT_FALSE(owner.CreateChannel("news", "adm").empty());
    MediaClient camera(relay.MediaPort());
    camera.Request("/startc", Parameters("cam", "adm", "news"));
    // The channel refuses viewers until the capturer's session has bound, and the layer does not
    // retry: wait until a raw viewer is served.
    ASSERT_TRUE(ZPRRelay::testing_support::ServedViewer(relay.MediaPort(), "news", 10000));

    testing_support::RecordingObserver observer;
    StopEventRef stop = NewStop();
    // The broker is addressed at the parameters' port itself.
    CViewerConnectionParams params("127.0.0.1", "ann", "", "news", relay.BrokerPort(), 213, 0, 0, 0, 100, 0);
    std::shared_ptr<CNetworkLayer> layer =
        CZPRNetworkLayer::Create(100, 1, 1, &params, std::make_shared<ObserverLink>(&observer, 1), stop);
    ASSERT_TRUE(layer);
    // Frames fired before the layer's viewer object is bound reach nobody.
    auto* sink = dynamic_cast<CZPRNetworkLayer*>(layer.get());
    const uint64_t end = platform::NowMs() + 5000;
    while (!sink->IsConnected() && platform::NowMs() < end) platform::SleepMs(5);
    ASSERT_TRUE(sink->IsConnected());
    const std::vector<std::string> bodies = {
        testing_support::WireFrame(5000, {0x80, 1}).substr(4), testing_support::WireFrame(5120, {0x80, 2}).substr(4),
        testing_support::WireFrame(5300, testing_support::SoundPayload({4, 4, 4})).substr(4)};
    for (const std::string& body : bodies) ASSERT_TRUE(camera.SendFrame(body, 5000));
    std::vector<uint8_t> buffer(kLayerFrameBytes);
    testing_support::Deadline deadline(10000);
    for (int i = 0; i < 2; ++i) {
      uint32_t length = kLayerFrameBytes;
      int key = 0;
      ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame) << i;
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), Payload(bodies[i]));
      EXPECT_EQ(layer->GetPlayTimes().lastVideoStamp, i == 0 ? 5000 : 5120);
    }
    uint32_t length = kLayerFrameBytes;
    int key = 0;
    ASSERT_EQ(layer->Receive(kMediaSound, buffer.data(), length, key, deadline.Event()), kReceiveFrame);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), (std::vector<uint8_t>{4, 4, 4}));
    EXPECT_TRUE(messages.Messages().empty());
    stop->Set();
    EXPECT_TRUE(layer->Finish(5000));
  }
  ZPRKernel::SetBrokerVersion(ZPRKernel::kDefaultBrokerVersion);
}

TEST(BrokerLayerTest, EventsReachTheWorkerOneFrameAtATime) {
  testing_support::RecordingObserver observer;
  StopEventRef stop = NewStop();
  CViewerConnectionParams params("127.0.0.1", "ann", "", "news", 1, 213, 0, 0, 0, 100, 0);
  // Not started: the test takes the worker's part.
  auto layer = std::make_shared<CZPRNetworkLayer>(100, 1, 1, &params, std::make_shared<ObserverLink>(&observer, 1), stop);
  layer->OnConnected();
  ZPRKernel::Buffer body;
  body.AppendInt(1234);
  body.Append(3, "\x80\x05\x06");
  ZPRKernel::AsyncMessage first(0, body), second(0, body), unknown(7);
  EXPECT_EQ(layer->OnEvent(unknown), -1);
  EXPECT_EQ(layer->OnEvent(first), kNewFrameTaken);
  // Nobody takes the first frame: the second event gives up after its wait and is dropped.
  EXPECT_EQ(layer->OnEvent(second), kNewFrameDropped);

  std::vector<uint8_t> buffer(16);
  uint32_t length = static_cast<uint32_t>(buffer.size()), time = 0;
  ASSERT_EQ(layer->InternalReceive(buffer.data(), length, time), kBrokerReadDone);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), (std::vector<uint8_t>{0x80, 5, 6}));
  EXPECT_EQ(time, 1234u);
  // Taken: the next event is kept again, and a frame longer than the worker's buffer is refused.
  EXPECT_EQ(layer->OnEvent(second), kNewFrameTaken);
  length = 2;
  EXPECT_EQ(layer->InternalReceive(buffer.data(), length, time), kBrokerReadTooLong);
  // A disconnect wakes the worker, whose next read fails.
  ZPRKernel::AsyncMessage gone(255);
  layer->OnEvent(gone);
  EXPECT_EQ(layer->InternalReceive(buffer.data(), length, time), kBrokerReadNotConnected);
  stop->Set();
  EXPECT_EQ(layer->InternalReceive(buffer.data(), length, time), kBrokerReadStopped);
}

}  // namespace
}  // namespace DeskViewer
