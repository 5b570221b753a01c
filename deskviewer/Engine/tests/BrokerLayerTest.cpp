// The broker layer against the project's relay server in this process: a relay of the other
// broker version refuses it and the user is told so; a relay speaking the viewer's version gives
// it the channel's frames as events, which reach the queues with their time stamps. The event
// hand-over itself holds one frame at a time and drops an event the worker does not take.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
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

using ZPRRelay::Testing::MediaClient;
using ZPRRelay::Testing::Parameters;
using ZPRRelay::Testing::RelayClient;
using ZPRRelay::Testing::TestRelay;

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
    ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(relay.MediaPort(), "news", 20000));

    Testing::RecordingObserver observer;
    StopEventRef stop = NewStop();
    // The broker is addressed at the parameters' port itself.
    CViewerConnectionParams params("127.0.0.1", "ann", "", "news", relay.BrokerPort(), 213, 0, 0, 0, 100, 0);
    std::shared_ptr<CNetworkLayer> layer =
        CZPRNetworkLayer::Create(100, 1, 1, &params, std::make_shared<ObserverLink>(&observer, 1), stop);
    ASSERT_TRUE(layer);
    // Frames fired before the layer's viewer object has subscribed reach nobody, so the camera
    // keeps sending: pictures numbered by their stamps, and every third frame sound.
    std::atomic<bool> sending{true};
    std::thread sender([&] {
      for (uint32_t i = 0; sending && i < 256; ++i) {
        const uint32_t stamp = 5000 + 40 * i;
        const std::vector<uint8_t> payload =
            i % 3 == 2 ? Testing::SoundPayload({4, 4, static_cast<uint8_t>(i)})
                       : std::vector<uint8_t>{0x80, static_cast<uint8_t>(i)};
        if (!camera.SendFrame(Testing::WireFrame(stamp, payload).substr(4), 20000)) return;
        platform::SleepMs(20);
      }
    });
    struct StopSending {
      std::atomic<bool>& sending;
      std::thread& sender;
      ~StopSending() {
        sending = false;
        sender.join();
      }
    } stopSending{sending, sender};
    std::vector<uint8_t> buffer(kLayerFrameBytes);
    Testing::Deadline deadline(20000);
    for (int i = 0; i < 2; ++i) {
      uint32_t length = kLayerFrameBytes;
      int key = 0;
      ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame)
          << i;
      // The stamp went to the queue, the rest is the picture.
      ASSERT_EQ(length, 2u);
      EXPECT_EQ(buffer[0], 0x80);
      EXPECT_EQ(layer->GetPlayTimes().lastVideoStamp, 5000 + 40 * buffer[1]);
    }
    uint32_t length = kLayerFrameBytes;
    int key = 0;
    ASSERT_EQ(layer->Receive(kMediaSound, buffer.data(), length, key, deadline.Event()), kReceiveFrame);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(layer->GetPlayTimes().lastSoundStamp, 5000 + 40 * buffer[2]);
    EXPECT_TRUE(messages.Messages().empty());
    stop->Set();
    EXPECT_TRUE(layer->Finish(5000));
  }
  ZPRKernel::SetBrokerVersion(ZPRKernel::kDefaultBrokerVersion);
}

TEST(BrokerLayerTest, EventsReachTheWorkerOneFrameAtATime) {
  Testing::RecordingObserver observer;
  StopEventRef stop = NewStop();
  CViewerConnectionParams params("127.0.0.1", "ann", "", "news", 1, 213, 0, 0, 0, 100, 0);
  // Not started: the test takes the worker's part.
  auto layer = std::make_shared<CZPRNetworkLayer>(100, 1, 1, &params,
                                                  std::make_shared<ObserverLink>(&observer, 1), stop);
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
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length),
            (std::vector<uint8_t>{0x80, 5, 6}));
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
