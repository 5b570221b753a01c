// The handheld media session: which speech kind and capture block a format chooses, which sound
// chain Enable builds, and sound and pictures travelling through real datagram endpoints on
// loopback with the memory sound device.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "outside/mvqcore/testing/SpeechSignals.h"
#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveAudio.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "pocketlite/Media/testing/LoopbackPorts.h"
#include "pocketlite/Session/MediaSession.h"

using namespace PocketLite::Testing;

namespace PocketLite {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kWaitMs = 5000;

// The counters are atomic because the chain threads raise them while the test thread reads them.
// Each test declares its sink before its session, so the session is destroyed first and detaches
// from a sink that still exists.
class RecordingSink : public MediaEventSink {
 public:
  void OnFirstData() override { ++sound; }
  void OnBytesReceived(int bytes) override { received += bytes; }
  void OnPicture(int, const uint8_t*, int, int, int) override { ++pictures; }
  std::atomic<int> sound{0};
  std::atomic<int> received{0};
  std::atomic<int> pictures{0};
};

// The valid field has to be set, since Start turns away a receive format whose valid is 0.
MediaFormat Format(int32_t rate, int32_t version) {
  MediaFormat format;
  format.valid = 1;
  format.rate = rate;
  format.version = version;
  return format;
}

bool WaitFor(const std::function<bool()>& done, uint32_t ms = kWaitMs) {
  return platform::Testing::Eventually(done, ms);
}

class MediaSessionTest : public ::testing::Test {
 protected:
  // The device names must be in place before a session starts, because the capture source opens
  // its input as it is made.
  void SetUp() override {
    platform::SetWaveOutDeviceName("memory");
    platform::SetWaveInDeviceName("memory");
    platform::memory_wave::Clear();
    CUdpEndpoint::SetWaitForTesting(50);
  }
  void TearDown() override {
    CUdpEndpoint::SetWaitForTesting(0);
    platform::memory_wave::Clear();
  }
};

TEST(HandheldFormats, RateAndVersionChooseTheSpeechKindAndCaptureBlock) {
  // Only 2400 picks the high-rate kind. The last row shows that a rate of 0 falls to the low-rate
  // kind and its 8000-byte block, and that version 7 leads to the same mode as version 20.
  struct Case {
    int32_t rate, version;
    int subtype;
    uint32_t block;
  } cases[] = {
      {2400, 0, kSubtypeSpeechHigh, 6400},        {1200, 0, kSubtypeSpeechLow, 8000},
      {2400, 20, kSubtypeSpeechHighMode20, 6400}, {1200, 20, kSubtypeSpeechLowMode20, 8000},
      {0, 7, kSubtypeSpeechLowMode20, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << "/" << c.version);
    EXPECT_EQ(SpeechSubtypeOfFormat(Format(c.rate, c.version)), c.subtype);
    EXPECT_EQ(CaptureBlockOfFormat(Format(c.rate, c.version)), c.block);
  }
}

TEST_F(MediaSessionTest, StartRefusesAMissingOrInvalidReceiveFormat) {
  RecordingSink sink;
  CMediaSession session;
  const CUdpParams sound(kLoopback, FreeUdpPort());
  EXPECT_FALSE(session.Start(&sink, nullptr, nullptr, nullptr, &sound, nullptr));
  EXPECT_FALSE(session.HasGraph());
  MediaFormat invalid = Format(2400, 20);
  // Only this field differs from the format accepted below, so the refusal can have no other
  // cause.
  invalid.valid = 0;
  EXPECT_FALSE(session.Start(&sink, &invalid, nullptr, nullptr, &sound, nullptr));
  EXPECT_FALSE(session.HasGraph());
  const MediaFormat valid = Format(2400, 20);
  // The same session object is used after two refusals, which shows that a failed Start leaves it
  // ready for another.
  EXPECT_TRUE(session.Start(&sink, &valid, nullptr, nullptr, &sound, nullptr));
  EXPECT_TRUE(session.HasGraph());
  session.Stop();
  EXPECT_FALSE(session.HasGraph());
}

TEST_F(MediaSessionTest, EnableBuildsAtMostOneSoundChain) {
  RecordingSink sink;
  CMediaSession session;
  const MediaFormat receive = Format(2400, 20), send = Format(1200, 20);
  const CUdpParams in(kLoopback, FreeUdpPort()), out(kLoopback, FreeUdpPort());
  ASSERT_TRUE(session.Start(&sink, &receive, &send, nullptr, &in, &out));
  // Enable rebuilds chains inside the same graph, so this pointer stays good through the whole
  // table. Stop or another Start would end it.
  CHandheldGraph* graph = session.Graph();
  // Both given: only sound in, as the windows start with Audio In on.
  EXPECT_TRUE(graph->GetAudioInSource());
  EXPECT_FALSE(graph->GetCaptureSource());
  // Each row starts from the chain the row before it left, so the order matters: sound in is
  // swapped for capture, capture for sound in, and sound in for nothing. The first row asks for
  // both and must keep sound in.
  struct Case {
    bool in, out, inChain, outChain;
  } cases[] = {{true, true, true, false},
               {false, true, false, true},
               {true, false, true, false},
               {false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in << c.out);
    session.Enable(c.in, c.out);
    EXPECT_EQ(static_cast<bool>(graph->GetAudioInSource()), c.inChain);
    EXPECT_EQ(static_cast<bool>(graph->GetCaptureSource()), c.outChain);
  }
  // The chain the receive format chose: rate 2400, version 20 decodes subtype 8.
  session.Enable(false, true);
  ASSERT_TRUE(graph->GetCompressor());
}

TEST_F(MediaSessionTest, ReceivedSpeechIsDecodedAndPlayed) {
  RecordingSink sink;
  CMediaSession session;
  const uint16_t port = FreeUdpPort();
  const MediaFormat receive = Format(2400, 20);
  const CUdpParams in(kLoopback, port);
  ASSERT_TRUE(session.Start(&sink, &receive, nullptr, nullptr, &in, nullptr));
  session.Run();
  // A datagram sent to a port that nobody has bound yet is lost, so the sender waits for the
  // receive thread's socket.
  ASSERT_TRUE(WaitUdpPortBound(port, kWaitMs));

  Mvq::Testing::SyntheticVoice voice(220);
  std::vector<uint8_t> coded(64000);
  CUdpParams peer(kLoopback, port);
  CUdpEndpoint sender(&peer, nullptr, nullptr, true);
  for (int block = 0; block < 3; ++block) {
    const std::vector<uint8_t> pcm = voice.Next(3200);
    // A new encoder for every block matches the way the sound-out chain codes. Its arguments must
    // agree with the receive format: true goes with rate 2400, and 20 is the version.
    CSpeechEncoder encoder(true, 20);
    // The length goes in as the room in the buffer and comes back as the coded size, so it is set
    // again for each block.
    int length = static_cast<int>(coded.size());
    encoder.Compress(pcm.data(), static_cast<int>(pcm.size()), coded.data(), &length);
    ASSERT_GT(length, 0);
    ASSERT_EQ(sender.Send(coded.data(), length, 1), kUdpReceived);
  }
  // The device plays whole 1000-byte buffers: the last 200 bytes wait for more sound.
  ASSERT_TRUE(platform::memory_wave::WaitPlayed(3 * 6400 - 200, kWaitMs))
      << platform::memory_wave::PlayedBytes();
  // Three blocks decode to 19200 bytes, which fill 19 buffers of 1000, so 19000 bytes are taken
  // here.
  const std::vector<uint8_t> played = platform::memory_wave::TakePlayed();
  // The pitch is measured on bytes 6400 to 12800, the second block, which leaves out the start of
  // the sound and the unfinished end.
  EXPECT_NEAR(Mvq::Testing::EstimatePitchHz(played.data() + 6400, 6400), 220.0, 15.0);
  // Silence would give 0 here, so this catches a chain that plays the right number of empty bytes.
  EXPECT_GT(Mvq::Testing::RmsOf(played.data(), played.size()), 300.0);
  EXPECT_GT(sink.sound.load(), 0);
  EXPECT_GT(sink.received.load(), 0);
  session.Stop();
}

// At rate 1200 the microphone's blocks are 8000 bytes (500 ms), each coded afresh by the
// low-rate library and sent marked.
TEST_F(MediaSessionTest, TalkBackAtTheLowRateSendsWholeCapturedBlocks) {
  RecordingSink sink;
  CMediaSession session;
  // Port 0 lets the system choose a free port, and LocalPort then tells the session where to send.
  // The receiver is bound before the session starts, so the first block cannot be missed.
  CUdpParams listen(kLoopback, 0);
  CUdpEndpoint receiver(&listen, nullptr, nullptr, false);
  ASSERT_TRUE(receiver.HasSocket());
  const MediaFormat receive = Format(1200, 20), send = Format(1200, 20);
  const CUdpParams out(kLoopback, receiver.LocalPort());
  // Neither video nor sound in: the sound-out chain is still built, so talk-back can start.
  ASSERT_TRUE(session.Start(&sink, &receive, &send, nullptr, nullptr, &out));
  ASSERT_TRUE(session.Graph()->GetCaptureSource());
  session.Run();
  Mvq::Testing::SyntheticVoice voice(110);
  const std::vector<uint8_t> pcm = voice.Next(8000);
  platform::memory_wave::FeedRecording(pcm.data(), pcm.size());

  std::vector<uint8_t> block(kUdpBufferBytes);
  int length = 0, key = 0;
  ASSERT_TRUE(WaitFor([&] {
    // Receive writes to the length, so every try has to offer the full buffer size again.
    length = static_cast<int>(block.size());
    return receiver.Receive(block.data(), &length, &key) == kUdpReceived;
  }));
  EXPECT_EQ(key, 1);
  std::vector<uint8_t> decoded(64000);
  int decodedLength = static_cast<int>(decoded.size());
  CSpeechDecoder decoder(false, 20);
  decoder.Decompress(block.data(), length, decoded.data(), &decodedLength);
  // One datagram must give back one whole capture block: 8000 bytes, or 500 ms.
  EXPECT_EQ(decodedLength, 8000);
  // The first 1600 bytes (100 ms) are skipped while the decoder settles, and the 6400 measured
  // after them reach exactly to the end of the block.
  EXPECT_NEAR(Mvq::Testing::EstimatePitchHz(decoded.data() + 1600, 6400), 110.0, 10.0);
  session.Stop();
}

TEST(HandheldVideoDecoder, AnotherExtraValueMakesANewDecoder) {
  CHandheldVideoDecoderFilter filter(std::make_shared<DeskViewer::ObserverLink>(nullptr, 0));
  std::vector<uint8_t> bytes(200, 0x11);
  DeskViewer::CVideoSample sample;
  sample.majorType = DeskViewer::kMajorVideo;
  sample.subtype = kSubtypeDiffVideo;
  sample.width = 160;
  sample.height = 120;
  sample.data = bytes.data();
  sample.length = static_cast<int>(bytes.size());
  // The first picture makes a decoder, and a repeated value keeps it. Going from 1 to 0 makes the
  // second, and going back to 1 makes a third, because the earlier decoder is not kept.
  const int modes[] = {1, 1, 0, 0, 1};
  const int made[] = {1, 1, 2, 2, 3};
  for (size_t i = 0; i < std::size(modes); ++i) {
    sample.extra = modes[i];
    filter.Process(&sample);
    EXPECT_EQ(filter.DecodersMade(), made[i]) << i;
  }
  // Samples of another kind never reach the codec.
  sample.subtype = 10;
  // The last mode was 1, so a 0 that reached the codec would raise the count to 4. With 1 here the
  // check would prove nothing.
  sample.extra = 0;
  filter.Process(&sample);
  EXPECT_EQ(filter.DecodersMade(), 3);
}

}  // namespace
}  // namespace PocketLite
