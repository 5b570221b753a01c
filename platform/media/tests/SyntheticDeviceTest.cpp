// The synthetic camera and microphone driving a graph: one numbered picture per tick of a manual
// clock, in order and stamped with its period; formats set through the stream configuration;
// nothing while paused; sound in buffers of the suggested size; and pictures on the real clock.
#include <gtest/gtest.h>

#include "platform/media/FilterGraph.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/media/SyntheticPicture.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// Builds a 24-bit RGB type with the camera pin's own helper, so the tests ask for types of the
// form the pin itself makes. The interval is the length of one picture in REFERENCE_TIME units of
// 100 ns.
CMediaType SizedRgb(LONG width, LONG height, REFERENCE_TIME interval) {
  return CSyntheticVideoPin::MakeVideoType(MEDIATYPE_Video, {MEDIASUBTYPE_RGB24, width, height}, interval);
}

class SyntheticDeviceTest : public CaptureGraphTest {};

TEST_F(SyntheticDeviceTest, CameraGivesOnePicturePerClockTickInOrder) {
  constexpr int kTicks = 5;
  constexpr REFERENCE_TIME kInterval = kUnitsPerSecond / 10;
  ComPtr<IBaseFilter> camera = AddFilter(&CSyntheticCamera::Create);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                   config.OutVoid()),
            S_OK);
  const CMediaType small = SizedRgb(160, 120, kInterval);
  // The size has to be set before RenderStream connects the pin, because the connection fixes the
  // type the sink receives.
  ASSERT_EQ(config->SetFormat(&small), S_OK);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);

  ASSERT_EQ(control->Run(), S_OK);
  // The capture thread must have its request registered with the clock before the clock moves. A
  // tick that came earlier would race with the thread's first request and could leave it waiting
  // for a time already past.
  ASSERT_TRUE(clock->WaitForPendingAdvises(1, kTestWaitMs));
  // Picture 0 covers the period from 0 to kInterval and is delivered when that period ends, so
  // starting the graph alone must not produce it.
  EXPECT_TRUE(sink->Samples().empty());
  for (int tick = 1; tick <= kTicks; ++tick) {
    Tick(kInterval);
    // Waiting for each picture before the next tick ties the pictures to the ticks one by one;
    // five ticks at once would not show that.
    ASSERT_TRUE(sink->WaitForSamples(static_cast<size_t>(tick), kTestWaitMs));
  }
  // Once the thread waits for a sixth tick it has finished with the fifth, so the exact count
  // below cannot be met while a surplus picture is still on its way.
  ASSERT_TRUE(clock->WaitForPendingAdvises(1, kTestWaitMs));

  const std::vector<CRecordingSink::Sample> samples = sink->Samples();
  ASSERT_EQ(samples.size(), static_cast<size_t>(kTicks));
  for (int i = 0; i < kTicks; ++i) {
    uint32_t number = 0;
    int64_t timeMs = 0;
    ASSERT_TRUE(ReadSyntheticStamp(samples[i].data.data(), samples[i].data.size(), &number, &timeMs));
    EXPECT_EQ(number, static_cast<uint32_t>(i));
    // The stamp holds the start of the period in milliseconds. Picture 3 is stamped 300 and its
    // sample runs from 300 ms to 400 ms.
    EXPECT_EQ(timeMs, i * kInterval / kUnitsPerMs);
    EXPECT_EQ(samples[i].start, i * kInterval);
    EXPECT_EQ(samples[i].stop, (i + 1) * kInterval);
    // 160 pixels of 3 bytes make a row of 480 bytes, which needs no padding; 120 such rows are
    // 57600 bytes.
    EXPECT_EQ(samples[i].data.size(), 57600u);
  }
}

// The capture thread never waits for the filter's lock: stopping the filter holds that lock
// while it waits for the thread, so a thread that wanted it would hold up the stop until the
// wait gave up and the graph was taken apart under the still running thread.
TEST_F(SyntheticDeviceTest, TheCameraDeliversWhileItsFilterLockIsHeld) {
  // No format is set in this test, so kInterval is just the step by which the clock moves.
  constexpr REFERENCE_TIME kInterval = kUnitsPerSecond / 10;
  ComPtr<IBaseFilter> camera = AddFilter(&CSyntheticCamera::Create);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(clock->WaitForPendingAdvises(1, kTestWaitMs));
  {
    // The lock is not part of IBaseFilter, hence the cast to the base class. It stays held over
    // all three ticks: a capture thread that asked for it would block here, and WaitForSamples
    // would time out and name the tick. The end of the block gives it back before Stop.
    ScopedLock hold(*static_cast<CBaseFilter*>(camera.Get())->FilterLock());
    for (size_t tick = 1; tick <= 3; ++tick) {
      Tick(kInterval);
      ASSERT_TRUE(sink->WaitForSamples(tick, kTestWaitMs)) << tick;
    }
  }
  EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(SyntheticDeviceTest, StreamFormatRulesAndPausedLiveSource) {
  ComPtr<IBaseFilter> camera = AddFilter(&CSyntheticCamera::Create);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                   config.OutVoid()),
            S_OK);
  // A size change with a stale image size, as the capture graph makes it: the size is recomputed.
  CMediaType wide = SizedRgb(320, 240, kUnitsPerSecond / 30);
  // Changing the width alone leaves biSizeImage at the value for 320 x 240, which is 230400.
  reinterpret_cast<VIDEOINFOHEADER*>(wide.Format())->bmiHeader.biWidth = 162;
  ASSERT_EQ(config->SetFormat(&wide), S_OK);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  // A row of 162 pixels takes 486 bytes and is padded to 488, the next multiple of four. Without
  // the padding the size would come out as 486 * 240.
  EXPECT_EQ(VideoBitmapHeader(*current)->biSizeImage, 488u * 240u);
  // GetFormat hands the caller an allocated type, which the caller has to free; the same holds for
  // the types that the enumerator returns.
  DeleteMediaType(current);
  CMediaType compressed = SizedRgb(320, 240, kUnitsPerSecond);
  // The type is uncompressed RGB32, whatever the variable is called. It is refused for its
  // subtype, since the same size and depth with RGB24 would be acceptable.
  compressed.SetSubtype(&MEDIASUBTYPE_RGB32);
  EXPECT_EQ(config->SetFormat(&compressed), VFW_E_INVALIDMEDIATYPE);

  // The current format comes first when the pin lists its types.
  ComPtr<IPin> capture = FirstPin(camera.Get(), PINDIR_OUTPUT);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(capture->EnumMediaTypes(types.Out()), S_OK);
  AM_MEDIA_TYPE* first = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(types->Next(1, &first, &fetched), S_OK);
  // A width of 162 also shows that the refused SetFormat left the earlier format in place.
  EXPECT_EQ(VideoBitmapHeader(*first)->biWidth, 162);
  DeleteMediaType(first);

  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(graph->Connect(capture.Get(), sink->Input()), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  OAFilterState state = 0;
  // A live source has no picture to cue while paused. GetState reports that with a success code of
  // its own and still gives the paused state, so a caller that compares with S_OK alone would take
  // it for a failure.
  EXPECT_EQ(control->GetState(0, &state), VFW_S_CANT_CUE);
  EXPECT_EQ(state, State_Paused);
  // The format is locked as soon as the graph leaves the stopped state, not just while it runs.
  EXPECT_EQ(config->SetFormat(&wide), VFW_E_NOT_STOPPED);
  clock->Advance(kUnitsPerSecond);
  // The wait is 100 ms of real time: nothing signals that a picture will not come, so the test can
  // only allow one some time to appear.
  EXPECT_FALSE(sink->WaitForSamples(1, 100));
}

TEST_F(SyntheticDeviceTest, MicrophoneDeliversTheSuggestedBuffersAsItsPeriod) {
  ComPtr<IBaseFilter> microphone = AddFilter(&CSyntheticMicrophone::Create);
  // The suggestion has to come before the pins connect, as the buffers are agreed on during the
  // connection. The values are buffer count, bytes per buffer, alignment and prefix.
  ComPtr<IAMBufferNegotiation> negotiation = SuggestCaptureBuffers(microphone.Get(), {2, 4000, 2, 0});
  ASSERT_TRUE(negotiation);
  ComPtr<CRecordingSink> sink = AddSink(IsPcm8000Mono);
  ASSERT_EQ(
      builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.Get(), nullptr, sink.Get()),
      S_OK);
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(negotiation->GetAllocatorProperties(&actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 2);
  EXPECT_EQ(actual.cbBuffer, 4000);

  ASSERT_EQ(control->Run(), S_OK);
  // 4000 bytes are 2000 samples of 16 bits, which at 8000 samples a second last a quarter of a
  // second. The period therefore follows from the suggested size.
  constexpr REFERENCE_TIME kQuarter = kUnitsPerSecond / 4;
  Tick(kQuarter);
  Tick(kQuarter);
  ASSERT_TRUE(sink->WaitForSamples(2, kTestWaitMs));
  const std::vector<CRecordingSink::Sample> blocks = sink->Samples();
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(blocks[i].data.size(), 4000u);
    uint32_t number = 0;
    ASSERT_TRUE(ReadSyntheticStamp(blocks[i].data.data(), blocks[i].data.size(), &number, nullptr));
    EXPECT_EQ(number, i);
    EXPECT_EQ(blocks[i].stop - blocks[i].start, kQuarter);
    // The tone is there after the stamp.
    const auto* pcm = reinterpret_cast<const int16_t*>(blocks[i].data.data() + kSyntheticStampSize);
    EXPECT_NE(pcm[10], 0);
  }
}

TEST(SyntheticRealClockTest, CameraRunsOnTheSystemClock) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    // The inner block releases the graph, the filters and the other interface pointers before
    // CoUninitialize shuts COM down on this thread.
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CFilterGraph::Create(nullptr, IID_IGraphBuilder, graph.OutVoid()), S_OK);
    ComPtr<IBaseFilter> camera;
    ASSERT_EQ(CSyntheticCamera::Create(nullptr, IID_IBaseFilter, camera.OutVoid()), S_OK);
    ASSERT_EQ(graph->AddFilter(camera.Get(), u"Camera"), S_OK);
    ComPtr<IPin> capture = FirstPin(camera.Get(), PINDIR_OUTPUT);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(capture.As(&config), S_OK);
    // With 20 ms a picture, the three pictures awaited below take about 60 ms of real time.
    const CMediaType fast = SizedRgb(32, 24, 20 * kUnitsPerMs);
    ASSERT_EQ(config->SetFormat(&fast), S_OK);
    ComPtr<CRecordingSink> sink(new CRecordingSink(nullptr, IsRgb24));
    ASSERT_EQ(graph->AddFilter(sink.Get(), u"Sink"), S_OK);
    ASSERT_EQ(graph->Connect(capture.Get(), sink->Input()), S_OK);
    ComPtr<IMediaControl> control;
    graph.As(&control);
    // Unlike the fixture's tests, this one ticks no clock by hand, so time passes on its own. The
    // test thus asks for at least three pictures and not for an exact number.
    ASSERT_EQ(control->Run(), S_OK);
    EXPECT_TRUE(sink->WaitForSamples(3, kTestWaitMs));
    EXPECT_EQ(control->Stop(), S_OK);
  }
  CoUninitialize();
}

}  // namespace
