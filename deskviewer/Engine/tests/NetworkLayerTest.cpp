// The network layer's timing over a transport that delivers scripted frames: buffering until a
// frame lies max(buffer time, 100 ms) after the first, time stamps made non-decreasing, frames
// handed out by their due time on the play clock, a clock that starts from the newest frame
// (so a late, stale first frame leaves no delay behind it), sound split from pictures, and the
// framing of talk-back blocks.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "deskviewer/Engine/NetworkLayer.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ThreadAsleep.h"

namespace DeskViewer {
namespace {

// A transport whose frames the test feeds; its receive waits for the next one or the stop event.
class ScriptedLayer : public CNetworkLayer {
 public:
  using CNetworkLayer::Send;
  ScriptedLayer(int bufferTime, int audioEnabled, StopEventRef stop)
      : CNetworkLayer(bufferTime, 1, audioEnabled, nullptr, nullptr, stop), m_pStop(std::move(stop)) {}

  static std::shared_ptr<ScriptedLayer> Make(int bufferTime, int audioEnabled, StopEventRef stop) {
    auto layer = std::make_shared<ScriptedLayer>(bufferTime, audioEnabled, std::move(stop));
    EXPECT_TRUE(layer->Start());
    return layer;
  }

  void Feed(uint32_t stamp, std::vector<uint8_t> payload) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_frames.push_back({stamp, std::move(payload)});
    }
    m_fed.Set();
  }
  int Open() override { return 0; }
  void Close(int) override {}
  void SelectInput(int) override {}
  int InternalReceive(uint8_t* buffer, uint32_t& length, uint32_t& time) override {
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_frames.empty()) {
          const auto& [stamp, payload] = m_frames.front();
          std::copy(payload.begin(), payload.end(), buffer);
          length = static_cast<uint32_t>(payload.size());
          time = stamp;
          m_frames.pop_front();
          return 0;
        }
      }
      if (platform::WaitAny({m_pStop.get(), &m_fed}, platform::kInfinite) != 1) return -1;
    }
  }
  int Send(const uint8_t* block, uint32_t length) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sent.assign(block, block + length);
    return 0;
  }

  std::vector<uint8_t> Sent() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent;
  }

 private:
  StopEventRef m_pStop;
  platform::Event m_fed{platform::EventKind::Auto};
  std::mutex m_lock;
  std::deque<std::pair<uint32_t, std::vector<uint8_t>>> m_frames;
  std::vector<uint8_t> m_sent;
};

StopEventRef NewStop() { return std::make_shared<platform::Event>(platform::EventKind::Manual); }

std::vector<uint8_t> Picture(uint8_t tag) { return {0x80, tag, tag, tag}; }
std::vector<uint8_t> Sound(uint8_t tag) { return {0x20, 0, 0, 0, tag, tag}; }

// Frames reach the worker in order; wait until the last one fed is queued.
void WaitQueued(ScriptedLayer& layer, int64_t stamp) {
  const uint64_t end = platform::NowMs() + 3000;
  while (layer.GetPlayTimes().newestStamp < stamp && platform::NowMs() < end) platform::SleepMs(1);
}

TEST(NetworkLayerTest, PlayingBeginsOnceAFrameLiesTheBufferTimeOrAtLeast100msAfterTheFirst) {
  struct Case {
    int bufferTime;
    uint32_t lastBefore;  // the latest frame that still buffers
    uint32_t starting;    // the frame that completes buffering
  };
  for (const Case& c : {Case{0, 99, 100}, Case{50, 99, 100}, Case{300, 299, 300}}) {
    StopEventRef stop = NewStop();
    auto layer = ScriptedLayer::Make(c.bufferTime, 1, stop);
    for (uint32_t stamp : {0u, c.lastBefore}) {
      layer->Feed(5000 + stamp, Picture(1));
      WaitQueued(*layer, 5000 + stamp);
    }
    EXPECT_FALSE(layer->IsPlaying()) << c.bufferTime;
    layer->Feed(5000 + c.starting, Picture(2));
    WaitQueued(*layer, 5000 + c.starting);
    const uint64_t end = platform::NowMs() + 2000;
    while (!layer->IsPlaying() && platform::NowMs() < end) platform::SleepMs(1);
    EXPECT_TRUE(layer->IsPlaying()) << c.bufferTime;
    stop->Set();
    EXPECT_TRUE(layer->Finish(5000));
  }
}

TEST(NetworkLayerTest, StampsThatFallBackAreShiftedToGoOnFromTheLastOne) {
  Testing::Deadline deadline(10000);
  StopEventRef stop = NewStop();
  auto layer = ScriptedLayer::Make(0, 1, stop);
  for (uint32_t stamp : {100u, 200u, 50u, 60u}) layer->Feed(stamp, Picture(static_cast<uint8_t>(stamp)));
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  std::vector<int64_t> handedOut;
  for (int i = 0; i < 4; ++i) {
    uint32_t length = static_cast<uint32_t>(buffer.size());
    int key = 0;
    ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame);
    EXPECT_EQ(key, 1);
    handedOut.push_back(layer->GetPlayTimes().lastVideoStamp);
  }
  EXPECT_EQ(handedOut, (std::vector<int64_t>{100, 200, 250, 260}));
  stop->Set();
}

TEST(NetworkLayerTest, AStaleFirstFrameLeavesNoDelayBehindIt) {
  // A relay hands the first viewer the frame it held while nobody watched: a minute older than
  // the frames that follow. The newest frame must be due one buffer time after playing begins.
  StopEventRef stop = NewStop();
  auto layer = ScriptedLayer::Make(100, 1, stop);
  layer->Feed(1000, Picture(1));
  layer->Feed(61000, Picture(2));
  layer->Feed(61040, Picture(3));
  // Ends a receive that waits for the stale frame's clock (a minute), long after frames due one
  // buffer time from now have all come, however slowly the machine runs.
  Testing::Deadline deadline(20000);
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  for (int i = 0; i < 3; ++i) {
    uint32_t length = static_cast<uint32_t>(buffer.size());
    int key = 0;
    ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame)
        << "frame " << i;
    EXPECT_EQ(buffer[1], i + 1);
  }
  stop->Set();
}

TEST(NetworkLayerTest, SoundLosesItsHeaderAndIsDroppedWhileDisabledOrEmpty) {
  Testing::Deadline deadline(10000);
  StopEventRef stop = NewStop();
  auto layer = ScriptedLayer::Make(0, 0, stop);
  layer->Feed(0, Sound(9));  // dropped: sound is disabled
  layer->Feed(10, Picture(1));
  WaitQueued(*layer, 10);
  layer->SetAudioEnabled(1);
  layer->Feed(20, {0x20, 0, 0, 0});  // a header without sound
  layer->Feed(30, {});               // no payload at all
  layer->Feed(40, Sound(7));
  layer->Feed(500, Picture(2));  // completes buffering
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  uint32_t length = static_cast<uint32_t>(buffer.size());
  int key = 0;
  ASSERT_EQ(layer->Receive(kMediaSound, buffer.data(), length, key, deadline.Event()), kReceiveFrame);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), (std::vector<uint8_t>{7, 7}));
  EXPECT_EQ(layer->GetPlayTimes().lastSoundStamp, 40);
  length = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame);
  EXPECT_EQ(buffer[1], 1);
  EXPECT_EQ(layer->Receive(7, buffer.data(), length, key, nullptr), kReceiveBadKind);
  stop->Set();
}

TEST(NetworkLayerTest, StoppingEndsTheWaitForPlayingAndForTheDueTime) {
  Testing::Deadline deadline(10000);
  StopEventRef stop = NewStop();
  auto layer = ScriptedLayer::Make(0, 1, stop);
  std::vector<uint8_t> buffer(kLayerFrameBytes);
  uint32_t length = static_cast<uint32_t>(buffer.size());
  int key = 0;
  platform::Event callerStop(platform::EventKind::Manual);
  std::thread stopper =
      platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { callerStop.Set(); });
  EXPECT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, &callerStop), kReceiveStoppedBuffering);
  stopper.join();

  // Playing from the second frame; the third is due 10 s on.
  layer->Feed(0, Picture(1));
  layer->Feed(100, Picture(2));
  layer->Feed(10100, Picture(3));
  for (int i = 0; i < 2; ++i) {
    length = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, deadline.Event()), kReceiveFrame);
  }
  std::thread layerStopper =
      platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { stop->Set(); });
  length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(layer->Receive(kMediaVideo, buffer.data(), length, key, nullptr), kReceiveStoppedWhileDue);
  layerStopper.join();
  EXPECT_TRUE(layer->Finish(5000));
}

TEST(NetworkLayerTest, TalkBackBlocksGoOutBehindASoundHeaderUpToTheLimit) {
  StopEventRef stop = NewStop();
  auto layer = ScriptedLayer::Make(0, 1, stop);
  const std::vector<uint8_t> largest(kLayerFrameBytes - kSoundHeaderBytes, 3);
  ASSERT_EQ(layer->Send(kMediaSound, largest.data(), static_cast<uint32_t>(largest.size()), 1), 0);
  const std::vector<uint8_t> sent = layer->Sent();
  ASSERT_EQ(sent.size(), kLayerFrameBytes);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 4), (std::vector<uint8_t>{0xA0, 0, 0, 0}));
  EXPECT_EQ(sent.back(), 3);
  const std::vector<uint8_t> tooLong(largest.size() + 1);
  EXPECT_EQ(layer->Send(kMediaSound, tooLong.data(), static_cast<uint32_t>(tooLong.size()), 0), kSendTooLong);
  ASSERT_EQ(layer->Send(kMediaSound, largest.data(), 2, 0), 0);
  EXPECT_EQ(layer->Sent(), (std::vector<uint8_t>{0x20, 0, 0, 0, 3, 3}));
  stop->Set();
}

}  // namespace
}  // namespace DeskViewer
