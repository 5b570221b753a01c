// Devices' settings as IDeviceControls gives them: a video node's controls over the fake driver
// (their kinds, ranges and menus, values clamped and rounded by the driver, refusals, values
// shared by every filter of the node, a driver that cannot walk its controls), the synthetic
// camera's brightness and contrast drawn into its pictures, and a microphone's capture mixer.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/audio/AlsaDevices.h"
#include "platform/media/AlsaSound.h"
#include "platform/media/SyntheticPicture.h"
#include "platform/media/V4l2Camera.h"
#include "platform/media/testing/FakeSoundMixer.h"
#include "platform/media/testing/FakeVideoDriver.h"
#include "platform/media/testing/TestDevices.h"
#include "platform/media/tests/MediaTestSupport.h"

using namespace platform::Testing;

using namespace platform;

namespace {

// The number of the node most tests add to the fake driver. The filter reaches it through the path
// made from the same number, so the two have to match.
constexpr int kNode = 1;

// Answers an empty pointer for a null device and for one without the interface, so callers test
// the pointer instead of a result code. A returned interface holds its own reference on the
// filter.
ComPtr<IDeviceControls> ControlsOf(IBaseFilter* device) {
  ComPtr<IDeviceControls> controls;
  if (device != nullptr) device->QueryInterface(IID_IDeviceControls, controls.OutVoid());
  return controls;
}

class VideoNodeControlsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  // Makes a new filter of the node at each call, all over the same driver. The local camera
  // pointer goes at the return, and the controls' reference keeps the filter alive from then on.
  ComPtr<IDeviceControls> Open() {
    ComPtr<IBaseFilter> camera;
    EXPECT_EQ(CV4l2Camera::Create(driver, FakeVideoDriver::Path(kNode), IID_IBaseFilter, camera.OutVoid()),
              S_OK);
    return ControlsOf(camera.Get());
  }

  // Shared with the filters made from it, so a test can set up nodes beforehand and look at what
  // reached the driver afterwards.
  std::shared_ptr<FakeVideoDriver> driver = std::make_shared<FakeVideoDriver>();
};

TEST_F(VideoNodeControlsTest, ControlsAreListedWithTheirKindsRangesMenusAndStates) {
  FakeVideoNodeSetup setup;
  setup.controls = TypicalCameraControls();
  // A skipped menu item, a read-only control, a disabled one and a kind with no single value.
  setup.controls[3].menu = {"Disabled", "", "60 Hz"};
  // The control is appended last but has an id between automatic white balance and power line
  // frequency, so it also shows that the list comes back in id order and not in the order of the
  // setup.
  FakeVideoControl readOnly;
  readOnly.id = V4L2_CID_GAIN;
  readOnly.name = "Gain";
  readOnly.maximum = 10;
  readOnly.flags = V4L2_CTRL_FLAG_READ_ONLY;
  // A copy of the read-only control with another id and flag, so the disabled flag is what keeps
  // it off the list.
  FakeVideoControl disabled = readOnly;
  disabled.id = V4L2_CID_GAMMA;
  disabled.flags = V4L2_CTRL_FLAG_DISABLED;
  FakeVideoControl wide = readOnly;
  wide.id = V4L2_CID_SHARPNESS;
  wide.type = V4L2_CTRL_TYPE_INTEGER64;
  // The copied read-only flag is cleared, which leaves the 64-bit type as the one reason for
  // leaving this control out.
  wide.flags = 0;
  setup.controls.insert(setup.controls.end(), {readOnly, disabled, wide});
  driver->AddNode(kNode, setup);
  ComPtr<IDeviceControls> controls = Open();
  ASSERT_TRUE(controls);
  std::vector<DeviceControl> list;
  ASSERT_EQ(controls->GetControls(&list), S_OK);

  struct Expected {
    uint32_t id;
    const char* name;
    DeviceControlType type;
    int32_t minimum, maximum, step, value;
    bool readOnly, inactive;
  };
  // The rows stand in ascending id order, with the camera class's pan reset last. The white
  // balance temperature is inactive because automatic white balance is 1.
  const Expected expected[] = {
      {V4L2_CID_BRIGHTNESS, "Brightness", DeviceControlType::Integer, 0, 255, 1, 128, false, false},
      {V4L2_CID_CONTRAST, "Contrast", DeviceControlType::Integer, 0, 100, 5, 50, false, false},
      {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", DeviceControlType::Boolean, 0, 1, 1, 1, false,
       false},
      {V4L2_CID_GAIN, "Gain", DeviceControlType::Integer, 0, 10, 1, 0, true, false},
      {V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", DeviceControlType::Menu, 0, 2, 1, 1, false,
       false},
      {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", DeviceControlType::Integer, 2800,
       6500, 10, 4600, false, true},
      {V4L2_CID_PAN_RESET, "Pan, Reset", DeviceControlType::Button, 0, 0, 1, 0, false, false},
  };
  // An ASSERT, because the loop below indexes the expected rows by the length of the list.
  ASSERT_EQ(list.size(), std::size(expected)) << "gamma (disabled) and sharpness (64-bit) are left out";
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(list[i].id, expected[i].id);
    EXPECT_EQ(list[i].name, expected[i].name);
    EXPECT_EQ(list[i].type, expected[i].type);
    EXPECT_EQ(list[i].minimum, expected[i].minimum);
    EXPECT_EQ(list[i].maximum, expected[i].maximum);
    EXPECT_EQ(list[i].step, expected[i].step) << "a step of 0 counts as 1";
    EXPECT_EQ(list[i].value, expected[i].value);
    EXPECT_EQ(list[i].readOnly, expected[i].readOnly);
    EXPECT_EQ(list[i].inactive, expected[i].inactive);
  }
  ASSERT_EQ(list[4].choices.size(), 2u) << "the skipped item is left out";
  EXPECT_EQ(list[4].choices[0].label, "Disabled");
  // A choice's value is its index in the driver's menu, not its place in the list: with item 1
  // skipped, the second choice has value 2. Setting a menu has to use this value.
  EXPECT_EQ(list[4].choices[1].value, 2);
  EXPECT_EQ(list[4].choices[1].label, "60 Hz");
}

// Each case sets one value on a new driver and reads it back. The field kept is the value
// afterwards: the adjusted one after a success, the earlier one after a refusal.
TEST_F(VideoNodeControlsTest, TheDriverDecidesWhatASetValueBecomes) {
  struct Case {
    const char* what;
    uint32_t id;
    int32_t set;
    HRESULT result;
    int32_t kept;
  };
  // Contrast has a step of 5: 52 is nearer to 50 and 53 nearer to 55. Numbers outside a range are
  // moved to its end, as 300 becomes 255, but a menu index of 5 is refused and the menu keeps its
  // 1.
  const Case cases[] = {
      {"above the range", V4L2_CID_BRIGHTNESS, 300, S_OK, 255},
      {"below the range", V4L2_CID_BRIGHTNESS, -4, S_OK, 0},
      {"rounded down to a step", V4L2_CID_CONTRAST, 52, S_OK, 50},
      {"a half step rounds up", V4L2_CID_CONTRAST, 53, S_OK, 55},
      {"any true value is 1", V4L2_CID_AUTO_WHITE_BALANCE, 7, S_OK, 1},
      {"a menu item beyond the list", V4L2_CID_POWER_LINE_FREQUENCY, 5, E_INVALIDARG, 1},
      {"a menu item", V4L2_CID_POWER_LINE_FREQUENCY, 0, S_OK, 0},
      {"a busy control", V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000, kVideoDeviceBusy, 4600},
      {"a read-only control", V4L2_CID_GAIN, 3, E_ACCESSDENIED, 0},
      {"no such control", V4L2_CID_HUE, 3, E_INVALIDARG, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new driver for each case, so that a value set by one row cannot become the starting value
    // of the next.
    driver = std::make_shared<FakeVideoDriver>();
    FakeVideoNodeSetup setup;
    setup.controls = TypicalCameraControls();
    // Index 4 is the white balance temperature. The driver's EBUSY must come out as
    // kVideoDeviceBusy, and the value stays 4600.
    setup.controls[4].setError = EBUSY;
    FakeVideoControl gain;
    gain.id = V4L2_CID_GAIN;
    gain.name = "Gain";
    gain.maximum = 10;
    gain.flags = V4L2_CTRL_FLAG_READ_ONLY;
    setup.controls.push_back(gain);
    driver->AddNode(kNode, setup);
    ComPtr<IDeviceControls> controls = Open();
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->SetControlValue(c.id, c.set), c.result);
    // No row keeps -1, so a read that leaves the variable untouched is noticed.
    int32_t value = -1;
    const HRESULT read = controls->GetControlValue(c.id, &value);
    // The node has no hue control, so reading fails like setting did and there is no kept value to
    // compare.
    if (c.id == V4L2_CID_HUE) {
      EXPECT_EQ(read, E_INVALIDARG);
      continue;
    }
    EXPECT_EQ(read, S_OK);
    EXPECT_EQ(value, c.kept);
  }
}

// Two filters are opened on one node. A change made through either must show in the other, which
// holds only if values and states are asked of the driver and not remembered in the filter.
TEST_F(VideoNodeControlsTest, ValuesBelongToTheNodeAndRuleEachOther) {
  FakeVideoNodeSetup setup;
  setup.controls = TypicalCameraControls();
  driver->AddNode(kNode, setup);
  ComPtr<IDeviceControls> first = Open();
  ComPtr<IDeviceControls> second = Open();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->SetControlValue(V4L2_CID_BRIGHTNESS, 40), S_OK);
  int32_t seen = 0;
  ASSERT_EQ(second->GetControlValue(V4L2_CID_BRIGHTNESS, &seen), S_OK);
  EXPECT_EQ(seen, 40) << "another filter of the node sees the value";

  // Set through the second filter and looked at through the first: switching the automatic mode
  // off makes the temperature active for both.
  ASSERT_EQ(second->SetControlValue(V4L2_CID_AUTO_WHITE_BALANCE, 0), S_OK);
  std::vector<DeviceControl> list;
  ASSERT_EQ(first->GetControls(&list), S_OK);
  // Without the added gain control the temperature stands at index 4. The id is asserted first, so
  // a changed order fails here and not as a wrong state below.
  ASSERT_EQ(list[4].id, static_cast<uint32_t>(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
  EXPECT_FALSE(list[4].inactive) << "the automatic mode is off";
  EXPECT_EQ(first->SetControlValue(V4L2_CID_PAN_RESET, 1), S_OK);
  // A button keeps no value that could be read back, so the driver's record of its last set is
  // what shows that the press arrived.
  EXPECT_EQ(driver->State(kNode).controlSets.back(), (std::pair<uint32_t, int32_t>{V4L2_CID_PAN_RESET, 1}));
}

TEST_F(VideoNodeControlsTest, ADriverThatCannotWalkItsControlsIsAskedIdById) {
  FakeVideoNodeSetup setup;
  setup.controls = TypicalCameraControls();
  // The fake driver now refuses to step from one control to the next, so the filter has to try
  // known ids one after the other.
  setup.walksControls = false;
  FakeVideoControl privateControl;
  // Stands for a control of the driver's own, numbered from V4L2_CID_PRIVATE_BASE and therefore
  // outside the user class's ids.
  privateControl.id = V4L2_CID_PRIVATE_BASE;
  privateControl.name = "Private";
  privateControl.maximum = 3;
  setup.controls.push_back(privateControl);
  driver->AddNode(kNode, setup);
  ComPtr<IDeviceControls> controls = Open();
  ASSERT_TRUE(controls);
  std::vector<DeviceControl> list;
  ASSERT_EQ(controls->GetControls(&list), S_OK);
  std::vector<std::string> names;
  for (const DeviceControl& control : list) names.push_back(control.name);
  // The user class's ids and the private ones; the camera class is reached only by walking.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Brightness", "Contrast", "White Balance, Automatic",
                                      "Power Line Frequency", "White Balance Temperature", "Private"}));

  driver->AddNode(kNode + 1, FakeVideoNodeSetup{});
  ComPtr<IBaseFilter> bare;
  ASSERT_EQ(CV4l2Camera::Create(driver, FakeVideoDriver::Path(kNode + 1), IID_IBaseFilter, bare.OutVoid()),
            S_OK);
  // The list still holds the six controls of the first node, so finding it empty also shows that
  // GetControls replaces the contents instead of appending.
  ASSERT_EQ(ControlsOf(bare.Get())->GetControls(&list), S_OK);
  EXPECT_TRUE(list.empty()) << "a node without controls has none";
}

// The synthetic camera's settings are shared by the whole process, so they are reset after each
// test; otherwise a brightness set here would change the pictures of later tests.
class SyntheticCameraControlsTest : public CaptureGraphTest {
 protected:
  void TearDown() override {
    SyntheticCameraSettings::Shared().Reset();
    CaptureGraphTest::TearDown();
  }
};

TEST_F(SyntheticCameraControlsTest, BrightnessAndContrastAreDrawnIntoThePicturesAfterTheStamp) {
  // A tenth of a second in REFERENCE_TIME units, used both as the format's frame interval and as
  // the step of the clock.
  constexpr REFERENCE_TIME kInterval = kUnitsPerSecond / 10;
  ComPtr<IBaseFilter> camera = AddFilter(&CSyntheticCamera::Create);
  ComPtr<IDeviceControls> controls = ControlsOf(camera.Get());
  ASSERT_TRUE(controls);
  struct Case {
    uint32_t id;
    int32_t set;
    int32_t kept;
  };
  // The rows run in order on one camera, and the last value of each control stays for the picture
  // below: brightness 40, contrast 50. Brightness 150 stops at the limit of 100. Contrast moves in
  // steps of 10, so 44 goes down to 40 and 45 up to 50.
  const Case cases[] = {{SyntheticCameraSettings::kBrightnessId, 150, 100},
                        {SyntheticCameraSettings::kBrightnessId, 40, 40},
                        {SyntheticCameraSettings::kContrastId, 44, 40},
                        {SyntheticCameraSettings::kContrastId, 45, 50}};
  for (const Case& c : cases) {
    EXPECT_EQ(controls->SetControlValue(c.id, c.set), S_OK);
    int32_t kept = 0;
    EXPECT_EQ(controls->GetControlValue(c.id, &kept), S_OK);
    EXPECT_EQ(kept, c.kept) << c.set;
  }
  EXPECT_EQ(controls->SetControlValue(9, 1), E_INVALIDARG);

  // Brightness 40, contrast 50 %: each sample s becomes 128 + (s - 128) / 2 + 40.
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), IID_IAMStreamConfig,
                                   config.OutVoid()),
            S_OK);
  const CMediaType small = MakeRgb24VideoType(160, 120, kInterval);
  // Fixes the picture size before the stream is rendered, so the sample has the same 160 by 120
  // layout as the picture drawn for comparison.
  ASSERT_EQ(config->SetFormat(&small), S_OK);
  ComPtr<CRecordingSink> sink = AddSink(IsRgb24);
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, sink.Get()),
            S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  Tick(kInterval);
  ASSERT_TRUE(sink->WaitForSamples(1, kTestWaitMs));
  control->Stop();
  const std::vector<BYTE> picture = sink->Samples()[0].data;
  // Starts at 99, so a stamp that was not read cannot pass for picture number 0.
  uint32_t number = 99;
  ASSERT_TRUE(ReadSyntheticStamp(picture.data(), picture.size(), &number, nullptr));
  EXPECT_EQ(number, 0u);
  std::vector<BYTE> plain(picture.size());
  // The same picture drawn directly, without brightness or contrast, as the base for the sum
  // below.
  DrawSyntheticPicture(plain.data(), plain.size(), MEDIASUBTYPE_RGB24, 160, 120, 0);
  size_t wrong = 0;
  // Starts behind the stamp, which is not altered and so stays readable. The division cuts toward
  // zero: a sample of 201 gives 128 + 36 + 40 = 204, and 29 gives 128 - 49 + 40 = 119. Wrong bytes
  // are counted, so a bad picture makes one failure and not thousands.
  for (size_t i = kSyntheticStampSize; i < plain.size(); ++i)
    if (picture[i] != std::clamp(128 + (plain[i] - 128) * 50 / 100 + 40, 0, 255)) ++wrong;
  EXPECT_EQ(wrong, 0u);

  ComPtr<IBaseFilter> derived;
  ASSERT_EQ(TestCameraEntry("Derived").create(IID_IBaseFilter, derived.OutVoid()), S_OK);
  EXPECT_FALSE(ControlsOf(derived.Get())) << "a camera built on the synthetic one has no settings";
}

TEST(MicrophoneControlsTest, AMicrophonesSettingsAreItsMixersCaptureControls) {
  auto mixer = std::make_shared<FakeSoundMixer>();
  mixer->AddMixer("card", TypicalCaptureMixerControls());
  ComPtr<IBaseFilter> microphone;
  // The microphone is tied to its mixer by the device name, so "card" has to be the name the fake
  // mixer was added under.
  ASSERT_EQ(CAlsaMicrophone::Create("card", IID_IBaseFilter, microphone.OutVoid(), mixer), S_OK);
  ComPtr<IDeviceControls> controls = ControlsOf(microphone.Get());
  ASSERT_TRUE(controls);
  std::vector<DeviceControl> list;
  ASSERT_EQ(controls->GetControls(&list), S_OK);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Capture Volume");
  // A volume above the range succeeds and is cut to the maximum of 31, while the choice 2 below is
  // refused, as with a video node's menu.
  EXPECT_EQ(controls->SetControlValue(kMixerVolume, 99), S_OK);
  EXPECT_EQ(mixer->Value("card", kMixerVolume), 31) << "a volume stays within its range";
  // Each mixer element has its own block of kMixerIdsPerElement ids, so this sum names the choice
  // of the second element.
  EXPECT_EQ(controls->SetControlValue(kMixerIdsPerElement + kMixerChoice, 2), E_INVALIDARG);
  EXPECT_EQ(controls->SetControlValue(kMixerIdsPerElement + kMixerChoice, 1), S_OK);
  // The record holds 31 and not the 99 asked for, so the volume was cut before it reached the
  // mixer. The refused choice does not appear at all.
  EXPECT_EQ(mixer->Sets("card"), (std::vector<std::pair<uint32_t, int32_t>>{
                                     {kMixerVolume, 31}, {kMixerIdsPerElement + kMixerChoice, 1}}));
}

TEST(MicrophoneControlsTest, ASoundDeviceOnNoCardHasNoMixerControls) {
  // A file device from a test configuration: it opens for capture, but on no card.
  const std::filesystem::path folder = std::filesystem::path(std::getenv("TARVO_ROOT")) / "mixer";
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before ALSA opens it.
  std::ofstream(folder / "in.raw") << "0000";
  // ALSA's file plugin takes captured sound from the infile and passes the rest to the null
  // device, so the test needs no sound hardware.
  std::ofstream(folder / "asound.conf")
      << "pcm.tarvofilemic {\n type file\n slave.pcm \"null\"\n file \"/dev/null\"\n"
      << " infile \"" << (folder / "in.raw").string() << "\"\n format \"raw\"\n}\n";
  SetAlsaConfigFile((folder / "asound.conf").string());
  // Starts with one entry, so the empty list below shows that the call cleared it and did not
  // merely add nothing.
  std::vector<DeviceControl> list{DeviceControl{}};
  EXPECT_EQ(SystemSoundMixerOps()->ListCaptureControls("tarvofilemic", &list), S_OK);
  EXPECT_TRUE(list.empty());
  // Listing a device without a card succeeds with no controls, but setting one fails, since no id
  // exists there.
  EXPECT_EQ(SystemSoundMixerOps()->SetCaptureControl("tarvofilemic", kMixerVolume, 1), E_INVALIDARG);
  // A device that does not exist is treated like one without controls: S_OK and an empty list, so
  // callers need no separate error path.
  EXPECT_EQ(SystemSoundMixerOps()->ListCaptureControls("tarvo_no_such_device", &list), S_OK);
  EXPECT_TRUE(list.empty());
  SetAlsaConfigFile("");
}

}  // namespace
