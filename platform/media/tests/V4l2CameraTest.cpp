// Cameras on video nodes, over the fake driver: which nodes are listed and in what order, pixels
// converted from the formats cameras deliver and laid out by the sign of the height, the size
// and frame interval set on the node, inputs routed through the crossbar, a busy node failing
// Run, and a node unplugged while streaming. A last test opens a real node when there is one.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaResults.h"
#include "platform/media/PinWalk.h"
#include "platform/media/V4l2Camera.h"
#include "platform/media/testing/FakeVideoDriver.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// Serves both as the default picture interval of the formats and as the step of the manual clock,
// so that one tick stands for one picture.
constexpr REFERENCE_TIME kInterval = kUnitsPerSecond / 10;

// A negative height asks for top-down rows, as in a DIB header.
CMediaType Rgb(LONG width, LONG height, REFERENCE_TIME interval = kInterval) {
  return MakeRgb24VideoType(width, height, interval);
}

// Compares the three bytes of a pixel in the DIB's order of blue, green, red. Conversion from YUV
// rounds and loses some colour detail, so each byte may be off by 10.
void ExpectColour(const BYTE* pixel, const FakeColour& bgr, const char* where) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], bgr[i], 10) << where << " byte " << i;
}

// Joins the capture graph to a fake driver. A test adds nodes to the driver first, then creates
// cameras on them by number, and afterwards reads from the driver's state what the camera did to
// the node.
class V4l2CameraTest : public CaptureGraphTest {
 protected:
  // Shared with each camera the fixture creates, so the test and the cameras see the same nodes.
  std::shared_ptr<FakeVideoDriver> driver = std::make_shared<FakeVideoDriver>();

  // Uses EXPECT because the fatal ASSERT macros need a function that returns void. A failed
  // creation is recorded and yields a null pointer, and is not added to the graph.
  ComPtr<IBaseFilter> AddCamera(int node) {
    ComPtr<IBaseFilter> camera;
    EXPECT_EQ(CV4l2Camera::Create(driver, FakeVideoDriver::Path(node), IID_IBaseFilter, camera.OutVoid()),
              S_OK);
    if (camera) {
      EXPECT_TRUE(SUCCEEDED(graph->AddFilter(camera.Get(), u"Camera")));
    }
    return camera;
  }

  ComPtr<IAMStreamConfig> ConfigOf(IBaseFilter* camera) {
    ComPtr<IAMStreamConfig> config;
    EXPECT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig,
                                     config.OutVoid()),
              S_OK);
    return config;
  }

  // Runs camera -> sink for one picture and returns it.
  CRecordingSink::Sample OnePicture(IBaseFilter* camera) {
    ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
    EXPECT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, sink.Get()),
              S_OK);
    EXPECT_EQ(control->Run(), S_OK);
    // One tick is enough for the one picture wanted.
    Tick(kInterval);
    EXPECT_TRUE(sink->WaitForSamples(1, kTestWaitMs));
    // Stopping first means the sink is no longer being filled when its samples are copied.
    control->Stop();
    std::vector<CRecordingSink::Sample> samples = sink->Samples();
    // With no sample an empty one is returned, so the caller's size check fails instead of an
    // index running past the end.
    return samples.empty() ? CRecordingSink::Sample{} : samples[0];
  }
};

TEST_F(V4l2CameraTest, OnlyNodesThatCaptureAndStreamAreListedInNumberOrder) {
  FakeVideoNodeSetup metadata;
  metadata.card = "Camera Metadata";
  // Streams, but delivers metadata and not pictures.
  metadata.deviceCaps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  FakeVideoNodeSetup output;
  output.card = "Encoder Output";
  output.deviceCaps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
  FakeVideoNodeSetup readOnly;
  readOnly.card = "Read Only";
  // Captures video but offers it through read() alone, without streaming buffers, so it must be
  // left out as well.
  readOnly.deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;
  FakeVideoNodeSetup first;
  first.card = "Front Camera";
  FakeVideoNodeSetup second;
  second.card = "Desk Camera";
  // The nodes are added out of order, with 10 first, so that the expected order can't come from
  // the order of adding.
  driver->AddNode(10, second);
  driver->AddNode(1, metadata);
  driver->AddNode(0, first);
  driver->AddNode(2, output);
  driver->AddNode(3, readOnly);

  ScopedDeviceProvider unused(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware,
                              [] { return std::vector<DeviceEntry>{}; });
  const uint32_t cookie = AddVideoNodeProvider(driver);
  std::vector<std::string> names;
  for (const DeviceEntry& entry : ListDevices(CLSID_VideoInputDeviceCategory))
    names.push_back(entry.friendlyName);
  // The provider is removed before the first ASSERT, which could leave the test early and keep the
  // provider registered for later tests.
  RemoveDeviceProvider(cookie);
  // Only the fake's cameras (no real node on a test machine) and no synthetic one beside them.
  ASSERT_GE(names.size(), 2u);
  // Counting from the end allows for entries of other providers ahead of the two fake cameras.
  EXPECT_EQ(names[names.size() - 2], "Front Camera");
  EXPECT_EQ(names.back(), "Desk Camera");
  // Asking a node what it can do takes an open descriptor. None may remain, neither on the listed
  // nodes 0 and 10 nor on the rejected node 1.
  for (const FakeVideoNodeState& state : {driver->State(0), driver->State(1), driver->State(10)})
    EXPECT_EQ(state.openDescriptors, 0);

  // The system's folder scan sorts by number, not by text.
  const std::filesystem::path folder = std::filesystem::path(std::getenv("TARVO_ROOT")) / "dev";
  std::filesystem::create_directories(folder);
  // Sorted as text, video10 would come before video2. videoX has no number and vbi0 another
  // prefix, so both are dropped.
  for (const char* name : {"video10", "video2", "video0", "videoX", "vbi0"})
    std::ofstream(folder / name).put('x');
  // The entries are plain files, so this scan goes by name and does not ask whether a node is a
  // device.
  EXPECT_EQ(ListVideoNodes(folder.string()),
            (std::vector<std::string>{(folder / "video0").string(), (folder / "video2").string(),
                                      (folder / "video10").string()}));
}

// One format a node delivers together with the height the graph asks for; the sign of the height
// selects the row order.
struct PixelCase {
  uint32_t pixelFormat;
  LONG height;  // negative: top-down pictures
};

class V4l2PixelTest : public V4l2CameraTest, public testing::WithParamInterface<PixelCase> {};

TEST_P(V4l2PixelTest, PicturesAreConvertedToDibRowsInTheHeightsOrder) {
  FakeVideoNodeSetup setup;
  // The node offers this single format, so the camera has no other to choose and must convert from
  // it.
  setup.formats = {{GetParam().pixelFormat, 160, 120}};
  driver->AddNode(0, setup);
  ComPtr<IBaseFilter> camera = AddCamera(0);
  ASSERT_TRUE(camera);
  const CMediaType wanted = Rgb(160, GetParam().height);
  ASSERT_EQ(ConfigOf(camera.Get())->SetFormat(&wanted), S_OK);

  const CRecordingSink::Sample picture = OnePicture(camera.Get());
  ASSERT_EQ(picture.data.size(), 57600u);
  const BYTE* firstRow = picture.data.data();
  // The last of 120 rows starts after 119 rows of 160 * 3 = 480 bytes, at byte 57120.
  const BYTE* lastRow = picture.data.data() + 119 * 480;
  // A DIB of positive height stores the bottom row of the picture first, so the fake's bottom
  // colour is expected at the start of the buffer.
  const bool bottomUp = GetParam().height > 0;
  ExpectColour(firstRow, bottomUp ? setup.bottom : setup.top, "first row");
  // Byte 477 is where the last pixel of the row begins, 159 * 3. Checking both ends of the row
  // catches one that was converted short or shifted.
  ExpectColour(firstRow + 477, bottomUp ? setup.bottom : setup.top, "first row end");
  ExpectColour(lastRow, bottomUp ? setup.top : setup.bottom, "last row");
  // The node stays on its own format: the conversion to RGB24 happens in the camera and is not
  // asked of the driver.
  EXPECT_EQ(driver->State(0).format.pixelformat, GetParam().pixelFormat);
}

// V4L2's RGB24 stores red first while a DIB stores blue first, so that case needs its bytes
// swapped and BGR24 does not. YUYV runs with both signs to show that the row order is independent
// of the conversion.
INSTANTIATE_TEST_SUITE_P(
    Formats, V4l2PixelTest,
    testing::Values(PixelCase{V4L2_PIX_FMT_YUYV, 120}, PixelCase{V4L2_PIX_FMT_YUYV, -120},
                    PixelCase{V4L2_PIX_FMT_UYVY, 120}, PixelCase{V4L2_PIX_FMT_YUV420, 120},
                    PixelCase{V4L2_PIX_FMT_RGB24, 120}, PixelCase{V4L2_PIX_FMT_BGR24, -120}));

TEST_F(V4l2CameraTest, StreamConfigurationSetsSizeAndIntervalOnTheNode) {
  FakeVideoNodeSetup setup;
  // 640 x 480 is listed first, so finding 320 as the width below shows that the preferred size
  // wins over the node's order.
  setup.formats = {
      {V4L2_PIX_FMT_YUYV, 640, 480}, {V4L2_PIX_FMT_YUYV, 320, 240}, {V4L2_PIX_FMT_RGB24, 176, 144}};
  driver->AddNode(0, setup);
  ComPtr<IBaseFilter> camera = AddCamera(0);
  ComPtr<IAMStreamConfig> config = ConfigOf(camera.Get());

  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(VideoBitmapHeader(*current)->biWidth, 320);  // the preferred size when offered
  DeleteMediaType(current);

  // A size the node does not offer is refused; the camera does not scale pictures to fit.
  const CMediaType unknownSize = Rgb(100, 100);
  EXPECT_EQ(config->SetFormat(&unknownSize), VFW_E_INVALIDMEDIATYPE);
  const CMediaType wanted = Rgb(176, 144, kUnitsPerSecond / 30);
  ASSERT_EQ(config->SetFormat(&wanted), S_OK);
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(VideoBitmapHeader(*current)->biSizeImage, 176u * 3 * 144);
  DeleteMediaType(current);

  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  // Read while the graph runs, because the stream is switched off again at Stop.
  const FakeVideoNodeState state = driver->State(0);
  EXPECT_TRUE(state.streaming);
  EXPECT_EQ(state.format.width, 176u);
  EXPECT_EQ(state.format.height, 144u);
  // 176 x 144 is offered in RGB24 alone, so the chosen size decides the node's pixel format.
  EXPECT_EQ(state.format.pixelformat, V4L2_PIX_FMT_RGB24);
  EXPECT_EQ(state.timePerFrame.numerator, 1u);
  // A thirtieth of a second is 333333 units after the integer division, which is slightly less
  // than 1/30. The camera has to round to reach the exact fraction expected here.
  EXPECT_EQ(state.timePerFrame.denominator, 30u);
  EXPECT_EQ(config->SetFormat(&wanted), VFW_E_NOT_STOPPED);
  control->Stop();
  EXPECT_FALSE(driver->State(0).streaming);
}

TEST_F(V4l2CameraTest, NodeInputsBecomeACrossbarThatSelectsThem) {
  FakeVideoNodeSetup setup;
  // The first input names its type; the other four share the default type, so the connector kinds
  // expected below can be told apart by their names alone.
  setup.inputs = {
      {"Television", V4L2_INPUT_TYPE_TUNER}, {"Composite 1"}, {"S-Video"}, {"Component"}, {"HDMI"}};
  driver->AddNode(0, setup);
  FakeVideoNodeSetup single;
  driver->AddNode(1, single);
  ComPtr<IBaseFilter> camera = AddCamera(0);
  ComPtr<IBaseFilter> plain = AddCamera(1);

  ComPtr<IAMCrossbar> crossbar;
  // The test adds no crossbar of its own. The builder finds one upstream of the camera because the
  // node has several inputs.
  ASSERT_EQ(
      builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, camera.Get(), IID_IAMCrossbar, crossbar.OutVoid()),
      S_OK);
  LONG outputs = 0, inputs = 0;
  ASSERT_EQ(crossbar->get_PinCounts(&outputs, &inputs), S_OK);
  ASSERT_EQ(inputs, 5);
  const LONG expected[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo,
                           PhysConn_Video_YRYBY, PhysConn_Video_AUX};
  for (LONG i = 0; i < inputs; ++i) {
    LONG related = 0, type = 0;
    // TRUE asks about an input pin, and the crossbar's input numbers follow the node's.
    ASSERT_EQ(crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type), S_OK);
    EXPECT_EQ(type, expected[i]) << i;
  }
  // The arguments are output, then input. The route reaches the node at once, without the graph
  // having to run.
  EXPECT_EQ(crossbar->Route(0, 2), S_OK);
  EXPECT_EQ(driver->State(0).input, 2u);
  EXPECT_EQ(crossbar->Route(0, 4), S_OK);
  EXPECT_EQ(driver->State(0).input, 4u);

  // The node without listed inputs gets no crossbar. Which error reports that is left open, so the
  // check is just for anything but S_OK.
  ComPtr<IAMCrossbar> none;
  EXPECT_NE(
      builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, plain.Get(), IID_IAMCrossbar, none.OutVoid()),
      S_OK);
}

// An errno for the step at which the node refuses, with 0 for a step that works, and the result
// that Run must then give.
struct RunFault {
  const char* name;
  int setFormatError;
  int streamOnError;
  HRESULT expected;
};

class V4l2RunFaultTest : public V4l2CameraTest, public testing::WithParamInterface<RunFault> {};

TEST_P(V4l2RunFaultTest, NodeThatRefusesToStreamFailsRun) {
  FakeVideoNodeSetup setup;
  setup.setFormatError = GetParam().setFormatError;
  setup.streamOnError = GetParam().streamOnError;
  driver->AddNode(0, setup);
  ComPtr<IBaseFilter> camera = AddCamera(0);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  // Connecting succeeds even when setting the format is going to fail, so the fault first shows at
  // Run.
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  EXPECT_EQ(control->Run(), GetParam().expected);
  // Taken before Stop, so it shows that the failed Run cleaned up after itself. The single open
  // descriptor checked below is the camera's own, which it keeps while it exists.
  const FakeVideoNodeState state = driver->State(0);
  EXPECT_FALSE(state.streaming);
  control->Stop();
  // The node is usable again once the fault is gone: nothing was left mapped or requested.
  EXPECT_EQ(state.openDescriptors, 1);
}

// EBUSY gives the busy result at either step, so a caller can tell a camera in use from a broken
// one; another errno, such as EIO, becomes E_FAIL.
INSTANTIATE_TEST_SUITE_P(Faults, V4l2RunFaultTest,
                         testing::Values(RunFault{"BusyAtFormat", EBUSY, 0, kVideoDeviceBusy},
                                         RunFault{"BusyAtStreamOn", 0, EBUSY, kVideoDeviceBusy},
                                         RunFault{"StreamOnRefused", 0, EIO, E_FAIL}),
                         [](const testing::TestParamInfo<RunFault>& info) {
                           // The name becomes part of the test's name, so it must be unique among
                           // the cases and use just letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(V4l2CameraTest, UnpluggedNodeEndsTheStreamWithAnEvent) {
  FakeVideoNodeSetup setup;
  // The node yields two pictures and is then gone. Three ticks leave one on which the camera meets
  // the loss.
  setup.unplugAfter = 2;
  driver->AddNode(0, setup);
  ComPtr<IBaseFilter> camera = AddCamera(0);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  for (int tick = 0; tick < 3; ++tick) Tick(kInterval);
  // The loss must also end the stream, or filters further down would wait for a third picture.
  ASSERT_TRUE(sink->WaitForEndOfStream(kTestWaitMs));
  EXPECT_EQ(sink->Samples().size(), 2u);

  ComPtr<IMediaEvent> events;
  graph.As(&events);
  bool lost = false;
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // A timeout of 0 empties the queue without waiting. Other events may be queued too, so the loop
  // looks at all of them and frees the parameters of each.
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    lost = lost || code == EC_DEVICE_LOST;
    events->FreeEventParams(code, p1, p2);
  }
  EXPECT_TRUE(lost);
  // Losing the device must not keep the graph from stopping in the normal way.
  EXPECT_EQ(control->Stop(), S_OK);
}

// Runs only where the machine has a camera: its node opens and offers RGB24 pictures.
TEST(V4l2RealNodeTest, RealNodeOffersPictures) {
  const std::vector<VideoNodeInfo> nodes = ListVideoCaptureNodes(*SystemVideoDeviceOps());
  if (nodes.empty()) GTEST_SKIP() << "no video capture node on this machine";
  ComPtr<IBaseFilter> camera;
  const HRESULT hr =
      CV4l2Camera::Create(SystemVideoDeviceOps(), nodes[0].path, IID_IBaseFilter, camera.OutVoid());
  // A camera held by another program is no fault of the code, so the test is skipped. Other errors
  // still fail it.
  if (hr == kVideoDeviceBusy) GTEST_SKIP() << nodes[0].path << " is in use";
  ASSERT_EQ(hr, S_OK) << nodes[0].path;
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(camera->EnumPins(pins.Out()), S_OK);
  ComPtr<IPin> pin;
  // COM enumerators accept a null count when a single element is asked for.
  ASSERT_EQ(pins->Next(1, pin.Out(), nullptr), S_OK);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  EXPECT_TRUE(type->subtype == MEDIASUBTYPE_RGB24);
  DeleteMediaType(type);
}

}  // namespace
