// The clip source filter in a graph, over its own loader reading a scripted clip of numbered
// frames (one picture and one sound block every 100 ms, each carrying its frame number): the pins
// a clip gets, seeking and what a seek tells the renderers, pictures delivered upright whichever
// way the decoder stores them, seeks while sound plays, a long pause that loses nothing, and the
// ways an open fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "TarvoXIE/FileSource/RVSourceFilter.h"
#include "TarvoXIE/FileSource/tests/ScriptedClip.h"
#include "codecs/Image/DibHeader.h"
#include "platform/com/Runtime.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Utf16.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/testing/RecordingSink.h"

using namespace platform::Testing;

using namespace platform;
using TarvoXIE::CRVSourceFilter;
using TarvoXIE::CRVSourceStream;
using namespace TarvoXIE::Testing;

namespace {

// How long a test waits for a call that should not wait for the pins or the open.
constexpr uint32_t kSafetyMs = 20000;
// A wait for the pins that outlasts the test: a call that returns in time did not wait it out.
constexpr uint32_t kPinsNeverMs = 60000;

std::vector<CRecordingSink::Sample> Blocks(CRecordingSink* sink) {
  std::vector<CRecordingSink::Sample> blocks;
  for (CRecordingSink::Sample& s : sink->Samples())
    if (!s.data.empty()) blocks.push_back(std::move(s));
  return blocks;
}

bool WaitFor(const std::function<bool()>& done, uint32_t timeoutMs = kWaitMs) {
  return platform::Testing::Eventually(done, timeoutMs);
}

// The frame number a delivered picture or sound block carries.
int FrameNumber(const CRecordingSink::Sample& sample, bool video, int width) {
  if (video) return sample.data[static_cast<size_t>(Codecs::DibStride24(width))];
  return static_cast<int>(LoadLE32(sample.data.data()));
}

std::vector<int> FrameNumbers(CRecordingSink* sink, bool video, int width = 8) {
  std::vector<int> numbers;
  for (const CRecordingSink::Sample& s : Blocks(sink)) numbers.push_back(FrameNumber(s, video, width));
  return numbers;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> numbers;
  for (int n = from; n < to; ++n) numbers.push_back(n);
  return numbers;
}

std::string PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  if (info.pFilter) info.pFilter->Release();
  return Utf16ToUtf8(info.achName);
}

ComPtr<IMediaSeeking> Seeking(IPin* pin) {
  ComPtr<IMediaSeeking> seeking;
  pin->QueryInterface(IID_IMediaSeeking, seeking.OutVoid());
  return seeking;
}

class ClipSourceFilterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // A full queue is waited on in slices of 50 ms here.
    CRVSourceStream::SetWaitsForTesting(50, 20);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.OutVoid()),
              S_OK);
    graph.As(&control);
    // Without a clock every sample is presented as it comes.
    ComPtr<IMediaFilter> timing;
    graph.As(&timing);
    timing->SetSyncSource(nullptr);
  }
  void TearDown() override {
    if (control) control->Stop();
    videoSink.Reset();
    audioSink.Reset();
    filter.Reset();
    control.Reset();
    graph.Reset();
    CRVSourceStream::SetWaitsForTesting(0, 0);
    CRVSourceFilter::SetPinsReadyWaitForTesting(0);
    CoUninitialize();
  }

  void MakeFilter() {
    filter = ComPtr<CRVSourceFilter>(new CRVSourceFilter(nullptr, ClipFactories(script)));
    ASSERT_EQ(graph->AddFilter(filter.Get(), u"Clip"), S_OK);
  }

  // Makes the filter, opens the clip and connects every pin to a recording sink.
  void Open() {
    MakeFilter();
    ASSERT_EQ(filter->Load(u"rvvp:numbered.rvv", nullptr), S_OK);
    for (int i = 0; i < filter->GetPinCount(); ++i) {
      IPin* pin = filter->GetPin(i);
      const bool video = PinName(pin) == "VideoOutput";
      ComPtr<CRecordingSink> sink(new CRecordingSink(nullptr, video ? MEDIATYPE_Video : MEDIATYPE_Audio));
      ASSERT_TRUE(SUCCEEDED(graph->AddFilter(sink.Get(), video ? u"Video sink" : u"Audio sink")));
      ASSERT_EQ(graph->Connect(pin, sink->Input()), S_OK);
      (video ? videoSink : audioSink) = sink;
    }
  }

  // Opens the clip, runs it until a few pictures came, then seeks the video pin to ms.
  void PlayThenSeekTo(int64_t ms) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(videoSink->WaitForSamples(3, kWaitMs));
    LONGLONG position = ms * kUnits;
    ASSERT_EQ(
        Seeking(PinNamed("VideoOutput"))->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0),
        S_OK);
  }

  IPin* PinNamed(const std::string& name) {
    for (int i = 0; i < filter->GetPinCount(); ++i)
      if (PinName(filter->GetPin(i)) == name) return filter->GetPin(i);
    return nullptr;
  }

  std::shared_ptr<ClipScript> script = std::make_shared<ClipScript>();
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<CRVSourceFilter> filter;
  ComPtr<CRecordingSink> videoSink;
  ComPtr<CRecordingSink> audioSink;
};

TEST_F(ClipSourceFilterTest, AClipGetsAPinPerStreamAndTheFirstIsTheSeekingMaster) {
  struct Case {
    bool video, audio;
    std::vector<std::string> pins;
  };
  const Case cases[] = {
      {true, true, {"VideoOutput", "AudioOutput"}},
      {true, false, {"VideoOutput"}},
      {false, true, {"AudioOutput"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins.size() == 2 ? "both" : c.pins[0]);
    script = std::make_shared<ClipScript>();
    script->video = c.video;
    script->audio = c.audio;
    MakeFilter();
    ASSERT_EQ(filter->Load(u"rvvp:numbered.rvv", nullptr), S_OK);
    ASSERT_EQ(filter->GetPinCount(), static_cast<int>(c.pins.size()));
    for (size_t i = 0; i < c.pins.size(); ++i) {
      IPin* pin = filter->GetPin(static_cast<int>(i));
      EXPECT_EQ(PinName(pin), c.pins[i]);
      // Only the master passes a seek on to the loader.
      LONGLONG position = 1000 * kUnits;
      const size_t before = script->Seeks().size();
      EXPECT_EQ(Seeking(pin)->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
      EXPECT_EQ(script->Seeks().size() - before, i == 0 ? 1u : 0u);
    }
    EXPECT_EQ(filter->GetPin(static_cast<int>(c.pins.size())), nullptr);
    graph->RemoveFilter(filter.Get());
    filter.Reset();
  }
}

TEST_F(ClipSourceFilterTest, SeekingTheMasterPinMovesTheClip) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ComPtr<IMediaSeeking> seeking = Seeking(PinNamed("VideoOutput"));
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, script->frames * kFrameMs * kUnits);

  // Run in order on one clip: a relative seek counts from where the previous one landed.
  struct Case {
    const char* what;
    DWORD currentFlags;
    bool nullCurrent;
    LONGLONG currentMs;
    DWORD stopFlags;
    bool nullStop;
    bool seekFails;
    HRESULT result;
    int64_t seekedToMs;  // -1: the loader is not asked
  };
  const Case cases[] = {
      {"absolute", AM_SEEKING_AbsolutePositioning, false, 1500, 0, false, false, S_OK, 1500},
      {"relative", AM_SEEKING_RelativePositioning, false, 700, 0, false, false, S_OK, 2200},
      {"relative back", AM_SEEKING_RelativePositioning, false, -1200, 0, false, false, S_OK, 1000},
      {"beyond the end lands at the end", AM_SEEKING_AbsolutePositioning, false, 99000, 0, false, false, S_OK,
       99000},
      {"stop position only", 0, false, 0, AM_SEEKING_AbsolutePositioning, false, false, S_OK, -1},
      {"incremental", 3, false, 100, 0, false, false, E_INVALIDARG, -1},
      {"no current", AM_SEEKING_AbsolutePositioning, true, 0, 0, false, false, E_POINTER, -1},
      {"no stop", 0, false, 0, AM_SEEKING_AbsolutePositioning, true, false, E_POINTER, -1},
      {"stop flag outside the mask", 0, false, 0, 0x10, false, false, E_INVALIDARG, -1},
      {"the loader's seek fails", AM_SEEKING_AbsolutePositioning, false, 500, 0, false, true, S_FALSE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script->seekFails = c.seekFails;
    LONGLONG current = c.currentMs * kUnits;
    LONGLONG stop = 0;
    const size_t before = script->Seeks().size();
    EXPECT_EQ(seeking->SetPositions(c.nullCurrent ? nullptr : &current, c.currentFlags,
                                    c.nullStop ? nullptr : &stop, c.stopFlags),
              c.result);
    const std::vector<int64_t> seeks = script->Seeks();
    if (c.seekedToMs < 0) {
      EXPECT_EQ(seeks.size(), before);
    } else {
      ASSERT_EQ(seeks.size(), before + 1);
      EXPECT_EQ(seeks.back(), c.seekedToMs);
    }
  }
}

TEST_F(ClipSourceFilterTest, ASeekFlushesAndStartsANewSegmentAtTheLandingPlace) {
  ASSERT_NO_FATAL_FAILURE(PlayThenSeekTo(2000));

  for (CRecordingSink* sink : {videoSink.Get(), audioSink.Get()}) {
    const bool video = sink == videoSink.Get();
    SCOPED_TRACE(video ? "video" : "sound");
    ASSERT_TRUE(WaitFor([&] { return sink->SegmentStarts().size() >= 2; }));
    EXPECT_EQ(sink->SegmentStarts().back(), 2000 * kUnits);
    const std::vector<std::string> log = sink->Log();
    const auto segment = std::find(log.rbegin(), log.rend(), "segment").base() - 1;
    EXPECT_NE(std::find(log.begin(), segment, "begin-flush"), segment);
    EXPECT_NE(std::find(log.begin(), segment, "end-flush"), segment);
    const size_t samplesBefore = static_cast<size_t>(std::count(log.begin(), segment, "sample"));
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<CRecordingSink::Sample> all = sink->Samples();
      return std::any_of(all.begin() + static_cast<long>(std::min(samplesBefore, all.size())), all.end(),
                         [](const CRecordingSink::Sample& s) { return !s.data.empty(); });
    }));
    const std::vector<CRecordingSink::Sample> all = sink->Samples();
    const auto first = std::find_if(all.begin() + static_cast<long>(samplesBefore), all.end(),
                                    [](const CRecordingSink::Sample& s) { return !s.data.empty(); });
    EXPECT_EQ(FrameNumber(*first, video, script->width), 20);
    EXPECT_TRUE(first->discontinuity);
    EXPECT_EQ(first->start, 0);
  }
}

// Key frames every eight frames: a seek to 2000 ms lands on frame 16, whose pictures lead up to
// the one asked for. Playing goes on from the time asked for: the first picture and sound block
// after the seek are frame 20's, and the pin tells that time as its position.
TEST_F(ClipSourceFilterTest, ASeekBetweenKeyFramesPlaysOnFromTheTimeAskedFor) {
  script->keyFrameEvery = 8;
  ASSERT_NO_FATAL_FAILURE(PlayThenSeekTo(2000));
  // The loader may seek its session again to where it landed as it plays on.
  const std::vector<int64_t> seeks = script->Seeks();
  EXPECT_NE(std::find(seeks.begin(), seeks.end(), 2000), seeks.end());
  for (CRecordingSink* sink : {videoSink.Get(), audioSink.Get()}) {
    const bool video = sink == videoSink.Get();
    SCOPED_TRACE(video ? "video" : "sound");
    ASSERT_TRUE(WaitFor([&] { return sink->SegmentStarts().size() >= 2; }));
    const std::vector<std::string> log = sink->Log();
    const size_t samplesBefore = static_cast<size_t>(
        std::count(log.begin(), std::find(log.rbegin(), log.rend(), "segment").base() - 1, "sample"));
    ASSERT_TRUE(WaitFor([&] { return sink->Samples().size() > samplesBefore + 2; }));
    const std::vector<CRecordingSink::Sample> all = sink->Samples();
    const auto first = std::find_if(all.begin() + static_cast<long>(samplesBefore), all.end(),
                                    [](const CRecordingSink::Sample& s) { return !s.data.empty(); });
    ASSERT_NE(first, all.end());
    EXPECT_EQ(FrameNumber(*first, video, script->width), 20);
  }
  LONGLONG current = 0;
  ASSERT_EQ(Seeking(PinNamed("VideoOutput"))->GetCurrentPosition(&current), S_OK);
  EXPECT_GE(current, 2000 * kUnits);
}

TEST_F(ClipSourceFilterTest, AClipPlayedToItsEndPlaysAgainFromASeek) {
  script->frames = 10;
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(videoSink->WaitForEndOfStream(kWaitMs));
  ASSERT_TRUE(audioSink->WaitForEndOfStream(kWaitMs));
  LONGLONG position = 300 * kUnits;
  ASSERT_EQ(
      Seeking(PinNamed("VideoOutput"))->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0),
      S_OK);
  std::vector<int> again = Range(0, 10);
  const std::vector<int> tail = Range(3, 10);
  again.insert(again.end(), tail.begin(), tail.end());
  for (CRecordingSink* sink : {videoSink.Get(), audioSink.Get()}) {
    const bool video = sink == videoSink.Get();
    EXPECT_TRUE(WaitFor([&] { return FrameNumbers(sink, video) == again; })) << (video ? "video" : "sound");
  }
}

// A seek to the clip's very end ends both streams there, as playing to the end does; a seek back
// from there plays on.
TEST_F(ClipSourceFilterTest, ASeekToTheEndEndsTheStreamsAndASeekBackPlaysAgain) {
  script->frames = 10;
  ASSERT_NO_FATAL_FAILURE(PlayThenSeekTo(script->frames * kFrameMs));
  // Asked for now: a filter whose clip connection is gone shows no pins.
  IPin* video = PinNamed("VideoOutput");
  ASSERT_NE(video, nullptr);
  for (CRecordingSink* sink : {videoSink.Get(), audioSink.Get()}) {
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<std::string> log = sink->Log();
      const auto segment = std::find(log.rbegin(), log.rend(), "segment");
      return segment != log.rend() && std::find(log.rbegin(), segment, "eos") != segment;
    })) << "no end of stream after the seek to the end";
  }
  LONGLONG position = 300 * kUnits;
  ASSERT_EQ(Seeking(video)->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  const std::vector<int> tail = Range(3, 10);
  for (CRecordingSink* sink : {videoSink.Get(), audioSink.Get()}) {
    const bool pictures = sink == videoSink.Get();
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<int> numbers = FrameNumbers(sink, pictures);
      return numbers.size() >= tail.size() &&
             std::equal(tail.begin(), tail.end(), numbers.end() - tail.size());
    })) << (pictures ? "video" : "sound");
  }
}

TEST_F(ClipSourceFilterTest, PicturesLeaveUprightWhicheverWayTheDecoderStoresThem) {
  for (const bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "top-down decoder" : "bottom-up decoder");
    script = std::make_shared<ClipScript>();
    script->decoderTopDown = topDown;
    script->audio = false;
    script->frames = 2;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(control->Run(), S_OK);
    ASSERT_TRUE(videoSink->WaitForEndOfStream(kWaitMs));
    const std::vector<CRecordingSink::Sample> pictures = Blocks(videoSink.Get());
    ASSERT_EQ(pictures.size(), 2u);
    const size_t stride = static_cast<size_t>(Codecs::DibStride24(script->width));
    for (const CRecordingSink::Sample& picture : pictures) {
      ASSERT_EQ(picture.data.size(), stride * static_cast<size_t>(script->height));
      EXPECT_EQ(picture.data[0], kTopRowMark) << "first row is the picture's top";
      EXPECT_NE(picture.data[stride * static_cast<size_t>(script->height - 1)], kTopRowMark);
    }
    control->Stop();
    graph->RemoveFilter(videoSink.Get());
    graph->RemoveFilter(filter.Get());
    videoSink.Reset();
    filter.Reset();
  }
}

TEST_F(ClipSourceFilterTest, PicturesOfAnotherSizeThanThePinsAreLeftOut) {
  script->frames = 20;
  script->sizeChangeAt = 10;
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(videoSink->WaitForEndOfStream(kWaitMs));
  ASSERT_TRUE(audioSink->WaitForEndOfStream(kWaitMs));
  EXPECT_EQ(FrameNumbers(videoSink.Get(), true), Range(0, 10));
  EXPECT_EQ(FrameNumbers(audioSink.Get(), false), Range(0, 20));
}

TEST_F(ClipSourceFilterTest, APauseLongerThanTheQueueWaitLosesNoFrame) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(videoSink->WaitForSamples(3, kWaitMs));
  ASSERT_EQ(control->Pause(), S_OK);
  // Six times the shortened queue wait: a producer that gave up after one wait would drop blocks.
  std::this_thread::sleep_for(std::chrono::milliseconds(6 * 50));
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(videoSink->WaitForEndOfStream(kWaitMs));
  ASSERT_TRUE(audioSink->WaitForEndOfStream(kWaitMs));
  EXPECT_EQ(FrameNumbers(videoSink.Get(), true), Range(0, script->frames));
  EXPECT_EQ(FrameNumbers(audioSink.Get(), false), Range(0, script->frames));
}

TEST_F(ClipSourceFilterTest, ManySeeksWhileSoundPlaysNeverHang) {
  script->frames = 1000000;
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(audioSink->WaitForSamples(3, kWaitMs));
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) {
      std::fprintf(stderr, "seeks hung\n");
      std::abort();
    }
  });
  ComPtr<IMediaSeeking> seeking = Seeking(PinNamed("VideoOutput"));
  for (int i = 0; i < 200; ++i) {
    LONGLONG position = ((i * 7919) % 5000) * kFrameMs * kUnits;
    EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  }
  finished = true;
  watchdog.join();
  // Both streams go on from the last landing place.
  const int last = (199 * 7919) % 5000;
  for (CRecordingSink* sink : {videoSink.Get(), audioSink.Get()}) {
    const bool video = sink == videoSink.Get();
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<int> numbers = FrameNumbers(sink, video);
      const int wanted = video ? (last + 2) % 200 : last + 2;
      return std::find(numbers.begin(), numbers.end(), wanted) != numbers.end() &&
             sink->SegmentStarts().back() == last * kFrameMs * kUnits;
    })) << (video ? "video" : "sound");
  }
}

TEST_F(ClipSourceFilterTest, OpeningFailsAtOnceWhenTheClipCannotBeOpenedOrTheOpenIsAborted) {
  MakeFilter();
  // Before a clip is loaded nothing is loading, so the pins are not waited for: the count and
  // the pin answer at once, long before the bound (a graph asks for them many times as it goes).
  CRVSourceFilter::SetPinsReadyWaitForTesting(kPinsNeverMs);
  EXPECT_TRUE(ReturnsWithin(kSafetyMs, [&] {
    EXPECT_EQ(filter->GetPinCount(), 0);
    EXPECT_EQ(filter->GetPin(0), nullptr);
    EXPECT_EQ(filter->Load(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(filter->GetPinCount(), 0);
  })) << "the pins were waited for before any clip was loading";

  // A clip that does not open ends the wait at once, long before its bound.
  script->opens = false;
  EXPECT_TRUE(ReturnsWithin(kSafetyMs, [&] {
    EXPECT_EQ(filter->Load(u"rvvp:missing.rvv", nullptr), E_FAIL);
    EXPECT_EQ(filter->GetPinCount(), 0);
  })) << "the pins were waited for after the open failed";
  EXPECT_EQ(filter->Load(u"rvvp:numbered.rvv", nullptr), E_UNEXPECTED) << "a second Load is refused";
  graph->RemoveFilter(filter.Get());
  filter.Reset();

  // An open that takes long ends at once when aborted.
  script = std::make_shared<ClipScript>();
  script->holdOpen = true;
  MakeFilter();
  ComPtr<IAMOpenProgress> progress;
  ASSERT_EQ(filter->QueryInterface(IID_IAMOpenProgress, progress.OutVoid()), S_OK);
  // Aborted once the open waits. The script holds the open past the test's bound: should the
  // abort not end the load, letting the open go does, after that bound.
  HRESULT loaded = S_OK;
  HRESULT abortResult = E_FAIL;
  EXPECT_TRUE(ReturnsWithin(
      kSafetyMs, [&] { loaded = filter->Load(u"rvvp:slow.rvv", nullptr); },
      [&] { abortResult = progress->AbortOperation(); }, [&] { script->holdOpen = false; }))
      << "the abort did not end the open";
  EXPECT_EQ(abortResult, S_OK);
  EXPECT_EQ(loaded, E_FAIL);
  script->holdOpen = false;
}

TEST_F(ClipSourceFilterTest, OpenProgressAndPositionsComeFromTheSession) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ComPtr<IAMOpenProgress> progress;
  ASSERT_EQ(filter->QueryInterface(IID_IAMOpenProgress, progress.OutVoid()), S_OK);
  LONGLONG total = 0;
  LONGLONG current = 0;
  EXPECT_EQ(progress->QueryProgress(&total, &current), S_OK);
  EXPECT_EQ(total, 5678);
  EXPECT_EQ(current, 1234);
  LONGLONG position = 1500 * kUnits;
  ComPtr<IMediaSeeking> seeking = Seeking(PinNamed("AudioOutput"));
  ASSERT_EQ(
      Seeking(PinNamed("VideoOutput"))->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0),
      S_OK);
  LONGLONG stop = 0;
  EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, 1500 * kUnits);
  EXPECT_EQ(stop, script->frames * kFrameMs * kUnits);
}

}  // namespace
