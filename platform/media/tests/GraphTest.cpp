// The filter graph as programs drive it: one EC_COMPLETE per pass once every renderer has ended,
// the notify window's message, samples held until their time and let go by Stop, Render choosing
// the renderer a pin's media calls for, the volume, and seeks passed upstream through the
// renderers (flush, new segment, a discontinuity on the next sample).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/Runtime.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/NotifyWindow.h"
#include "platform/media/PinWalk.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/VideoRenderer.h"
#include "platform/media/testing/RecordingSink.h"
#include "platform/media/testing/ScriptedSource.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

constexpr REFERENCE_TIME kSecond = kUnitsPerSecond;
constexpr uint32_t kWaitMs = kTestWaitMs;
// How long a test waits for a call that should not wait at all; the graph's clock is moved by
// hand, so nothing it waits for comes by itself meanwhile.
constexpr uint32_t kSafetyMs = 30000;

CMediaType PcmType() {
  const WAVEFORMATEX format = PcmFormat(8000, 1, 16);
  AM_MEDIA_TYPE type{};
  CreateAudioMediaType(&format, &type, TRUE);
  CMediaType made(type);
  FreeMediaType(type);
  return made;
}

ScriptedSample At(REFERENCE_TIME start, BYTE mark = 0) {
  ScriptedSample sample;
  sample.data = {mark, 1, 2, 3};
  sample.start = start;
  sample.stop = start + kSecond;
  return sample;
}

class GraphTest : public CaptureGraphTest {
 protected:
  void SetUp() override {
    CaptureGraphTest::SetUp();
    graph.As(&events);
    graph.As(&seeking);
  }

  // A source of script connected to a new recording sink, both in the graph.
  ComPtr<CRecordingSink> Chain(std::vector<ScriptedSample> script, bool holdAtEnd = false) {
    ComPtr<CScriptedSource> source = CScriptedSource::Make(PcmType(), std::move(script), holdAtEnd);
    ComPtr<CRecordingSink> sink(new CRecordingSink(nullptr));
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(source.Get(), u"Source")));
    EXPECT_TRUE(SUCCEEDED(graph->AddFilter(sink.Get(), u"Sink")));
    EXPECT_EQ(graph->Connect(source->Output(), sink->Input()), S_OK);
    sources.push_back(source);
    return sink;
  }

  // Every event waiting now.
  std::vector<LONG> DrainEvents(LONG firstWaitMs) {
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    LONG wait = firstWaitMs;
    while (events->GetEvent(&code, &p1, &p2, wait) == S_OK) {
      codes.push_back(code);
      wait = 0;
    }
    return codes;
  }

  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  std::vector<ComPtr<CScriptedSource>> sources;
};

TEST_F(GraphTest, GetEventWithoutWaitingAnswersAbortAtOnce) {
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A get that waited would end only at an event: one is sent when the get has not returned.
  ComPtr<IMediaEventSink> sink;
  ASSERT_EQ(graph.As(&sink), S_OK);
  EXPECT_TRUE(ReturnsWithin(
      kSafetyMs, [&] { EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT); }, nullptr,
      [&] { sink->Notify(EC_USERABORT, 0, 0); }))
      << "the get waited for an event";
}

TEST_F(GraphTest, OneCompleteEventPerPassAfterEveryRendererEnded) {
  ComPtr<CRecordingSink> quick = Chain({At(0)});
  ComPtr<CRecordingSink> slow = Chain({At(0), At(kSecond)});

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(quick->WaitForEndOfStream(kWaitMs));
  // The other renderer is still waiting for its second sample's time.
  EXPECT_EQ(DrainEvents(50), std::vector<LONG>{});

  clock->Advance(kSecond);
  ASSERT_TRUE(slow->WaitForEndOfStream(kWaitMs));
  EXPECT_EQ(DrainEvents(kWaitMs), std::vector<LONG>{EC_COMPLETE});

  // A second pass completes once more.
  ASSERT_EQ(control->Stop(), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  clock->Advance(kSecond);
  EXPECT_EQ(DrainEvents(kWaitMs), std::vector<LONG>{EC_COMPLETE});
}

TEST_F(GraphTest, ProgramHandlingCompletionGetsEveryRenderersEvent) {
  Chain({At(0)});
  Chain({At(0)});
  ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  std::vector<LONG> codes = DrainEvents(kWaitMs);
  if (codes.size() < 2) {
    const std::vector<LONG> more = DrainEvents(kWaitMs);
    codes.insert(codes.end(), more.begin(), more.end());
  }
  EXPECT_EQ(codes, (std::vector<LONG>{EC_COMPLETE, EC_COMPLETE}));
}

struct PostedMessage {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::mutex g_postedLock;
std::vector<PostedMessage> g_posted;

BOOL RecordPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> hold(g_postedLock);
  g_posted.push_back({window, message, wParam, lParam});
  return TRUE;
}

TEST_F(GraphTest, NotifyWindowGetsItsMessageForEachEvent) {
  {
    std::lock_guard<std::mutex> hold(g_postedLock);
    g_posted.clear();  // a repeated run starts afresh
  }
  SetMediaMessagePoster(&RecordPost);
  Chain({At(0)});
  ASSERT_EQ(events->SetNotifyWindow(0x4321, 0xC123, 77), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(DrainEvents(kWaitMs), std::vector<LONG>{EC_COMPLETE});
  // The message is posted just after the event is queued, so the event may be read first.
  for (const uint64_t end = platform::NowMs() + kWaitMs; platform::NowMs() < end; platform::SleepMs(2)) {
    std::lock_guard<std::mutex> hold(g_postedLock);
    if (!g_posted.empty()) break;
  }
  SetMediaMessagePoster(nullptr);
  std::lock_guard<std::mutex> hold(g_postedLock);
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].window, reinterpret_cast<HWND>(0x4321));
  EXPECT_EQ(g_posted[0].message, 0xC123u);
  EXPECT_EQ(g_posted[0].wParam, 0u);
  EXPECT_EQ(g_posted[0].lParam, 77);
}

TEST_F(GraphTest, SamplesWaitForTheirTimeAndStopLetsAWaitingOneGo) {
  ComPtr<CRecordingSink> sink = Chain({At(0, 'a'), At(10 * kSecond, 'b')}, true);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForSamples(1, kWaitMs));
  // The second sample waits on the clock for its time.
  ASSERT_TRUE(clock->WaitForPendingAdvises(1, kWaitMs));
  EXPECT_EQ(sink->Samples().size(), 1u);

  // The clock stands still: a stop that left the sample waiting would return only once the
  // clock is moved past its time (and the sample would then be delivered).
  std::atomic<bool> stopped{false};
  EXPECT_TRUE(ReturnsWithin(
      kSafetyMs,
      [&] {
        EXPECT_EQ(control->Stop(), S_OK);
        stopped = true;
      },
      nullptr,
      [&] {
        if (!stopped) clock->Advance(20 * kSecond);
      }))
      << "the stop waited for the sample's time";
  EXPECT_EQ(sink->Samples().size(), 1u);
  EXPECT_EQ(clock->PendingAdvises(), 0u);
}

TEST_F(GraphTest, DeliveryLoopEndsWhenItsPeerIsNoLongerConnected) {
  ComPtr<CRecordingSink> sink = Chain({At(0, 'a'), At(0, 'b'), At(0, 'c')});
  // The sink's pin answers as a pin whose connection is gone.
  sink->SetReceiveResult(VFW_E_NOT_CONNECTED);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForSamples(1, kWaitMs));
  // The loop ended at the first refused delivery: no more buffers filled, no end of stream sent.
  ASSERT_TRUE(clock->WaitForPendingAdvises(0, kWaitMs));
  ASSERT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(sources[0]->FillCalls(), 1);
  EXPECT_EQ(sink->Samples().size(), 1u);
  for (const std::string& what : sink->Log()) EXPECT_NE(what, "eos");
}

TEST_F(GraphTest, SeekWhileRunningFlushesStartsASegmentAndMarksTheNextSample) {
  ComPtr<CRecordingSink> sink =
      Chain({At(0, 0), At(kSecond, 1), At(2 * kSecond, 2), At(3 * kSecond, 3)}, true);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sink->WaitForSamples(1, kWaitMs));

  LONGLONG position = 2 * kSecond;
  ASSERT_EQ(
      seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
      S_OK);
  ASSERT_TRUE(sink->WaitForSamples(2, kWaitMs));

  const std::vector<std::string> log = sink->Log();
  const std::vector<std::string> expected = {"segment",   "sample",  "begin-flush",
                                             "end-flush", "segment", "sample"};
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6), expected);
  EXPECT_EQ(sink->SegmentStarts().back(), 2 * kSecond);
  const CRecordingSink::Sample after = sink->Samples()[1];
  EXPECT_EQ(after.data[0], 2);
  EXPECT_TRUE(after.discontinuity);
  EXPECT_EQ(after.start, 0);
  LONGLONG current = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 2 * kSecond);
}

// The graph and a seekable source pin both seek in media time only and answer the questions
// about formats, capabilities, positions and preroll alike.
TEST_F(GraphTest, TheGraphAndASourcePinAnswerSeekingInMediaTimeAlike) {
  Chain({At(0), At(kSecond)}, true);
  ComPtr<IMediaSeeking> pin;
  ASSERT_EQ(sources[0]->Output()->QueryInterface(IID_IMediaSeeking, pin.OutVoid()), S_OK);
  const GUID other = TIME_FORMAT_NONE;
  for (IMediaSeeking* s : {seeking.Get(), pin.Get()}) {
    SCOPED_TRACE(s == seeking.Get() ? "graph" : "source pin");
    GUID format = other;
    EXPECT_EQ(s->QueryPreferredFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    format = other;
    EXPECT_EQ(s->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(s->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(s->IsFormatSupported(&other), S_FALSE);
    EXPECT_EQ(s->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(s->IsUsingTimeFormat(nullptr), E_POINTER);
    EXPECT_EQ(s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(s->SetTimeFormat(&other), E_INVALIDARG);
    LONGLONG converted = 0;
    EXPECT_EQ(s->ConvertTimeFormat(&converted, nullptr, 5, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(converted, 5);
    EXPECT_EQ(s->ConvertTimeFormat(&converted, &other, 5, nullptr), E_INVALIDARG);

    // Of the capabilities asked, those offered are kept: all, some or none of them.
    DWORD asked = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    EXPECT_EQ(s->CheckCapabilities(&asked), S_OK);
    EXPECT_EQ(asked, AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration);
    asked = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;
    EXPECT_EQ(s->CheckCapabilities(&asked), S_FALSE);
    EXPECT_EQ(asked, AM_SEEKING_CanSeekAbsolute);
    asked = AM_SEEKING_CanGetCurrentPos;
    EXPECT_EQ(s->CheckCapabilities(&asked), E_FAIL);
    EXPECT_EQ(asked, 0u);
    EXPECT_EQ(s->CheckCapabilities(nullptr), E_POINTER);

    LONGLONG duration = 0, current = -1, stop = -1, earliest = -1, latest = -1, preroll = -1;
    ASSERT_EQ(s->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 2 * kSecond);
    EXPECT_EQ(s->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(stop, duration);
    EXPECT_EQ(s->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, duration);
    EXPECT_EQ(s->GetPreroll(&preroll), S_OK);
    EXPECT_EQ(preroll, 0);
  }
}

TEST_F(GraphTest, RenderPicksTheRendererForThePinsMedia) {
  // No renderer takes a byte stream: the pin cannot be rendered and nothing stays behind.
  ComPtr<CScriptedSource> bytes = CScriptedSource::Make(CMediaType(MEDIATYPE_Stream), {At(0)});
  ASSERT_EQ(graph->AddFilter(bytes.Get(), u"Bytes"), S_OK);
  EXPECT_EQ(graph->Render(bytes->Output()), VFW_E_CANNOT_RENDER);
  ComPtr<IEnumFilters> filters;
  ASSERT_EQ(graph->EnumFilters(filters.Out()), S_OK);
  ComPtr<IBaseFilter> first, second;
  EXPECT_EQ(filters->Next(1, first.Out(), nullptr), S_OK);
  EXPECT_EQ(filters->Next(1, second.Out(), nullptr), S_FALSE);

  ComPtr<CScriptedSource> source = CScriptedSource::Make(PcmType(), {At(0)});
  ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);

  ScopedClassRegistration sound(CLSID_DSoundRender, &CRecordingSink::CreateSoundSink);
  ASSERT_EQ(graph->Render(source->Output()), S_OK);
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(graph->FindFilterByName(u"Audio Renderer", renderer.Out()), S_OK);
  ComPtr<CRecordingSink> sink = CRecordingSink::From(renderer.Get());
  ASSERT_TRUE(sink);
  EXPECT_TRUE(PinConnected(sink->Input()));
  EXPECT_EQ(graph->Render(source->Output()), VFW_E_ALREADY_CONNECTED);

  ComPtr<IBasicAudio> audio;
  graph.As(&audio);
  EXPECT_EQ(audio->put_Volume(-500), S_OK);
  LONG volume = 0;
  EXPECT_EQ(sink->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -500);
  EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(audio->put_Volume(-10001), E_INVALIDARG);
}

TEST_F(GraphTest, RenderedPicturesReachTheVideoPresenter) {
  std::vector<BITMAPINFOHEADER> shown;
  std::mutex shownLock;
  SetVideoPresenter([&](const BITMAPINFOHEADER& header, const BYTE*) {
    std::lock_guard<std::mutex> hold(shownLock);
    shown.push_back(header);
  });
  const CMediaType rgb = MakeRgb24VideoType(4, -2, kSecond);
  ScriptedSample picture = At(0);
  picture.data.assign(ImageSize24(4, -2), 0x55);
  ComPtr<CScriptedSource> source = CScriptedSource::Make(rgb, {picture});
  ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(source->Output()), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(DrainEvents(kWaitMs), std::vector<LONG>{EC_COMPLETE});
  SetVideoPresenter(nullptr);
  std::lock_guard<std::mutex> hold(shownLock);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].biWidth, 4);
  EXPECT_EQ(shown[0].biHeight, -2);
}

TEST_F(GraphTest, MembershipNamesAndDirectConnections) {
  ComPtr<CRecordingSink> first(new CRecordingSink(nullptr));
  ComPtr<CRecordingSink> second(new CRecordingSink(nullptr));
  ComPtr<CScriptedSource> outside = CScriptedSource::Make(PcmType(), {});
  EXPECT_EQ(graph->AddFilter(first.Get(), u"Sink"), S_OK);
  EXPECT_EQ(graph->AddFilter(second.Get(), u"Sink"), VFW_S_DUPLICATE_NAME);
  FILTER_INFO info{};
  ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Sink 0001");
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.Get()));
  info.pGraph->Release();

  EXPECT_EQ(graph->Connect(outside->Output(), first->Input()), VFW_E_NOT_IN_GRAPH);
  ASSERT_EQ(graph->AddFilter(outside.Get(), nullptr), S_OK);
  ASSERT_EQ(graph->Connect(outside->Output(), first->Input()), S_OK);
  ASSERT_EQ(graph->RemoveFilter(first.Get()), S_OK);
  EXPECT_FALSE(PinConnected(outside->Output()));
  EXPECT_EQ(graph->RemoveFilter(first.Get()), VFW_E_NOT_FOUND);
}

}  // namespace
