// The capture graph built over the media layer's test devices: which branch each kind of device
// takes, what it leaves of the use flags, the size step, and the frame hand-over.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "Capture/Graph/MediaRenderer.h"
#include "Capture/Graph/MediaSources.h"
#include "Capture/Graph/testing/TestClip.h"
#include "platform/com/Runtime.h"
#include "platform/core/testing/Eventually.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/media/MediaClasses.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaType.h"
#include "platform/media/testing/TestDevices.h"
#include "shared/Memory.h"

using namespace Capture::Testing;
using namespace platform::Testing;

namespace Capture {
namespace {

using namespace platform;
using Transport::MediaTypeEntry;

// Settings kept in fields, starting with video and audio both wanted. Init writes back what it
// could not provide, so after a build the two use flags tell which media are in the graph.
class FakeSettings : public ICaptureSettings {
 public:
  int GetUseMulti() override { return useMulti; }
  int GetUseVideo() override { return useVideo; }
  int GetUseAudio() override { return useAudio; }
  void SetUseVideo(int use) override { useVideo = use; }
  void SetUseAudio(int use) override { useAudio = use; }
  int GetVideoInput() override { return videoInput; }
  void SetVideoInput(int input) override { videoInput = input; }

  int useMulti = 0;
  int useVideo = 1;
  int useAudio = 1;
  int videoInput = -1;
};

// Takes the channels first, while PcmFormat wants the rate first; samples are 16 bits.
WAVEFORMATEX Pcm(WORD channels, DWORD rate) { return PcmFormat(rate, channels, 16); }

// Lists one camera and one microphone (either may be left out) for the life of the object.
class ListedDevices {
 public:
  // The options are turned into provider entries and the catalogue is dropped last, so that the
  // next lookup sees just these devices. An object has to be alive before Init is called.
  ListedDevices(std::optional<TestCameraOptions> camera, std::optional<WAVEFORMATEX> microphone) {
    std::vector<DeviceEntry> cameras;
    if (camera) cameras.push_back(TestCameraEntry("Camera", *camera));
    std::vector<DeviceEntry> microphones;
    if (microphone) microphones.push_back(TestMicrophoneEntry("Microphone", {*microphone}));
    // A failing device keeps the synthetic ones out of a category the test leaves empty.
    if (cameras.empty()) cameras.push_back(FailingBindEntry("Broken camera", E_FAIL));
    if (microphones.empty()) microphones.push_back(FailingBindEntry("Broken microphone", E_FAIL));
    // The provider's function runs after this constructor has returned, so it holds a copy of the
    // list and not a reference to the local.
    m_video.emplace(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware,
                    [cameras] { return cameras; });
    m_audio.emplace(CLSID_AudioInputDeviceCategory, DeviceProviderKind::Hardware,
                    [microphones] { return microphones; });
    CMediaSources::Deinit();
  }
  // The body runs before the members are destroyed: the lists are dropped first, then the
  // providers withdrawn, and a later lookup starts without either.
  ~ListedDevices() { CMediaSources::Deinit(); }

 private:
  std::optional<ScopedDeviceProvider> m_video;
  std::optional<ScopedDeviceProvider> m_audio;
};

class MediaRendererTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // Devices listed in a test body are withdrawn before this runs, while the renderer still holds
    // the graph built on them. It is released here, ahead of CoUninitialize.
    renderer.Deinit();
    CoUninitialize();
  }

  FakeSettings settings;
  CMediaRenderer renderer{&settings};
  CCaptureLimits limits;
};

// One set of devices and what Init makes of it. An absent camera or microphone is left out of the
// listing; the use flags are those after Init, and overlay tells whether the overlay mixer is in
// the graph.
struct Branch {
  const char* name;
  std::optional<TestCameraOptions> camera;
  std::optional<WAVEFORMATEX> microphone;
  bool builds;
  int useVideo;
  int useAudio;
  bool overlay;
};

class GraphBranchTest : public MediaRendererTest, public testing::WithParamInterface<Branch> {};

TEST_P(GraphBranchTest, BuildsWhatTheDevicesAllow) {
  const Branch& c = GetParam();
  // Both classes are registered for every row, so a row without the overlay lacks it because of
  // its pins and not because the mixer could not be created.
  ScopedClassRegistration mixer(CLSID_OverlayMixer, CFakeOverlayMixer::Create);
  ScopedClassRegistration decoder(CLSID_DVVideoCodec, CFakeDvDecoder::Create);
  ListedDevices devices(c.camera, c.microphone);
  EXPECT_EQ(renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1), c.builds ? 1 : 0);
  // Both flags start at 1, so a 0 here was written by Init for a medium it could not build.
  EXPECT_EQ(settings.useVideo, c.useVideo);
  EXPECT_EQ(settings.useAudio, c.useAudio);
  EXPECT_EQ(renderer.OverlayMixer() != nullptr, c.overlay);
  // The dummy renderer goes with the overlay mixer: it must be open exactly when the mixer is in
  // use.
  EXPECT_EQ(renderer.DummyRendererOpen(), c.overlay);
  if (c.builds) {
    EXPECT_NE(renderer.RotCookie(), 0u);
  }
}

// One channel at 8000 samples a second, a format the graph takes. The stereo row differs only in
// its channel count and loses its sound for it.
const WAVEFORMATEX kMono8k = Pcm(1, 8000);

// An analogue card with a video port: the builder path, with the overlay mixer.
TestCameraOptions VideoPortOnly() {
  // No log is passed, as the routes are not looked at here.
  TestCameraOptions options = TestCameraOptions::Crossbars(1, nullptr);
  options.videoPortPin = true;
  return options;
}

// A build fails only when neither medium is left. A camera without a capture pin still builds if
// there is a microphone, with the video flag cleared, and fails alone. Each row's name becomes the
// suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(
    Devices, GraphBranchTest,
    testing::Values(
        Branch{"Camera", TestCameraOptions{}, kMono8k, true, 1, 1, false},
        Branch{"TildeCapturePin", TestCameraOptions::TildeCapturePin(), std::nullopt, true, 1, 0, false},
        // DV on an interleaved pin needs a decoder that converts, which this system has not.
        Branch{"InterleavedDvPin", TestCameraOptions::InterleavedPin(), kMono8k, true, 0, 1, false},
        // A capture pin beside the video port is connected directly, without the mixer.
        Branch{"VideoPortAndCapturePin", TestCameraOptions::VideoPortPin(), std::nullopt, true, 1, 0, false},
        Branch{"AnalogueCardWithVideoPort", VideoPortOnly(), std::nullopt, true, 1, 0, true},
        Branch{"NoCapturePinWithMicrophone", TestCameraOptions::NoCapturePin(), kMono8k, true, 0, 1, false},
        Branch{"NoCapturePinAlone", TestCameraOptions::NoCapturePin(), std::nullopt, false, 0, 0, false},
        Branch{"StereoMicrophone", TestCameraOptions{}, Pcm(2, 8000), true, 1, 0, false},
        Branch{"NoDevices", std::nullopt, std::nullopt, false, 0, 0, false}),
    [](const testing::TestParamInfo<Branch>& info) { return std::string(info.param.name); });

TEST_F(MediaRendererTest, VideoPortWithoutDirectDrawLeavesTheOverlayOutOfUse) {
  ScopedClassRegistration mixer(CLSID_OverlayMixer, CFakeOverlayMixer::Create);
  ListedDevices devices(VideoPortOnly(), std::nullopt);
  SetDirectDrawMissingForTesting(true);
  // An EXPECT and not an ASSERT, so that the switch below is set back even on failure; it is
  // global and would take DirectDraw from later tests.
  EXPECT_EQ(renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1), 1);
  SetDirectDrawMissingForTesting(false);
  // The missing library costs the overlay alone: the build above still succeeds.
  EXPECT_EQ(renderer.OverlayMixer(), nullptr);
  EXPECT_FALSE(renderer.DummyRendererOpen());
}

TEST_F(MediaRendererTest, OlderBuilderBuildsWhenTheNewerIsMissing) {
  ListedDevices devices(TestCameraOptions{}, kMono8k);
  HideCaptureGraphBuilder2ForTesting(true);
  // The result is kept and checked after the class is visible again, so that a failure cannot
  // leave it hidden for other tests.
  const int built = renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1);
  HideCaptureGraphBuilder2ForTesting(false);
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(renderer.UsesOlderBuilder());
}

TEST_F(MediaRendererTest, SoundDisallowedByTheLimitsBuildsVideoOnly) {
  ListedDevices devices(TestCameraOptions{}, kMono8k);
  // The limits are made from a single video entry, with no entry for sound.
  MediaTypeEntry videoOnly;
  videoOnly.VCT = 9;
  videoOnly.SizeX = 160;
  videoOnly.SizeY = 120;
  videoOnly.FrameRate = 10;
  limits.UpdateFromChannels({videoOnly}, true, true);
  // The microphone is listed and would work, so this shows that Init respects a flag already at 0
  // and does not turn it back on.
  settings.useAudio = 0;
  EXPECT_EQ(renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1), 1);
  EXPECT_EQ(settings.useVideo, 1);
  EXPECT_EQ(settings.useAudio, 0);
}

TEST_F(MediaRendererTest, DvCameraGetsAQuarterSizeDecoderAndKeepsItsFormat) {
  ScopedClassRegistration decoder(CLSID_DVVideoCodec, CFakeDvDecoder::Create);
  ListedDevices devices(TestCameraOptions::DvCamera(), std::nullopt);
  renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1);
  ComPtr<IBaseFilter> found;
  // The decoder is looked up by the name it has in the graph, which proves that it was added and
  // not merely created.
  ASSERT_EQ(renderer.Graph()->FindFilterByName(u"DV Decoder", found.Out()), S_OK);
  ComPtr<IIPDVDec> display;
  ASSERT_EQ(found->QueryInterface(IID_IIPDVDec, display.OutVoid()), S_OK);
  int resolution = 0;
  display->get_IPDisplay(&resolution);
  EXPECT_EQ(resolution, DVDECODERRESOLUTION_180x120);
}

// The size step writes width, height and the frame interval (whole milliseconds) into the format.
TEST_F(MediaRendererTest, SizeStepSetsTheFrameIntervalFromTheRate) {
  EXPECT_EQ(CMediaRenderer::FrameIntervalMs(0.0f), 100000) << "the rate is raised to 0.01";
  // 1000 / 30 is 33.3, cut to 33 whole milliseconds.
  EXPECT_EQ(CMediaRenderer::FrameIntervalMs(30.0f), 33);
  ListedDevices devices(TestCameraOptions{}, std::nullopt);
  // The source comes with a reference of its own, which Adopt takes over without adding another.
  ComPtr<IBaseFilter> camera = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceVideo(0));
  ASSERT_TRUE(camera);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(CMediaRenderer::GetOutPin(camera.Get(), &MEDIATYPE_Video)
                ->QueryInterface(IID_IAMStreamConfig, config.OutVoid()),
            S_OK);
  MediaTypeEntry type;
  type.VCT = 9;
  type.SizeX = 160;
  type.SizeY = 120;
  type.FrameRate = 30.0f;
  limits.UpdateFromChannels({type}, true, true);
  // The size asked for, 176 by 144, differs from the 160 by 120 in the limits, so the checks below
  // show which is written: the size comes from the arguments and only the rate from the limits.
  renderer.SetSizes(nullptr, config.Get(), 176, 144, &limits);
  AM_MEDIA_TYPE* format = nullptr;
  ASSERT_EQ(config->GetFormat(&format), S_OK);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(format->pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 176);
  EXPECT_EQ(info->bmiHeader.biHeight, 144);
  // The field counts units of 100 ns. The interval was first cut to 33 ms, so it is 33 * 10000 =
  // 330000 and not the exact 333333.
  EXPECT_EQ(info->AvgTimePerFrame, 330000);
  // GetFormat allocates the format for its caller, who has to free it, block included.
  DeleteMediaType(format);
}

TEST_F(MediaRendererTest, SendingFetchesWaitForGenerationWhilePreviewFetchesDoNot) {
  ListedDevices devices(TestCameraOptions{}, kMono8k);
  ASSERT_EQ(renderer.Init(nullptr, 160, 120, &limits, 0, 0, 0), 1);
  renderer.Play();
  EXPECT_FALSE(renderer.IsStopped());
  uint8_t* frame = nullptr;
  uint16_t width = 0, height = 0;
  uint32_t last = 0;
  int previewed = 0;
  // Frames arrive on the graph's own thread, so the first preview fetches may find none; the fetch
  // is repeated until one succeeds or the time is up.
  platform::Testing::Eventually(
      [&] {
        // The last argument tells a sending fetch, 0, from a preview fetch, 1. The sending one is
        // tried in each round, so it must stay empty even when frames have begun to arrive.
        EXPECT_EQ(renderer.GetVideoFrame(&frame, &width, &height, 0, &last, nullptr, 0), 0)
            << "generation is off";
        previewed = renderer.GetVideoFrame(&frame, &width, &height, 0, &last, nullptr, 1);
        return previewed != 0;
      },
      5000);
  // Stops here without a frame, as the size and the buffer below are set only by a successful
  // fetch.
  ASSERT_EQ(previewed, 1);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  // The fetched frame belongs to the caller and is freed with the shared allocator's own function.
  Shared::MemFree(frame);

  uint8_t* block = nullptr;
  uint32_t size = 0;
  // The pointers are good here, so the refusal can only come from generation being off. Once it is
  // on, the null block pointer is what gets reported.
  EXPECT_EQ(renderer.GetAudioFrame(&block, &size, nullptr), CMediaRenderer::kAudioNoGeneration);
  renderer.SetFrameGeneration(1);
  EXPECT_EQ(renderer.GetAudioFrame(nullptr, &size, nullptr), CMediaRenderer::kAudioBadPointer);
  renderer.Stop();
  EXPECT_TRUE(renderer.IsStopped());
}

// Capturing from a clip: both media when the clip has them, video alone for a silent clip, and
// nothing without a clip to load.
TEST_F(MediaRendererTest, ClipGraphsTakeTheMediaTheClipHas) {
  const std::string clip = testing::TempDir() + "graph-clip.avi";
  // What the clip holds, the path given to the source, and the expected result of Init with the
  // flags it leaves.
  struct Case {
    bool sound;
    std::string path;
    int built;
    int useVideo;
    int useAudio;
  };
  for (const Case& c : {Case{true, clip, 1, 1, 1}, Case{false, clip, 1, 1, 0}, Case{true, "", 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.sound << " " << c.path);
    TestClip written;
    written.sound = c.sound;
    ASSERT_TRUE(WriteTestClip(clip, written));
    SetClipPath(c.path);
    // Init in the round before may have cleared a flag. The values are assigned into the same
    // object because the renderer keeps a pointer to it.
    settings = FakeSettings();
    // Takes the media from the clip and not from the capture devices.
    settings.useMulti = 1;
    EXPECT_EQ(renderer.Init(nullptr, 160, 120, &limits, 0, 0, 1), c.built);
    EXPECT_EQ(settings.useVideo, c.useVideo);
    EXPECT_EQ(settings.useAudio, c.useAudio);
    // Releases the graph on the clip before the next round writes the same file again and builds
    // with the same renderer.
    renderer.Deinit();
  }
  // The clip path is kept outside the renderer and would carry over to later tests.
  SetClipPath("");
  std::remove(clip.c_str());
}

TEST_F(MediaRendererTest, PinUtilitiesAndNukeDownstream) {
  ListedDevices devices(TestCameraOptions::TildeCapturePin(), std::nullopt);
  ComPtr<IBaseFilter> camera = ComPtr<IBaseFilter>::Adopt(CMediaSources::GetMediaSourceVideo(0));
  ASSERT_TRUE(camera);
  EXPECT_FALSE(CMediaRenderer::GetOutPin(camera.Get(), &MEDIATYPE_Video)) << "its pin lists no types";
  EXPECT_TRUE(CMediaRenderer::GetNamedPin(camera.Get(), u"~CAPTURE"));
  // A null type accepts any output pin, so this finds the pin that the search by video type just
  // missed.
  EXPECT_TRUE(CMediaRenderer::GetOutPin(camera.Get(), nullptr));
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.OutVoid()),
            S_OK);
  // The filter has to be in the graph first, or finding it afterwards would prove nothing about
  // NukeDownstream.
  graph->AddFilter(camera.Get(), u"Camera");
  CMediaRenderer::NukeDownstream(camera.Get(), graph.Get());  // nothing connected: nothing removed
  ComPtr<IBaseFilter> still;
  EXPECT_EQ(graph->FindFilterByName(u"Camera", still.Out()), S_OK);
}

}  // namespace
}  // namespace Capture
