// Every capture test double reaches the branch the capture code takes for it, through the device
// enumerator's monikers and the capture graph builder: the pin searches (interleaved, video,
// "~Capture" by id, a video port pin, no capture pin), crossbars upstream of an analogue input,
// DV formats, the picture layouts the own renderer must handle, a type changed inside a sample,
// short and empty samples, sound formats the renderer refuses, a failing Run and a device that
// stops delivering; and the overlay mixer and DV decoder, missing until a test supplies them.
#include <gtest/gtest.h>

#include "platform/media/DeviceEnumerator.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/testing/TestDevices.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// One tick of this length makes the synthetic camera due for one frame.
constexpr REFERENCE_TIME kInterval = CSyntheticVideoPin::kDefaultFrameInterval;

class CaptureDoublesTest : public CaptureGraphTest {
 protected:
  // Lists the double as the only camera, finds it through the enumerator, binds it and adds it.
  ComPtr<IBaseFilter> AddCamera(const TestCameraOptions& options) {
    return AddDevice(CLSID_VideoInputDeviceCategory, TestCameraEntry("Double", options));
  }

  // Goes the way an application does: enumerator, moniker, bind, add to the graph. Returns null
  // when the category lists nothing, so callers that dereference the result should check it first.
  ComPtr<IBaseFilter> AddDevice(REFCLSID category, DeviceEntry entry) {
    // The entry is captured by value, and the provider lasts until this function returns. After
    // that the device is no longer listed, but the bound filter lives on through its references.
    ScopedDeviceProvider provider(category, DeviceProviderKind::Hardware,
                                  [entry] { return std::vector<DeviceEntry>{entry}; });
    ComPtr<ICreateDevEnum> devices;
    EXPECT_EQ(
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum, devices.OutVoid()),
        S_OK);
    ComPtr<IEnumMoniker> walk;
    EXPECT_EQ(devices->CreateClassEnumerator(category, walk.Out(), 0), S_OK);
    IMoniker* moniker = nullptr;
    ULONG fetched = 0;
    // For an empty category CreateClassEnumerator succeeds with S_FALSE and a null enumerator, so
    // the pointer is tested before use.
    if (!walk || walk->Next(1, &moniker, &fetched) != S_OK) return nullptr;
    // Next hands over a reference that is already counted. Adopt takes it without adding another,
    // which would leak the moniker.
    ComPtr<IMoniker> held = ComPtr<IMoniker>::Adopt(moniker);
    ComPtr<IBaseFilter> device;
    EXPECT_EQ(held->BindToObject(nullptr, nullptr, IID_IBaseFilter, device.OutVoid()), S_OK);
    EXPECT_TRUE(device && SUCCEEDED(graph->AddFilter(device.Get(), u"Device")));
    return device;
  }

  // Connects the camera's capture stream to an RGB24 sink and runs `ticks` frame periods.
  ComPtr<CRecordingSink> CaptureFrames(IBaseFilter* camera, int ticks, size_t expected) {
    ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, sink.Get()),
              S_OK);
    EXPECT_EQ(control->Run(), S_OK);
    // More ticks may be given than samples are expected, as for a camera that stops early.
    for (int i = 0; i < ticks; ++i) Tick(kInterval);
    EXPECT_TRUE(sink->WaitForSamples(expected, kTestWaitMs));
    // A pending advise means that the camera has dealt with its last frame and is waiting on the
    // clock again, so a test can count samples without racing the camera's thread.
    EXPECT_TRUE(clock->WaitForPendingAdvises(1, kTestWaitMs));
    return sink;
  }
};

// What each search must give for one camera: whether an output pin offers interleaved or plain
// video, the one pin id that finds the capture pin (null for neither), and whether a stream
// configuration is found by interleaved type and by category alone.
struct PinSearch {
  const char* name;
  TestCameraOptions options;
  bool interleavedPin;
  bool videoPin;
  const char16_t* foundById;
  bool interleavedConfig;
  bool anyConfig;
};

class PinSearchTest : public CaptureDoublesTest, public testing::WithParamInterface<PinSearch> {};

TEST_P(PinSearchTest, CapturePinIsFoundWhereTheCaptureCodeLooks) {
  const PinSearch& c = GetParam();
  ComPtr<IBaseFilter> camera = AddCamera(c.options);
  ASSERT_TRUE(camera);
  // True when at least one output pin lists the major type among those it offers; input pins are
  // passed over.
  auto offering = [&](const GUID& major) {
    for (ComPtr<IPin>& pin : FilterPins(camera.Get()))
      if (PinDirection(pin.Get()) == PINDIR_OUTPUT && PinOffersMajorType(pin.Get(), major)) return true;
    return false;
  };
  EXPECT_EQ(offering(MEDIATYPE_Interleaved), c.interleavedPin);
  EXPECT_EQ(offering(MEDIATYPE_Video), c.videoPin);
  // Both ids are tried on each camera, so the test also proves that the other spelling is not
  // accepted. The comparison goes through u16string to compare the text and not the pointers.
  for (const char16_t* id : {u"~Capture", u"Capture"}) {
    ComPtr<IPin> pin;
    const bool expected = c.foundById != nullptr && std::u16string(c.foundById) == id;
    EXPECT_EQ(camera->FindPin(id, pin.Out()) == S_OK, expected);
  }
  ComPtr<IAMStreamConfig> config;
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, camera.Get(),
                                   IID_IAMStreamConfig, config.OutVoid()) == S_OK,
            c.interleavedConfig);
  // With no major type given, the pin's category alone decides, so a capture pin that lists no
  // types can still be found.
  EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, camera.Get(), IID_IAMStreamConfig,
                                   config.OutVoid()) == S_OK,
            c.anyConfig);
}

// TildeNoTypes is the odd one out: it offers neither major type and answers to "~Capture" alone,
// yet the search by category still finds its configuration. InterleavedPin offers no plain video,
// so code that looks for video first has to fall back to the interleaved type.
INSTANTIATE_TEST_SUITE_P(Doubles, PinSearchTest,
                         testing::Values(PinSearch{"Plain", {}, false, true, u"Capture", false, true},
                                         PinSearch{"TildeNoTypes", TestCameraOptions::TildeCapturePin(),
                                                   false, false, u"~Capture", false, true},
                                         PinSearch{"Interleaved", TestCameraOptions::InterleavedPin(), true,
                                                   false, u"Capture", true, true},
                                         PinSearch{"NoCapturePin", TestCameraOptions::NoCapturePin(), false,
                                                   false, nullptr, false, false}),
                         [](const testing::TestParamInfo<PinSearch>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CaptureDoublesTest, TildePinFoundByIdConnectsWithItsFormat) {
  ComPtr<IBaseFilter> camera = AddCamera(TestCameraOptions::TildeCapturePin());
  ComPtr<IPin> pin;
  ASSERT_EQ(camera->FindPin(u"~Capture", pin.Out()), S_OK);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  // This pin lists no major type when its types are enumerated, as the TildeNoTypes case shows,
  // but a direct connection must still agree on RGB24 and deliver.
  ASSERT_EQ(graph->Connect(pin.Get(), sink->Input()), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  Tick(kInterval);
  EXPECT_TRUE(sink->WaitForSamples(1, kTestWaitMs));
}

TEST_F(CaptureDoublesTest, VideoPortPinAndTheOverlayMixerOnlyATestSupplies) {
  ComPtr<IBaseFilter> camera = AddCamera(TestCameraOptions::VideoPortPin());
  ComPtr<IPin> vp;
  ASSERT_EQ(camera->FindPin(u"VP", vp.Out()), S_OK);
  GUID category{};
  ASSERT_TRUE(PinCategory(vp.Get(), &category));
  EXPECT_EQ(category, PIN_CATEGORY_VIDEOPORT);

  ComPtr<IBaseFilter> mixer;
  // Checked before the registration below, because the class must be missing by default. Code that
  // creates the mixer has to cope with this result.
  EXPECT_EQ(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_ALL, IID_IBaseFilter, mixer.OutVoid()),
            REGDB_E_CLASSNOTREG);
  // The registration ends with the scope, so the mixer is missing again for the next test.
  ScopedClassRegistration supplied(CLSID_OverlayMixer, &CFakeOverlayMixer::Create);
  ASSERT_EQ(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_ALL, IID_IBaseFilter, mixer.OutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(mixer.Get(), u"Overlay Mixer"), S_OK);
  ComPtr<IDDrawExclModeVideo> exclusive;
  ASSERT_EQ(mixer.As(&exclusive), S_OK);
  const RECT area{0, 0, 160, 120};
  EXPECT_EQ(exclusive->SetDrawParameters(&area, &area), S_OK);
  // The cast holds because the registration above makes CFakeOverlayMixer the class behind this
  // CLSID.
  EXPECT_EQ(static_cast<CFakeOverlayMixer*>(mixer.Get())->Target().right, 160);
  ASSERT_EQ(graph->Connect(vp.Get(), FirstPin(mixer.Get(), PINDIR_INPUT).Get()), S_OK);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  // The capture pin must still render once the video port pin is connected to the mixer; the two
  // do not exclude each other.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
}

TEST_F(CaptureDoublesTest, CrossbarsLieUpstreamOfTheAnalogueInput) {
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    // Each pass has its own log, so the count of one route further down is exact and not a running
    // total.
    auto log = std::make_shared<CrossbarRouteLog>();
    ComPtr<IBaseFilter> camera = AddCamera(TestCameraOptions::Crossbars(count, log));
    ComPtr<IPin> analogue;
    // FALSE asks for a pin whether or not it is connected. That matters here, as the crossbar is
    // already attached to the analogue input.
    ASSERT_EQ(builder->FindPin(camera.Get(), PINDIR_INPUT, &PIN_CATEGORY_ANALOGVIDEOIN, nullptr, FALSE, 0,
                               analogue.Out()),
              S_OK);
    ComPtr<IPin> upstream;
    ASSERT_EQ(analogue->ConnectedTo(upstream.Out()), S_OK);
    ComPtr<IBaseFilter> nearFilter = PinFilter(upstream.Get());
    ComPtr<IAMCrossbar> near;
    ASSERT_EQ(nearFilter.As(&near), S_OK);
    ComPtr<IAMCrossbar> found;
    ASSERT_EQ(
        builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, camera.Get(), IID_IAMCrossbar, found.OutVoid()),
        S_OK);
    // With two crossbars in a row the upstream search must stop at the one next to the camera, not
    // at the far one.
    EXPECT_EQ(found.Get(), near.Get());

    LONG outputs = 0, inputs = 0;
    ASSERT_EQ(near->get_PinCounts(&outputs, &inputs), S_OK);
    // Inputs come first among the pins; the connected output follows them.
    std::vector<ComPtr<IPin>> pins = FilterPins(nearFilter.Get());
    ASSERT_EQ(pins.size(), static_cast<size_t>(inputs + outputs));
    EXPECT_EQ(PinDirection(pins[0].Get()), PINDIR_INPUT);
    EXPECT_EQ(pins[static_cast<size_t>(inputs)].Get(), upstream.Get());
    LONG related = 0, type = 0;
    // TRUE asks about an input pin. Input 0 is the tuner, and it is the one routed to output 0
    // below.
    ASSERT_EQ(near->get_CrossbarPinInfo(TRUE, 0, &related, &type), S_OK);
    EXPECT_EQ(type, PhysConn_Video_Tuner);
    EXPECT_EQ(near->CanRoute(0, 0), S_OK);
    EXPECT_EQ(near->CanRoute(0, inputs - 1), S_FALSE);  // an audio input to the video output
    // Inputs are numbered from 0, so the count itself is the first index out of range. A bad index
    // is an error, whereas a pair that exists but does not match is S_FALSE.
    EXPECT_EQ(near->CanRoute(0, inputs), E_INVALIDARG);
    ASSERT_EQ(near->Route(0, 0), S_OK);
    // Starts at -1 so that the 0 read back must have been written by the call.
    LONG routed = -1;
    EXPECT_EQ(near->get_IsRoutedTo(0, &routed), S_OK);
    EXPECT_EQ(routed, 0);
    EXPECT_EQ(log->routes.size(), 1u);

    // A second crossbar feeds the first one's auxiliary input.
    EXPECT_EQ(PinConnected(pins[1].Get()), count == 2);
    // Takes this pass's camera out of the graph before the next pass adds its own.
    graph->RemoveFilter(camera.Get());
  }
}

TEST_F(CaptureDoublesTest, DvFormatsAndTheDecoderOnlyATestSupplies) {
  ComPtr<IBaseFilter> camera = AddCamera(TestCameraOptions::DvCamera());
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                   config.OutVoid()),
            S_OK);
  AM_MEDIA_TYPE* format = nullptr;
  // GetFormat allocates the type, and the caller must free it with DeleteMediaType after the
  // checks.
  ASSERT_EQ(config->GetFormat(&format), S_OK);
  EXPECT_EQ(format->subtype, MEDIASUBTYPE_dvsd);
  EXPECT_EQ(format->formattype, FORMAT_VideoInfo);
  DeleteMediaType(format);

  ComPtr<IBaseFilter> decoder;
  // As with the overlay mixer, the decoder must be absent until the scoped registration below
  // supplies it.
  EXPECT_EQ(CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_ALL, IID_IBaseFilter, decoder.OutVoid()),
            REGDB_E_CLASSNOTREG);
  ScopedClassRegistration supplied(CLSID_DVVideoCodec, &CFakeDvDecoder::Create);
  ASSERT_EQ(CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_ALL, IID_IBaseFilter, decoder.OutVoid()),
            S_OK);
  ComPtr<IIPDVDec> display;
  ASSERT_EQ(decoder.As(&display), S_OK);
  // Set and then read back through the same interface, so the fake has to remember the value and
  // not just accept the call.
  ASSERT_EQ(display->put_IPDisplay(DVDECODERRESOLUTION_180x120), S_OK);
  int resolution = 0;
  EXPECT_EQ(display->get_IPDisplay(&resolution), S_OK);
  EXPECT_EQ(resolution, DVDECODERRESOLUTION_180x120);
}

// One picture layout: height is the signed value expected in the connected bitmap header, where a
// negative one means rows from the top down, and bytes is the size of one sample.
struct Layout {
  const char* name;
  TestCameraOptions options;
  LONG height;
  size_t bytes;
};

class PictureLayoutTest : public CaptureDoublesTest, public testing::WithParamInterface<Layout> {};

TEST_P(PictureLayoutTest, PicturesArriveInTheDevicesLayout) {
  const Layout& c = GetParam();
  ComPtr<IBaseFilter> camera = AddCamera(c.options);
  ComPtr<CRecordingSink> sink = CaptureFrames(camera.Get(), 1, 1);
  CMediaType connected;
  // Reads the type the pins really agreed on, so a sink that connected with a flipped or resized
  // format would be noticed.
  ASSERT_EQ(sink->Input()->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(VideoBitmapHeader(connected)->biHeight, c.height);
  ASSERT_EQ(sink->Samples().size(), 1u);
  EXPECT_EQ(sink->Samples()[0].data.size(), c.bytes);
}

// RGB24 rows are padded to a multiple of 4 bytes. At width 160 a row is 480 bytes and needs none,
// giving 480 * 120 = 57600 for either sign of the height. At width 162 a row is 486 bytes, padded
// to 488, so a renderer that assumes width * 3 would slant the picture.
INSTANTIATE_TEST_SUITE_P(
    Doubles, PictureLayoutTest,
    testing::Values(
        Layout{"TopDown", TestCameraOptions::OnlyFormat(MEDIASUBTYPE_RGB24, 160, -120), -120, 57600},
        Layout{"Width162", TestCameraOptions::OnlyFormat(MEDIASUBTYPE_RGB24, 162, 120), 120, 488 * 120}),
    [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_F(CaptureDoublesTest, NonRgb24CameraCannotReachAnRgb24Renderer) {
  ComPtr<IBaseFilter> camera = AddCamera(TestCameraOptions::OnlyFormat(MEDIASUBTYPE_YUY2, 320, 240));
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  // The sink accepts RGB24 only, and nothing on the way turns YUY2 into it, so rendering fails
  // while connecting and not later at Run.
  EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            VFW_E_NO_ACCEPTABLE_TYPES);
}

TEST_F(CaptureDoublesTest, TypeChangedInsideASampleIsCarriedByThatSample) {
  TestCameraOptions options = TestCameraOptions::OnlyFormat(MEDIASUBTYPE_RGB24, 160, 120);
  // The index counts from 0, so the second sample brings the new type.
  options.changeTypeAt = 1;
  options.changeTo = {MEDIASUBTYPE_RGB24, 320, 240};
  ComPtr<IBaseFilter> camera = AddCamera(options);
  ComPtr<CRecordingSink> sink = CaptureFrames(camera.Get(), 3, 3);
  const std::vector<CRecordingSink::Sample> samples = sink->Samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_FALSE(samples[0].carriedType);
  EXPECT_TRUE(samples[1].carriedType);
  // The type travels once, with the sample where it changes. The third sample carries none but
  // already has the new size, 320 * 240 * 3 = 230400 bytes, so a receiver has to remember the type
  // from the sample before.
  EXPECT_FALSE(samples[2].carriedType);
  EXPECT_EQ(samples[0].data.size(), 57600u);
  EXPECT_EQ(samples[2].data.size(), 230400u);
}

TEST_F(CaptureDoublesTest, ShortAndEmptySamples) {
  // Half of a 57600-byte picture is 28800 bytes. A zero-length sample still arrives and counts as
  // one, so a receiver must not assume that a delivered sample holds data.
  for (SampleLength length : {SampleLength::Half, SampleLength::Zero}) {
    TestCameraOptions options = TestCameraOptions::OnlyFormat(MEDIASUBTYPE_RGB24, 160, 120);
    options.length = length;
    ComPtr<IBaseFilter> camera = AddCamera(options);
    ComPtr<CRecordingSink> sink = CaptureFrames(camera.Get(), 1, 1);
    EXPECT_EQ(sink->Samples()[0].data.size(), length == SampleLength::Half ? 28800u : 0u);
    // The graph is stopped and both filters are taken out, so that the second length starts with a
    // fresh camera and sink.
    control->Stop();
    graph->RemoveFilter(camera.Get());
    graph->RemoveFilter(sink.Get());
  }
}

TEST_F(CaptureDoublesTest, RefusedSoundFormatsDoNotConnect) {
  // Each format breaks the sink's demand in one respect: the first has two channels at the right
  // rate, the second has one channel at the wrong rate.
  for (const WAVEFORMATEX& only : {PcmFormat(8000, 2, 16), PcmFormat(11025, 1, 16)}) {
    ComPtr<IBaseFilter> microphone =
        AddDevice(CLSID_AudioInputDeviceCategory, TestMicrophoneEntry("Refused", {only}));
    ComPtr<CRecordingSink> sink = AddSink(IsPcm8000Mono);
    EXPECT_EQ(
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.Get(), nullptr, sink.Get()),
        VFW_E_NO_ACCEPTABLE_TYPES);
  }
}

TEST_F(CaptureDoublesTest, FailingRunReachesTheMediaControl) {
  TestCameraOptions options;
  options.runResult = HRESULT_FROM_WIN32(170);
  ComPtr<IBaseFilter> camera = AddCamera(options);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  // The camera's own failure code must come back from Run unchanged, not replaced by a general
  // error.
  EXPECT_EQ(control->Run(), HRESULT_FROM_WIN32(170));
  // -1 is none of the filter states, so State_Stopped below proves that GetState wrote the value
  // and that the failed Run did not leave the graph half running.
  OAFilterState state = -1;
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(CaptureDoublesTest, DeviceThatStopsDeliveringRaisesNothing) {
  TestCameraOptions options = TestCameraOptions::OnlyFormat(MEDIASUBTYPE_RGB24, 160, 120);
  options.stopAfter = 2;
  ComPtr<IBaseFilter> camera = AddCamera(options);
  // Four ticks pass but two samples are expected. The surplus ticks give the camera time to
  // deliver a third, which the count below would catch.
  ComPtr<CRecordingSink> sink = CaptureFrames(camera.Get(), 4, 2);
  EXPECT_EQ(sink->Samples().size(), 2u);
  ComPtr<IMediaEvent> events;
  graph.As(&events);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // With a wait of 0, E_ABORT means that the queue is empty. A silent device raises neither a
  // completion nor an error, so code that needs to notice it has to watch for missing samples
  // itself.
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
}

}  // namespace
