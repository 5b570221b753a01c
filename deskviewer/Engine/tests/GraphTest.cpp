// The media graph and its filters: a graph without a format has no chains; re-plumbing the sound
// chains leaves the video chain running; the sound decoder changes its codec with the subtype and
// passes on only decoded sound; the talk-back chain records but has nothing to send; the video
// decoder draws black before the first key frame and follows a new picture size; and the player
// controller refuses an invalid format and takes every call in any state.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "deskviewer/Engine/MediaGraph.h"
#include "deskviewer/Engine/PlayerController.h"
#include "deskviewer/Engine/tests/EngineTestSupport.h"
#include "deskviewer/Engine/tests/TestPictures.h"
#include "platform/audio/MemoryWave.h"
#include "platform/core/Clock.h"

namespace DeskViewer {
namespace {

using Testing::RecordingObserver;

// The end of a chain under test: keeps a copy of every sample it is lent.
class CapturingFilter : public CMediaFilter {
 public:
  CapturingFilter() : CMediaFilter(nullptr) {}
  int Process(CMediaSample* sample) override {
    samples.push_back({sample->majorType, sample->subtype, sample->flag,
                       std::vector<uint8_t>(sample->data, sample->data + sample->length)});
    return 0;
  }
  struct Kept {
    int majorType, subtype, flag;
    std::vector<uint8_t> bytes;
  };
  std::vector<Kept> samples;
};

CViewerConnectionParams NoNetwork(int sound) {
  // Connection type 0: no network layer, so the receive sources get nothing.
  return CViewerConnectionParams("127.0.0.1", "ann", "pw", "news", 1, 213, 0, 1, sound, 100, 0);
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetWaveOutDeviceName("memory");
    platform::SetWaveInDeviceName("memory");
    platform::memory_wave::Clear();
  }
  RecordingObserver m_observer;
  ObserverRef m_link = std::make_shared<ObserverLink>(&m_observer, 1);
};

TEST_F(GraphTest, AGraphWithoutAFormatHasNoChainsAndTakesEveryCall) {
  const CViewerConnectionParams video = NoNetwork(0), sound = NoNetwork(1);
  const MediaFormat talkBack = TalkBackFormat();
  CMediaGraph graph(&video, &sound, &sound, 1, 1, nullptr, &talkBack, m_link);
  graph.Build();
  graph.Run();
  graph.Pause();
  graph.Enable(1, 1);
  graph.Stop();
  EXPECT_FALSE(graph.GetVideoSource());
  EXPECT_FALSE(graph.GetAudioInSource());
  EXPECT_FALSE(graph.GetCaptureSource());
}

TEST_F(GraphTest, ReplumbingTheSoundChainsLeavesTheVideoChainRunning) {
  const CViewerConnectionParams video = NoNetwork(0), sound = NoNetwork(1);
  const MediaFormat format = SiteStreamFormat(), talkBack = TalkBackFormat();
  CMediaGraph graph(&video, &sound, &sound, 1, 0, &format, &talkBack, m_link);
  graph.Build();
  ASSERT_TRUE(graph.GetVideoSource());
  ASSERT_TRUE(graph.GetAudioInSource());
  EXPECT_FALSE(graph.GetCaptureSource());
  graph.Run();
  const auto videoSource = graph.GetVideoSource();
  graph.Enable(0, 0);
  EXPECT_FALSE(graph.GetAudioInSource());
  EXPECT_FALSE(graph.GetAudioOutput());
  EXPECT_EQ(graph.GetVideoSource(), videoSource);
  EXPECT_TRUE(graph.IsRunning());

  // The talk-back chain alone: the microphone records while the graph runs.
  graph.Enable(0, 1);
  ASSERT_TRUE(graph.GetCaptureSource());
  ASSERT_TRUE(graph.GetCompressor());
  const std::vector<uint8_t> sound6400(kCaptureBlockBytes, 1);
  platform::memory_wave::FeedRecording(sound6400.data(), sound6400.size());
  const uint64_t end = platform::NowMs() + 3000;
  while (platform::memory_wave::PendingRecording() > 0 && platform::NowMs() < end) platform::SleepMs(5);
  EXPECT_EQ(platform::memory_wave::PendingRecording(), 0u);
  graph.Stop();
  EXPECT_FALSE(graph.IsRunning());
}

TEST_F(GraphTest, TheTalkBackTargetHasNoCodecOnTheDesktopSoNothingIsSent) {
  CMediaSample pcm;
  pcm.majorType = kMajorAudio;
  pcm.subtype = kSubtypePcm;
  std::vector<uint8_t> bytes(640, 3);
  pcm.data = bytes.data();
  pcm.length = 640;
  for (int target : {kSubtypeTalkBack, kSubtypePcm}) {
    auto capture = std::make_shared<CapturingFilter>();
    CAudioCompressorFilter compressor(target, nullptr);
    compressor.SetNext(capture);
    compressor.Process(&pcm);
    if (target == kSubtypeTalkBack) {
      EXPECT_TRUE(capture->samples.empty());
      pcm.length = 640;
    } else {
      ASSERT_EQ(capture->samples.size(), 1u);
      EXPECT_EQ(capture->samples[0].subtype, kSubtypePcm);
      EXPECT_EQ(capture->samples[0].bytes, bytes);
    }
  }
}

TEST_F(GraphTest, TheSoundDecoderFollowsTheSubtypeAndPassesOnlyDecodedSound) {
  const std::vector<Testing::OggTestFrame> ogg = Testing::LoadOggTestFrames();
  ASSERT_GE(ogg.size(), 3u);
  auto capture = std::make_shared<CapturingFilter>();
  CAudioDecoderFilter decoder(nullptr);
  decoder.SetNext(capture);
  CMediaSample sample;
  sample.majorType = kMajorAudio;
  std::vector<uint8_t> pcm(320, 9);
  auto feed = [&](int subtype, std::vector<uint8_t> bytes) {
    sample.subtype = subtype;
    sample.data = bytes.data();
    sample.length = static_cast<int>(bytes.size());
    decoder.Process(&sample);
  };
  feed(kSubtypePcm, pcm);
  feed(kSubtypeOggVorbis, ogg[0].frame);  // the stream's first frame decodes to nothing
  feed(kSubtypeOggVorbis, ogg[1].frame);
  feed(7, pcm);  // a subtype without a codec is dropped
  EXPECT_EQ(sample.length, 0);
  ASSERT_EQ(capture->samples.size(), 2u);
  EXPECT_EQ(capture->samples[0].bytes, pcm);
  EXPECT_EQ(capture->samples[1].subtype, kSubtypePcm);
  EXPECT_EQ(capture->samples[1].flag, 1);
  EXPECT_EQ(capture->samples[1].bytes.size(), ogg[1].reference.size());
}

TEST_F(GraphTest, TheVideoChainDrawsBlackBeforeAKeyFrameAndFollowsANewSize) {
  auto decoder = std::make_shared<CVideoDecoderFilter>(m_link);
  decoder->SetNext(std::make_shared<CVideoRendererFilter>(m_link));
  auto feed = [&](int width, int height, const Testing::CodedFrame& frame, int flag) {
    CVideoSample sample;
    sample.width = static_cast<int16_t>(width);
    sample.height = static_cast<int16_t>(height);
    std::vector<uint8_t> bytes = frame.bytes;
    sample.data = bytes.data();
    sample.length = static_cast<int>(bytes.size());
    sample.flag = flag;
    decoder->Process(&sample);
  };
  const auto small = Testing::WaveletFrames(160, 120, 3, true);
  const auto large = Testing::WaveletFrames(320, 240, 2, true);
  ASSERT_EQ(small.size(), 3u);
  ASSERT_EQ(large.size(), 2u);
  const Testing::CodedFrame delta{Testing::TestPictureCoder::AsDelta(small[2].bytes), false};
  feed(160, 120, delta, 0);  // a delta frame before any key frame
  feed(160, 120, small[0], 1);
  feed(160, 120, small[1], 1);
  feed(320, -240, large[0], 1);  // a negative height counts by its absolute value
  feed(320, 240, large[1], 1);
  const auto pictures = m_observer.Pictures();
  ASSERT_EQ(pictures.size(), 5u);
  EXPECT_TRUE(
      std::all_of(pictures[0].bytes.begin(), pictures[0].bytes.end(), [](uint8_t b) { return b == 0; }));
  const std::vector<int> expected = {-1, 0, 1, 0, 1};
  for (size_t i = 1; i < pictures.size(); ++i) EXPECT_EQ(pictures[i].number, expected[i]) << i;
  EXPECT_EQ(pictures[1].width, 160);
  EXPECT_EQ(pictures[3].width, 320);
  EXPECT_EQ(pictures[3].height, 240);
}

TEST_F(GraphTest, TheControllerRefusesAnInvalidFormatAndTakesEveryCallWhenStopped) {
  CPlayerController controller;
  controller.Run();
  controller.Talk(1, 0);
  controller.SelectInput(2);
  controller.Stop();
  const CViewerConnectionParams video = NoNetwork(0), sound = NoNetwork(1);
  MediaFormat format = SiteStreamFormat();
  const MediaFormat talkBack = TalkBackFormat();
  format.valid = 0;
  EXPECT_EQ(controller.Start(&m_observer, &format, &talkBack, &video, &sound, &sound, 1, 0), 0);
  EXPECT_EQ(controller.GetGraph(), nullptr);
  format.valid = 1;
  ASSERT_EQ(controller.Start(&m_observer, &format, &talkBack, &video, &sound, &sound, 1, 0), 1);
  const uint32_t first = controller.GetGeneration();
  EXPECT_TRUE(controller.IsCurrent(first));
  controller.Run();
  // Before the video source has its first frame there is no provider to ask.
  controller.SelectInput(2);
  controller.Talk(0, 1);
  ASSERT_NE(controller.GetGraph(), nullptr);
  EXPECT_FALSE(controller.GetGraph()->GetAudioInSource());
  EXPECT_TRUE(controller.GetGraph()->GetCaptureSource());
  controller.Stop();
  controller.Stop();
  EXPECT_FALSE(controller.IsCurrent(first));
  controller.Run();
  controller.Talk(1, 1);
  controller.SelectInput(1);
}

}  // namespace
}  // namespace DeskViewer
