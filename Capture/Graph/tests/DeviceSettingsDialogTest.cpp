// A capture device's settings dialog, over the fake video driver's camera controls, a sound card
// microphone on a fake mixer and the synthetic devices: a row of the right kind for every
// control, opened at 20,20 from its owner; a change reaching the device at once and the rows
// showing what the device kept (rounded, refused, or another control greyed by it); and a device
// without settings saying so in a box.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Capture/Graph/DeviceSettingsDialog.h"
#include "Capture/Graph/MediaSources.h"
#include "platform/com/Runtime.h"
#include "platform/media/AlsaSound.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/SyntheticMicrophone.h"
#include "platform/media/V4l2Camera.h"
#include "platform/media/testing/FakeSoundMixer.h"
#include "platform/media/testing/FakeVideoDriver.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"

using namespace platform::Testing;

namespace Capture {
namespace {

using namespace platform;

constexpr const char* kOwnerClass = "SettingsTestOwner";
// The node number, used both to build the device path and to ask the fake driver for its state.
constexpr int kNode = 3;
// The rows of TypicalCameraControls: the control item of row r is 1001 + 4r.
constexpr int kBrightness = 1001;
// Each row takes four ids: the label is 1000 + 4r and the value text 1002 + 4r. Contrast is row 1,
// so its label is 1004, its slider 1005 and its value 1006.
constexpr int kBrightnessValue = 1002;
constexpr int kContrast = 1005;
constexpr int kContrastValue = 1006;
// A check box or a button carries its own text, so the tests read the name of such a row from the
// control item and not from a label.
constexpr int kAutoWhiteBalance = 1009;
constexpr int kPowerLine = 1013;
constexpr int kTemperature = 1017;
constexpr int kPanReset = 1021;

std::string ItemText(HWND dialog, int id) { return GetDlgItemString(dialog, id); }

// Holds an owner window, a fake video driver and a scripted user. A test makes a device, usually
// through Camera, and passes it to Show, which queues the user's steps and then runs the dialog to
// its end. What the device kept is then read from the fake driver, mixer or settings behind it,
// apart from what the dialog displayed.
class DeviceSettingsDialogTest : public testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = kOwnerClass;
    RegisterClass(&wc);
    // The owner stands away from the screen's corner so that an offset from the owner differs from
    // one from the screen: with 20 added, the dialog belongs at 50,60 and not at 20,20.
    owner = CreateWindowEx(0, kOwnerClass, "", WS_POPUP | WS_VISIBLE, 30, 40, 320, 240, nullptr, nullptr,
                           nullptr, nullptr);
    user.Pump();
  }
  void TearDown() override {
    DestroyWindow(owner);
    // These settings are shared by the whole process, so a contrast changed in one test would
    // still be there in the next.
    SyntheticCameraSettings::Shared().Reset();
    // The catalogue is static too; it is dropped before COM is uninitialised so that a later test
    // lists its devices afresh.
    CMediaSources::Deinit();
    CoUninitialize();
  }

  // Adds the node to the driver the fixture holds at that moment and opens a camera on it. A test
  // that replaces the driver must do so before this call, or the camera and the later State checks
  // would use different drivers.
  ComPtr<IBaseFilter> Camera(FakeVideoNodeSetup setup) {
    driver->AddNode(kNode, std::move(setup));
    ComPtr<IBaseFilter> camera;
    EXPECT_EQ(CV4l2Camera::Create(driver, FakeVideoDriver::Path(kNode), IID_IBaseFilter, camera.OutVoid()),
              S_OK);
    return camera;
  }

  static FakeVideoNodeSetup Typical() {
    FakeVideoNodeSetup setup;
    setup.controls = TypicalCameraControls();
    return setup;
  }

  // Shows the device's dialog: act runs on it (its input is then handled), look reads it, and
  // OK ends it.
  int Show(IBaseFilter* device, const std::function<void(HWND)>& act, const std::function<void(HWND)>& look) {
    HWND shown = nullptr;
    // Both steps are queued before the dialog is shown, because ShowDeviceSettings returns only
    // once the dialog has ended. The dialog is the active window when the first step runs, and its
    // handle is kept for the second.
    user.WhenIdle([&] {
      shown = GetActiveWindow();
      if (act) act(shown);
    });
    // A step of its own, so that the input made by act has been handled by the time look reads the
    // rows. Reading in the first step would show the values from before the change.
    user.WhenIdle([&] {
      if (look) look(shown);
      // OK comes after look, since the dialog's items can no longer be read once it has closed.
      user.ClickControl(shown, IDOK);
    });
    const int result = ShowDeviceSettings(device, "Cam", owner);
    // A stall means the dialog was left waiting with no scripted step to end it.
    EXPECT_FALSE(user.Stalled());
    return result;
  }

  // Key presses go to the window with the focus, so a slider needs it before Press.
  void Focus(HWND dialog, int id) { SetFocus(GetDlgItem(dialog, id)); }

  std::shared_ptr<FakeVideoDriver> driver = std::make_shared<FakeVideoDriver>();
  HWND owner = nullptr;
  ScriptedUser user{ScriptedUser::Options{false, ScriptedUser::kStallLimitMs}};
};

// The reading step copies everything into locals, and the expectations run after Show has
// returned, when the dialog itself is gone.
TEST_F(DeviceSettingsDialogTest, EveryControlGetsARowOfItsKindAtTheOwnersOffset) {
  ComPtr<IBaseFilter> camera = Camera(Typical());
  std::string caption;
  RECT dialogRect{};
  std::map<int, std::string> texts;
  LRESULT brightnessMax = 0, contrastMax = 0, contrastPos = 0, comboCount = 0;
  std::string comboChosen;
  // These start as the opposite of what is expected, so the test also fails if the reading step
  // never runs.
  bool temperatureEnabled = true, temperatureLabelEnabled = true, autoChecked = false;
  std::vector<std::string> cutLabels;
  const int result = Show(camera.Get(), nullptr, [&](HWND dialog) {
    // Every label's text fits its item in the dialog's font.
    for (int id : {1000, 1004, 1012, 1016}) {
      HWND label = GetDlgItem(dialog, id);
      HDC dc = GetDC(label);
      // A window's device context starts out with a default font. Unless the label's own font is
      // selected, the extent would be measured for text that is not the one drawn.
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(label, WM_GETFONT, 0, 0)));
      const std::string text = ItemText(dialog, id);
      SIZE extent{};
      GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &extent);
      ReleaseDC(label, dc);
      RECT client;
      GetClientRect(label, &client);
      // Text wider than the client area would be cut off on screen. The labels concerned are
      // collected so that a failure can name one.
      if (extent.cx > client.right) cutLabels.push_back(text);
    }
    temperatureLabelEnabled = IsWindowEnabled(GetDlgItem(dialog, 1016)) != FALSE;
    char text[128] = {};
    GetWindowText(dialog, text, sizeof text);
    caption = text;
    GetWindowRect(dialog, &dialogRect);
    for (int id : {1000, kBrightnessValue, 1004, kContrastValue, kAutoWhiteBalance, 1012, 1016, kPanReset})
      texts[id] = ItemText(dialog, id);
    // The range and position messages speak in slider units. For brightness these match the
    // device's values; for contrast they count steps, so the value text is read separately.
    brightnessMax = SendDlgItemMessage(dialog, kBrightness, TBM_GETRANGEMAX, 0, 0);
    contrastMax = SendDlgItemMessage(dialog, kContrast, TBM_GETRANGEMAX, 0, 0);
    contrastPos = SendDlgItemMessage(dialog, kContrast, TBM_GETPOS, 0, 0);
    autoChecked = IsDlgButtonChecked(dialog, kAutoWhiteBalance) == BST_CHECKED;
    temperatureEnabled = IsWindowEnabled(GetDlgItem(dialog, kTemperature)) != FALSE;
    comboCount = SendDlgItemMessage(dialog, kPowerLine, CB_GETCOUNT, 0, 0);
    comboChosen = ItemText(dialog, kPowerLine);
  });
  EXPECT_EQ(result, kDeviceSettingsShown);
  EXPECT_EQ(caption, "Cam Properties");
  POINT origin{0, 0};
  // The offset is measured from the owner's client area, so its origin is converted to screen
  // coordinates first.
  ClientToScreen(owner, &origin);
  EXPECT_EQ(dialogRect.left, origin.x + kDeviceSettingsOffset);
  EXPECT_EQ(dialogRect.top, origin.y + kDeviceSettingsOffset);
  EXPECT_EQ(texts[1000], "Brightness");
  EXPECT_EQ(texts[kBrightnessValue], "128");
  EXPECT_EQ(brightnessMax, 255);
  EXPECT_EQ(texts[1004], "Contrast");
  // 0 to 100 in steps of 5: twenty steps, 50 is the tenth.
  EXPECT_EQ(contrastMax, 20);
  EXPECT_EQ(contrastPos, 10);
  EXPECT_EQ(texts[kContrastValue], "50");
  EXPECT_EQ(texts[kAutoWhiteBalance], "White Balance, Automatic");
  EXPECT_TRUE(autoChecked);
  EXPECT_EQ(texts[1012], "Power Line Frequency");
  EXPECT_EQ(texts[1016], "White Balance Temperature");
  EXPECT_FALSE(temperatureEnabled) << "inactive while the automatic mode is on";
  EXPECT_FALSE(temperatureLabelEnabled) << "its whole row greys";
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(cutLabels.empty()) << cutLabels.front();
  EXPECT_EQ(comboCount, 3);
  EXPECT_EQ(comboChosen, "50 Hz");
  EXPECT_EQ(texts[kPanReset], "Pan, Reset");
  // Filling the rows may only read from the device: a set made while opening would change a camera
  // the user merely looked at.
  EXPECT_TRUE(driver->State(kNode).controlSets.empty()) << "opening changes nothing";
}

TEST_F(DeviceSettingsDialogTest, ChangesReachTheDeviceAtOnceAndRowsShowWhatItKept) {
  // One change made by the user. A null setup keeps the typical controls, act makes the change,
  // sets is what the driver must have recorded, and shown is the text that shownItem must end
  // with.
  struct Case {
    const char* what;
    std::function<void(FakeVideoNodeSetup&)> setup;
    // The lambdas in the table capture nothing, so the fixture is handed to them as an argument.
    std::function<void(DeviceSettingsDialogTest&, HWND)> act;
    std::vector<std::pair<uint32_t, int32_t>> sets;  // what the driver took, in order
    bool lastSetOnly;  // a drag sets every position the thumb passes: only the last is compared
    int shownItem;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"End on the brightness slider",
       nullptr,
       [](DeviceSettingsDialogTest& t, HWND d) {
         // End moves the slider to its maximum, 255, in a single set.
         t.Focus(d, kBrightness);
         t.user.Press(VK_END);
       },
       {{V4L2_CID_BRIGHTNESS, 255}},
       false,
       kBrightnessValue,
       "255"},
      {"a step right on the contrast slider",
       nullptr,
       [](DeviceSettingsDialogTest& t, HWND d) {
         // One slider unit is one device step of 5, so a single key press takes the contrast from
         // 50 to 55.
         t.Focus(d, kContrast);
         t.user.Press(VK_RIGHT);
       },
       {{V4L2_CID_CONTRAST, 55}},
       false,
       kContrastValue,
       "55"},
      {"the brightness thumb dragged to the right end",
       nullptr,
       [](DeviceSettingsDialogTest& t, HWND d) {
         RECT r;
         GetWindowRect(GetDlgItem(d, kBrightness), &r);
         const int middle = (r.top + r.bottom) / 2;
         // The x of the thumb at value 128 in a range of 0 to 255: 7 in from the left edge, then
         // the value scaled over the width less 15. In a slider 115 wide that is 7 + 100 * 128 /
         // 255 = 57. The drag has to begin on the thumb for the thumb to follow the mouse.
         const int thumb = r.left + 7 + (r.right - r.left - 15) * 128 / 255;
         // The drag ends 40 beyond the right edge, so the thumb must stop at the maximum and not
         // run past it.
         t.user.Drag(POINT{thumb, middle}, POINT{r.right + 40, middle});
       },
       {{V4L2_CID_BRIGHTNESS, 255}},
       true,
       kBrightnessValue,
       "255"},
      {"a refused contrast keeps the old value",
       [](FakeVideoNodeSetup& s) { s.controls[1].setError = EBUSY; },
       [](DeviceSettingsDialogTest& t, HWND d) {
         // The setup makes the second control, contrast, answer a set with EBUSY. The driver
         // records nothing, and both the slider and its text must return to 50.
         t.Focus(d, kContrast);
         t.user.Press(VK_RIGHT);
       },
       {},
       false,
       kContrastValue,
       "50"},
      {"the automatic white balance turned off",
       nullptr,
       [](DeviceSettingsDialogTest& t, HWND d) { t.user.ClickControl(d, kAutoWhiteBalance); },
       {{V4L2_CID_AUTO_WHITE_BALANCE, 0}},
       false,
       kAutoWhiteBalance,
       "White Balance, Automatic"},
      {"60 Hz chosen",
       nullptr,
       [](DeviceSettingsDialogTest& t, HWND d) {
         // The click opens the list, Down moves from 50 Hz to 60 Hz and Return takes it. Three
         // inputs must still make just one set, with the value 2.
         t.user.ClickControl(d, kPowerLine);
         t.user.Press(VK_DOWN);
         t.user.Press(VK_RETURN);
       },
       {{V4L2_CID_POWER_LINE_FREQUENCY, 2}},
       false,
       kPowerLine,
       "60 Hz"},
      {"the button pressed",
       nullptr,
       [](DeviceSettingsDialogTest& t, HWND d) { t.user.ClickControl(d, kPanReset); },
       {{V4L2_CID_PAN_RESET, 1}},
       false,
       kPanReset,
       "Pan, Reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new driver for each case, so the node starts with its typical values and the recorded sets
    // hold this case's changes alone.
    driver = std::make_shared<FakeVideoDriver>();
    FakeVideoNodeSetup setup = Typical();
    if (c.setup) c.setup(setup);
    ComPtr<IBaseFilter> camera = Camera(setup);
    std::string shown;
    bool temperatureEnabled = false;
    // No slider here can stand at -1, so a position that was never read cannot pass for a right
    // one.
    LRESULT brightnessPos = -1, contrastPos = -1;
    Show(
        camera.Get(), [&](HWND d) { c.act(*this, d); },
        [&](HWND d) {
          shown = ItemText(d, c.shownItem);
          temperatureEnabled = IsWindowEnabled(GetDlgItem(d, kTemperature)) != FALSE;
          brightnessPos = SendDlgItemMessage(d, kBrightness, TBM_GETPOS, 0, 0);
          contrastPos = SendDlgItemMessage(d, kContrast, TBM_GETPOS, 0, 0);
        });
    // The sliders stand where the driver's values are (contrast counts steps of 5).
    std::map<uint32_t, int32_t> values = driver->State(kNode).controls;
    EXPECT_EQ(brightnessPos, values[V4L2_CID_BRIGHTNESS]);
    // The driver holds the contrast in its own units and the slider counts steps: 55 kept by the
    // driver is position 11.
    EXPECT_EQ(contrastPos, values[V4L2_CID_CONTRAST] / 5);
    std::vector<std::pair<uint32_t, int32_t>> sets = driver->State(kNode).controlSets;
    // How many positions a drag passes through is not fixed, so all but the last set are dropped:
    // 180, 220, 255 would leave 255.
    if (c.lastSetOnly && !sets.empty()) sets.erase(sets.begin(), sets.end() - 1);
    EXPECT_EQ(sets, c.sets);
    EXPECT_EQ(shown, c.shown);
    // Checked in each case, not just the one that turns the automatic mode off: the temperature
    // must be enabled exactly when the driver holds 0 for that mode, and stay grey after unrelated
    // changes.
    EXPECT_EQ(temperatureEnabled, driver->State(kNode).controls[V4L2_CID_AUTO_WHITE_BALANCE] == 0)
        << "the temperature follows the automatic mode";
  }
}

TEST_F(DeviceSettingsDialogTest, TheSyntheticCameraShowsTheValuesItRoundsTo) {
  ComPtr<IBaseFilter> camera;
  ASSERT_EQ(CSyntheticCamera::Create(nullptr, IID_IBaseFilter, camera.OutVoid()), S_OK);
  std::string contrast;
  Show(
      camera.Get(),
      [&](HWND d) {
        Focus(d, kContrast);
        // Page Down raises the contrast by one page, 20, which takes it from 100 to 120.
        user.Press(VK_NEXT);
      },
      [&](HWND d) { contrast = ItemText(d, kContrastValue); });
  int32_t kept = 0;
  // Read from the shared settings and not from the dialog, to prove that the change reached the
  // camera and was not merely displayed.
  ASSERT_TRUE(SyntheticCameraSettings::Shared().Get(SyntheticCameraSettings::kContrastId, &kept));
  EXPECT_EQ(kept, 120) << "a page is two steps of 10";
  EXPECT_EQ(contrast, "120");
}

TEST_F(DeviceSettingsDialogTest, AMicrophoneShowsItsCardsCaptureMixer) {
  auto mixer = std::make_shared<FakeSoundMixer>();
  // The mixer is found by the name the microphone is created with, so both must say "card".
  mixer->AddMixer("card", TypicalCaptureMixerControls());
  ComPtr<IBaseFilter> microphone;
  ASSERT_EQ(CAlsaMicrophone::Create("card", IID_IBaseFilter, microphone.OutVoid(), mixer), S_OK);
  std::string volume, source;
  Show(
      microphone.Get(),
      [&](HWND d) {
        // The ids follow from the row number whatever the device, so the brightness slider's id is
        // the volume slider here. Home takes it to its minimum, 0.
        SetFocus(GetDlgItem(d, kBrightness));
        user.Press(VK_HOME);
        // 1005 is the control of row 1, the capture switch; 1009, read below, is that of row 2,
        // the capture source.
        user.ClickControl(d, 1005);
      },
      [&](HWND d) {
        volume = ItemText(d, kBrightnessValue);
        source = ItemText(d, 1009);
      });
  EXPECT_EQ(volume, "0");
  EXPECT_EQ(mixer->Value("card", kMixerVolume), 0);
  EXPECT_EQ(mixer->Value("card", kMixerSwitch), 0) << "the capture switch was clicked off";
  EXPECT_EQ(source, "Mic");
}

// Asking for the settings of a device that has none never does nothing: no dialog opens, and a
// box over the owner says why, titled as the dialog would have been.
TEST_F(DeviceSettingsDialogTest, ADeviceWithoutSettingsSaysWhyNoDialogOpens) {
  auto mixer = std::make_shared<FakeSoundMixer>();
  ComPtr<IBaseFilter> cardless;
  // The fake mixer has no entry called "file", so this microphone is created without trouble but
  // has no controls to show.
  ASSERT_EQ(CAlsaMicrophone::Create("file", IID_IBaseFilter, cardless.OutVoid(), mixer), S_OK);
  ComPtr<IBaseFilter> synthetic;
  ASSERT_EQ(CSyntheticMicrophone::Create(nullptr, IID_IBaseFilter, synthetic.OutVoid()), S_OK);
  ComPtr<IBaseFilter> controlless = Camera(FakeVideoNodeSetup{});
  // Three devices that exist but offer no controls share one text; a null device gets another, yet
  // all four return the same result.
  const struct {
    const char* what;
    IBaseFilter* device;
    const char* text;
  } cases[] = {
      {"camera without controls", controlless.Get(), "Mic has no settings that can be changed."},
      {"microphone without a mixer", cardless.Get(), "Mic has no settings that can be changed."},
      {"synthetic microphone", synthetic.Get(), "Mic has no settings that can be changed."},
      {"no device", nullptr, "Mic is not available."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The user keeps the boxes of earlier cases, so the count is compared with the one taken
    // before this call.
    const size_t before = user.MessageBoxes().size();
    // A dialog would wait for a user who never comes: the stall ends it with another result.
    EXPECT_EQ(ShowDeviceSettings(c.device, "Mic", owner), kDeviceWithoutSettings);
    // Stops the test here if no box came up, since back() below needs one and would otherwise read
    // an earlier case's box.
    ASSERT_EQ(user.MessageBoxes().size(), before + 1);
    EXPECT_EQ(user.MessageBoxes().back().text, c.text);
    EXPECT_EQ(user.MessageBoxes().back().caption, "Mic Properties");
    EXPECT_EQ(user.MessageBoxes().back().owner, owner);
  }
  EXPECT_FALSE(user.Stalled());
}

TEST_F(DeviceSettingsDialogTest, TheCataloguesDevicesOpenTheirDialogByIndex) {
  driver->AddNode(kNode, Typical());
  // The cookie is needed to withdraw the provider at the end; unlike the scoped provider used
  // further down, this one does not go by itself.
  const uint32_t cookie = AddVideoNodeProvider(driver);
  setenv(kCaptureDevicesVariable, "hardware", 1);
  // The catalogue is dropped after the provider and the variable are set, so that the next lookup
  // lists the devices under both.
  CMediaSources::Deinit();
  std::string caption;
  // The caption has to be read while the dialog is up, so it is taken in the same step that then
  // clicks OK.
  user.WhenIdle([&] {
    char text[128] = {};
    GetWindowText(GetActiveWindow(), text, sizeof text);
    caption = text;
    user.ClickControl(GetActiveWindow(), IDOK);
  });
  // By index the result is 1 when the dialog was shown and 0 when no device has that index.
  EXPECT_EQ(ShowVideoDeviceProperties(0, owner), 1);
  EXPECT_EQ(caption, "Fake Camera Properties");
  EXPECT_EQ(ShowVideoDeviceProperties(1, owner), 0) << "no second camera";

  // A sound card microphone, listed with the name the catalogue gives it.
  auto mixer = std::make_shared<FakeSoundMixer>();
  mixer->AddMixer("card", TypicalCaptureMixerControls());
  // The provider and the entry's create function each hold the mixer by shared pointer, so it
  // lives as long as either can still open the microphone.
  ScopedDeviceProvider microphones(CLSID_AudioInputDeviceCategory, DeviceProviderKind::Hardware, [mixer] {
    return std::vector<DeviceEntry>{{"Card Mic", true, [mixer](REFIID iid, void** out) {
                                       return CAlsaMicrophone::Create("card", iid, out, mixer);
                                     }}};
  });
  // The first call has already filled the catalogue, so it is dropped again to let the new
  // microphone be listed.
  CMediaSources::Deinit();
  user.WhenIdle([&] {
    char text[128] = {};
    GetWindowText(GetActiveWindow(), text, sizeof text);
    caption = text;
    user.ClickControl(GetActiveWindow(), IDOK);
  });
  EXPECT_EQ(ShowAudioDeviceProperties(0, owner), 1);
  EXPECT_EQ(caption, "Card Mic Properties");
  EXPECT_FALSE(user.Stalled());
  // The variable and the provider belong to the whole process and would change what later tests
  // find.
  unsetenv(kCaptureDevicesVariable);
  RemoveDeviceProvider(cookie);
}

}  // namespace
}  // namespace Capture
