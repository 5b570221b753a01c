// The source filter output pins as the clip source filter and the sound output use them: blocks
// queued by a producer and delivered in order with the times their filter gave them, a full queue
// without a stream that makes the producer wait and then drop the block, an empty sample when no
// block comes, a seek that flushes, starts a new segment and marks the next sample, rates below
// 0.1 refused, and a delivery loop that ends when the clip connection is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "TarvoXIE/FileSource/RVSourceStream.h"
#include "platform/com/Runtime.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/testing/RecordingSink.h"

using namespace platform::Testing;

using namespace platform;
using TarvoXIE::CRVSourceStream;
using TarvoXIE::CRVSourceStreamSeekable;

namespace {

constexpr uint32_t kWaitMs = 5000;
// How long a test waits for a stop to return: half the pin thread's own 20 s stop wait, so that a
// stop the thread never takes fails here rather than returning late with S_OK.
constexpr uint32_t kSafetyMs = 10000;
constexpr int kWidth = 4;
constexpr int kHeight = 2;

// Stands in for the clip source filter: pins ready on demand, a session of a given length and a
// seek that rebases and restarts the pins as the filter does.
class FakeClipFilter final : public TarvoXIE::SeekableClipFilter {
 public:
  // {2E7C5A90-1B3F-4D68-8A24-6F0D9C1B3E57}
  static constexpr CLSID kClassId = {
      0x2E7C5A90, 0x1B3F, 0x4D68, {0x8A, 0x24, 0x6F, 0x0D, 0x9C, 0x1B, 0x3E, 0x57}};

  FakeClipFilter() : SeekableClipFilter("fake clip filter", nullptr, kClassId) {
    video = new CRVSourceStreamSeekable(this, u"VideoOutput", true);
    audio = new CRVSourceStreamSeekable(this, u"AudioOutput", false);
  }

  bool WaitPinsReady() override { return ready; }
  void StartPlaying() override { ++starts; }
  void StopPlaying() override { ++stops; }
  int SeekToTime(REFERENCE_TIME time) override {
    ScopedLock hold(*pStateLock());
    ++seeks;
    base = time;
    video->UpdateFromSeek();
    audio->UpdateFromSeek();
    return 0;
  }
  REFERENCE_TIME SeekBase() override { return base; }
  REFERENCE_TIME LastDelivered() override { return last; }
  void PictureSize(int* width, int* height) override {
    *width = kWidth;
    *height = kHeight;
  }
  WAVEFORMATEX SoundFormat() override { return PcmFormat(8000, 1, 16); }
  int SessionTimes(int64_t* first, int64_t* length, int64_t* current) override {
    if (sessionLengthMs < 0) return -1;
    *first = 0;
    *length = sessionLengthMs;
    *current = 1500;
    return 0;
  }
  void SessionSetRate(double r) override { rate = r; }

  CRVSourceStreamSeekable* video;
  CRVSourceStreamSeekable* audio;
  std::atomic<bool> ready{true};
  std::atomic<int> starts{0}, stops{0}, seeks{0};
  std::atomic<REFERENCE_TIME> base{0}, last{0};
  std::atomic<int64_t> sessionLengthMs{-1};
  std::atomic<double> rate{0};
};

std::vector<BYTE> Picture(BYTE mark) { return std::vector<BYTE>(ImageSize24(kWidth, kHeight), mark); }

class RVSourceStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    CRVSourceStream::SetWaitsForTesting(50, 20);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.OutVoid()),
              S_OK);
    graph.As(&control);
    ComPtr<IMediaFilter> filter;
    graph.As(&filter);
    clock = CManualClock::Create();
    filter->SetSyncSource(clock.Get());
    clip = ComPtr<FakeClipFilter>(new FakeClipFilter());
    ASSERT_EQ(graph->AddFilter(clip.Get(), u"Clip"), S_OK);
  }
  void TearDown() override {
    control->Stop();
    CRVSourceStream::SetWaitsForTesting(0, 0);
    CoUninitialize();
  }

  ComPtr<CRecordingSink> Connect(CRVSourceStreamSeekable* pin, const GUID& major) {
    ComPtr<CRecordingSink> sink(new CRecordingSink(nullptr, major));
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(sink.Get(), u"Sink")));
    EXPECT_EQ(graph->Connect(pin, sink->Input()), S_OK);
    return sink;
  }

  // The samples that carried data (the pin also delivers empty ones while it waits).
  static std::vector<CRecordingSink::Sample> Blocks(CRecordingSink* sink) {
    std::vector<CRecordingSink::Sample> blocks;
    for (CRecordingSink::Sample& s : sink->Samples())
      if (!s.data.empty()) blocks.push_back(s);
    return blocks;
  }

  static bool WaitForBlocks(CRecordingSink* sink, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Blocks(sink).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<CManualClock> clock;
  ComPtr<FakeClipFilter> clip;
};

TEST_F(RVSourceStreamTest, FullQueueWithoutAStreamMakesTheProducerWaitThenDropsTheBlock) {
  const std::vector<BYTE> block = Picture(1);
  // Not streaming: nothing takes the ten slots.
  for (int i = 0; i < CRVSourceStreamSeekable::kQueueLength; ++i)
    ASSERT_EQ(clip->video->PutSample(block.data(), static_cast<LONG>(block.size()), i),
              CRVSourceStream::kPutDone);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(clip->video->PutSample(block.data(), static_cast<LONG>(block.size()), 99),
            CRVSourceStream::kPutNotStreaming);
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(45));

  for (Event* stop : {&clip->video->m_hQuitEvent, &clip->video->m_hFlushEvent, &clip->video->m_hEofEvent}) {
    stop->Set();
    EXPECT_EQ(clip->video->PutSample(block.data(), static_cast<LONG>(block.size()), 0),
              CRVSourceStream::kPutStopped);
    stop->Reset();
  }
}

TEST_F(RVSourceStreamTest, BlocksArriveInOrderWithTheirTimesAndTheFirstMarked) {
  ComPtr<CRecordingSink> sink = Connect(clip->video, MEDIATYPE_Video);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(clip->starts, 1);
  const std::vector<BYTE> first = Picture(1), second = Picture(2);
  // A negative start on a clip pin counts as 0.
  ASSERT_EQ(clip->video->PutSample(first.data(), static_cast<LONG>(first.size()), -5), 0);
  ASSERT_EQ(clip->video->PutSample(second.data(), static_cast<LONG>(second.size()), 400000), 0);
  // The second block is shown at its time.
  ASSERT_TRUE(WaitForBlocks(sink.Get(), 1));
  ASSERT_TRUE(clock->WaitForPendingAdvises(1, kWaitMs));
  clock->Advance(400000);
  ASSERT_TRUE(WaitForBlocks(sink.Get(), 2));
  const std::vector<CRecordingSink::Sample> blocks = Blocks(sink.Get());
  EXPECT_EQ(blocks[0].data[0], 1);
  EXPECT_EQ(blocks[1].data[0], 2);
  EXPECT_EQ(blocks[0].start, 0);
  EXPECT_EQ(blocks[1].start, 400000);
  EXPECT_TRUE(blocks[0].discontinuity);
  EXPECT_FALSE(blocks[1].discontinuity);
  EXPECT_EQ(blocks[0].data.size(), ImageSize24(kWidth, kHeight));
  // Without blocks the pin delivers empty, untimed samples and keeps answering commands.
  ASSERT_TRUE(sink->WaitForSamples(sink->Samples().size() + 2, kWaitMs));
  EXPECT_FALSE(sink->Samples().back().hasTime);
  // The pin's thread takes the stop between two of its short waits for blocks (this filter sets
  // none of the pin's events on Stop): the stop returns, which a thread that never looked at its
  // requests again would not.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_EQ(control->Stop(), S_OK); }))
      << "the stop did not end the pin's delivery";
  EXPECT_EQ(clip->stops, 1);
}

TEST_F(RVSourceStreamTest, SeekFlushesStartsASegmentAndMarksTheNextSample) {
  ComPtr<CRecordingSink> sink = Connect(clip->video, MEDIATYPE_Video);
  ASSERT_EQ(control->Run(), S_OK);
  const std::vector<BYTE> before = Picture(1), after = Picture(2);
  ASSERT_EQ(clip->video->PutSample(before.data(), static_cast<LONG>(before.size()), 0), 0);
  ASSERT_TRUE(WaitForBlocks(sink.Get(), 1));

  LONGLONG position = 20000000;
  ASSERT_EQ(clip->video->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // The filter stamps a block with its time from the segment's start; the pin keeps that time
  // (moved to 0, the run's first block would tell a renderer's position a picture too early).
  ASSERT_EQ(clip->video->PutSample(after.data(), static_cast<LONG>(after.size()), 500000), 0);
  ASSERT_TRUE(clock->WaitForPendingAdvises(1, kWaitMs));
  clock->Advance(500000);
  ASSERT_TRUE(WaitForBlocks(sink.Get(), 2));

  std::vector<std::string> order;
  for (const std::string& entry : sink->Log())
    if (entry != "eos" && (order.empty() || entry != order.back())) order.push_back(entry);
  const std::vector<std::string> expected = {"segment",   "sample",  "begin-flush",
                                             "end-flush", "segment", "sample"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(sink->SegmentStarts().back(), 20000000);
  EXPECT_TRUE(Blocks(sink.Get())[1].discontinuity);
  EXPECT_EQ(Blocks(sink.Get())[1].start, 500000);

  // The audio pin is not the seeking master while a video pin exists: nothing happens.
  EXPECT_EQ(clip->audio->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(clip->seeks, 1);
}

TEST_F(RVSourceStreamTest, SeekingTable) {
  CRVSourceStreamSeekable* pin = clip->video;
  DWORD capabilities = 0;
  EXPECT_EQ(pin->GetCapabilities(&capabilities), S_OK);
  EXPECT_EQ(capabilities, 0x37u);
  const GUID frames = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
  EXPECT_EQ(pin->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(pin->IsFormatSupported(&frames), S_FALSE);
  EXPECT_EQ(pin->SetTimeFormat(&frames), E_INVALIDARG);
  EXPECT_EQ(pin->IsFormatSupported(nullptr), E_POINTER);
  LONGLONG value = 0;
  EXPECT_EQ(pin->ConvertTimeFormat(&value, &frames, 5, nullptr), E_INVALIDARG);
  EXPECT_EQ(pin->ConvertTimeFormat(&value, nullptr, 5, &TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(value, 5);

  // No session yet: no positions, a duration of 0.
  LONGLONG current = 0, stop = 0;
  EXPECT_EQ(pin->GetPositions(&current, &stop), E_FAIL);
  EXPECT_EQ(pin->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 0);
  clip->sessionLengthMs = 4000;
  EXPECT_EQ(pin->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, 15000000);
  EXPECT_EQ(stop, 40000000);

  // A relative seek adds to the last delivered time.
  clip->last = 10000000;
  LONGLONG step = 5000000;
  EXPECT_EQ(pin->SetPositions(&step, AM_SEEKING_RelativePositioning, nullptr, 0), S_OK);
  EXPECT_EQ(clip->base, 15000000);
  EXPECT_EQ(pin->SetPositions(&step, AM_SEEKING_IncrementalPositioning, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(pin->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
  EXPECT_EQ(pin->SetPositions(nullptr, 0, &stop, 4), E_INVALIDARG);

  EXPECT_EQ(pin->SetRate(0.05), E_INVALIDARG);
  EXPECT_EQ(pin->SetRate(0.1), S_OK);
  double rate = 0;
  EXPECT_EQ(pin->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 0.1);
  EXPECT_EQ(clip->rate, 0.1);
}

TEST_F(RVSourceStreamTest, MediaTypesAndBuffersPerPin) {
  CMediaType type;
  EXPECT_EQ(clip->video->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(clip->video->GetMediaType(-1, &type), E_INVALIDARG);
  ASSERT_EQ(clip->video->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(VideoBitmapHeader(type)->biHeight, -kHeight);
  EXPECT_EQ(type.lSampleSize, ImageSize24(kWidth, kHeight));
  EXPECT_EQ(clip->video->CheckMediaType(&type), S_OK);
  type.SetSubtype(&MEDIASUBTYPE_YUY2);
  EXPECT_EQ(clip->video->CheckMediaType(&type), S_FALSE);
  clip->ready = false;
  EXPECT_EQ(clip->video->GetMediaType(0, &type), E_FAIL);
  clip->ready = true;

  ASSERT_EQ(clip->audio->GetMediaType(0, &type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(clip->audio->GetBufferSize(), 32000);

  // A block longer than the buffer is delivered cut to it.
  ComPtr<CRecordingSink> sink = Connect(clip->audio, MEDIATYPE_Audio);
  ASSERT_EQ(control->Run(), S_OK);
  const std::vector<BYTE> longBlock(40000, 7);
  ASSERT_EQ(clip->audio->PutSample(longBlock.data(), static_cast<LONG>(longBlock.size()), 0), 0);
  ASSERT_TRUE(WaitForBlocks(sink.Get(), 1));
  EXPECT_EQ(Blocks(sink.Get())[0].data.size(), 32000u);
}

TEST_F(RVSourceStreamTest, LostClipConnectionEndsTheDeliveryLoop) {
  ComPtr<CRecordingSink> sink = Connect(clip->video, MEDIATYPE_Video);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForSamples(2, kWaitMs));
  // The connection goes and buffers can no longer be had.
  clip->ready = false;
  clip->video->Allocator()->Decommit();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const size_t settled = sink->Samples().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink->Samples().size(), settled);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_EQ(control->Stop(), S_OK); }))
      << "the stop waited on the ended loop";
}

}  // namespace
