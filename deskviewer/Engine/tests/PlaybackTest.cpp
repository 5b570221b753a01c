// The player controller with its graph and TCP layer against a media port in this process:
// pictures drawn in order and the tone played, each connection's signals carrying its own
// generation, and nothing of a stopped connection reaching the observer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deskviewer/Engine/PlayerController.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "platform/audio/MemoryWave.h"
#include "platform/core/Clock.h"
#include "platform/sync/Event.h"
#include "relay/Server/tests/RelayTestSupport.h"
#include "tests/fakes/FakeRelay.h"

namespace DeskViewer {
namespace {

using Testing::RecordingObserver;

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetWaveOutDeviceName("memory");
    platform::SetWaveInDeviceName("none");
    platform::memory_wave::Clear();
  }

  // Starts the controller on 127.0.0.1:port with pictures and sound over TCP.
  int Start(CPlayerController& controller, uint16_t port, int bufferTime = 100) {
    const MediaFormat format = SiteStreamFormat(), talkBack = TalkBackFormat();
    const CViewerConnectionParams video("127.0.0.1", "ann", "", "news", port, 213, 0, 0, 0, bufferTime, 0);
    const CViewerConnectionParams sound("127.0.0.1", "ann", "", "news", port, 213, 0, 0, 1, bufferTime, 0);
    const int started = controller.Start(&m_observer, &format, &talkBack, &video, &sound, &sound, 1, 0);
    controller.Run();
    return started;
  }

  RecordingObserver m_observer;
};

TEST_F(PlaybackTest, PicturesAreDrawnInOrderAndTheToneIsPlayed) {
  Fakes::FakeRelay relay;
  CPlayerController controller;
  ASSERT_EQ(Start(controller, relay.Port()), 1);
  ASSERT_TRUE(relay.WaitForViewers(1, 5000));
  // One second of the channel: 25 pictures and four sound frames, sent as a burst; the layer
  // plays them by their stamps.
  const auto pictures = Testing::WaveletFrames(160, 120, 25, true);
  const auto sound = Testing::LoadOggTestFrames();
  ASSERT_GE(sound.size(), 8u);
  std::string burst;
  for (int i = 0; i < 25; ++i) {
    burst += Testing::WireFrame(70000 + 40 * i, pictures[i].bytes);
    if (i % 6 == 0)
      burst += Testing::WireFrame(70000 + 40 * i, Testing::SoundPayload(sound[i / 6].frame));
  }
  relay.SendToViewers(burst);
  ASSERT_TRUE(m_observer.WaitForPictures(25, 10000));
  const auto drawn = m_observer.Pictures();
  for (size_t i = 0; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].number, static_cast<int>(i % 16)) << i;
  // The sound of frames 1 to 4 (the first only primes the decoder): 1.4 s minus what the player
  // still buffers.
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(8000, 5000));
  EXPECT_GT(Testing::ToneShare(platform::memory_wave::TakePlayed(), 440.0), 0.5);
  EXPECT_GT(m_observer.BytesCounted(), 25 * 1000);
  controller.Stop();
}

TEST_F(PlaybackTest, SignalsCarryTheirConnectionsGenerationAndEndWithItsStop) {
  CPlayerController controller;
  // A connection that cannot open reports it with its generation.
  const ZPRRelay::Testing::ClosedPort refusing;
  ASSERT_EQ(Start(controller, refusing.Port()), 1);
  const uint32_t refused = controller.GetGeneration();
  ASSERT_TRUE(m_observer.WaitForSignal(5000));
  EXPECT_EQ(m_observer.CannotConnectResults().size(), 1u);

  // A newer connection that breaks reports its own generation; the old one is no longer current.
  {
    Fakes::FakeRelay relay;
    ASSERT_EQ(Start(controller, relay.Port()), 1);
    ASSERT_TRUE(relay.WaitForViewers(1, 5000));
  }
  const uint32_t broken = controller.GetGeneration();
  EXPECT_NE(broken, refused);
  const uint64_t end = platform::NowMs() + 5000;
  while (m_observer.DisconnectedGenerations().empty() && platform::NowMs() < end) platform::SleepMs(10);
  EXPECT_EQ(m_observer.DisconnectedGenerations(), std::vector<uint32_t>{broken});
  EXPECT_TRUE(controller.IsCurrent(broken));
  EXPECT_FALSE(controller.IsCurrent(refused));

  // Stopped while it waits for its first frame (its request has reached a relay that answers
  // nothing): the read the stop ends reaches nobody.
  auto silent = ZPRKernel::CreateListener("127.0.0.1", 0, 1000, 1000, 1000, true);
  ASSERT_TRUE(silent);
  ASSERT_EQ(Start(controller, silent->GetLocalPort()), 1);
  platform::Event never;
  std::unique_ptr<ZPRKernel::TcpSocket> connection = silent->AcceptTcp(&never, 5000);
  ASSERT_TRUE(connection);
  std::string request;
  for (char c; request.find("\r\n\r\n") == std::string::npos && connection->ReceiveSome(&c, 1, &never) == 1;)
    request += c;
  EXPECT_NE(request.find("\r\n\r\n"), std::string::npos) << request;
  controller.Stop();
  EXPECT_EQ(m_observer.CannotConnectResults().size(), 1u);
  EXPECT_EQ(m_observer.DisconnectedGenerations().size(), 1u);
}

}  // namespace
}  // namespace DeskViewer
