// The capture window as its user meets it: made by CreateView in a host window over the synthetic
// camera, driven by a scripted user through its pop-up menus, toolbar and commands, and looked at
// through its pixels. Sessions are scripted ones that record what was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Graph/testing/TestClip.h"
#include "Capture/Options/CaptureProfile.h"
#include "Capture/Window/CaptureWindow.h"
#include "Capture/Window/Snapshot.h"
#include "platform/com/Runtime.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/SyntheticCamera.h"
#include "platform/media/testing/TestDevices.h"
#include "platform/shell/Module.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "relay/Utils/JpegDecoder.h"
#include "shared/Memory.h"
#include "tests/fakes/FakeRelay.h"
#include "transport/Loader/testing/ScriptedSession.h"
#include "transport/Uploader/Uploader.h"

using namespace Capture::Testing;
using namespace Transport::Testing;
using namespace platform::Testing;

namespace Capture {
namespace {

using namespace platform;
using Transport::Testing::CScriptedSession;
using Transport::UploaderSessionRequest;

constexpr uint32_t kWaitMs = 5000;
constexpr const char* kHostClass = "CaptureUiTestHost";

// Fixed media (one wavelet type with sound) so that going online needs no wizard.
std::string Options(const std::string& more, int width = 160, int height = 120) {
  return "fixmedia=\"y\" a=\"relay.example:8554\" ch=\"news\" u=\"me\" p=\"pw\" rk=\"key\" video=\"9\" "
         "audio=\"1\" "
         "bandwidth=\"120000\" b=\"200000\" fps=\"10\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" " + more;
}

class Host {
 public:
  Host() {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = kHostClass;
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, kHostClass, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                          nullptr);
  }
  ~Host() { DestroyWindow(hwnd); }
  HWND hwnd;
};

class CaptureWindowUiTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    script = std::make_shared<CScriptedSession::Script>();
    Snapshot::SetCompressorFolder(IMGPACK_DIR);
  }
  void TearDown() override {
    delete view;
    view = nullptr;
    host.reset();
    CMediaSources::Deinit();
    SyntheticCameraSettings::Shared().Reset();
    Snapshot::SetCompressorFolder("");
    Snapshot::SetFileOpener(nullptr);
    CoUninitialize();
  }

  // The view in the host's window, or in a child window of it (parent) that the host made first.
  void Make(const std::string& options, IPresetsWizard* wizard = nullptr, HWND parent = nullptr) {
    if (!host) host = std::make_unique<Host>();
    view = CCaptureWindow::CreateView(
        SW_SHOW, parent != nullptr ? parent : host->hwnd, options.c_str(), nullptr, wizard,
        [this](UploaderSessionRequest& r) {
          auto session =
              std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), true);
          session->AcceptSender();
          return session;
        });
    ASSERT_NE(view, nullptr);
    view->SetSettleWait(0);
    user.Pump();
  }

  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      user.Pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The popups of menu 103.
  HMENU MainPopup() { return GetSubMenu(view->Menu(), 0); }
  HMENU CapturePopup() { return GetSubMenu(MainPopup(), 0); }
  bool Showing(HMENU popup) {
    RECT r;
    return GetMenuItemRect(view->Window(), popup, 0, &r) != FALSE;
  }
  void ClickItem(HMENU popup, UINT position) {
    RECT r;
    ASSERT_TRUE(GetMenuItemRect(view->Window(), popup, position, &r));
    user.ClickScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  void ClickButton(int index) {
    RECT r;
    ASSERT_TRUE(SendMessage(view->Toolbar(), TB_GETITEMRECT, static_cast<WPARAM>(index),
                            reinterpret_cast<LPARAM>(&r)));
    user.ClickAt(view->Toolbar(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  std::string ButtonText(int command) {
    char text[64] = {};
    TBBUTTONINFO info;
    info.dwMask = TBIF_TEXT | TBIF_STATE;
    info.pszText = text;
    info.cchText = sizeof text;
    SendMessage(view->Toolbar(), TB_GETBUTTONINFO, static_cast<WPARAM>(command),
                reinterpret_cast<LPARAM>(&info));
    return text;
  }
  BYTE ButtonState(int command) {
    return static_cast<BYTE>(SendMessage(view->Toolbar(), TB_GETSTATE, static_cast<WPARAM>(command), 0));
  }
  std::string ItemText(UINT id) {
    char text[128] = {};
    GetMenuString(view->Menu(), id, text, sizeof text, MF_BYCOMMAND);
    return text;
  }
  bool CameraDelivers() {
    uint8_t* frame = nullptr;
    uint16_t width = 0;
    uint16_t height = 0;
    const int got = view->Renderer().GetVideoFrame(&frame, &width, &height, 1, nullptr, nullptr, 1);
    Shared::MemFree(frame);
    return got != 0;
  }
  bool PictureSent() {
    std::lock_guard<std::mutex> hold(script->lock);
    for (const std::vector<int>& types : script->sentTypes)
      for (int type : types)
        if (type == Transport::kItemPicture) return true;
    return false;
  }

  ScriptedUser user{ScriptedUser::Options{false, ScriptedUser::kStallLimitMs}};
  std::shared_ptr<CScriptedSession::Script> script;
  std::unique_ptr<Host> host;
  CCaptureWindow* view = nullptr;
};

TEST_F(CaptureWindowUiTest, SetupShowsTheCaptureItemsAndARightClickBothPopups) {
  Make(Options("toolbar=\"0\""));
  ASSERT_NE(view->Menu(), nullptr);
  EXPECT_TRUE(view->Loop());

  // The control's Setup: only "&Capture", whose "Loop A&VI" (third item) is chosen.
  bool captureOnly = false;
  user.WhenIdle([&] {
    captureOnly = Showing(CapturePopup()) && !Showing(MainPopup());
    ClickItem(CapturePopup(), 2);
  });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  EXPECT_TRUE(captureOnly);
  EXPECT_FALSE(view->Loop());
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdLoop, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // A right click: "&Capture" and "&Help"; Help, About opens dialog 205, whose Cancel closes it.
  bool bothShown = false;
  std::string dialogTree;
  user.WhenIdle([&] {
    bothShown = Showing(MainPopup()) && GetMenuItemCount(MainPopup()) == 2;
    ClickItem(MainPopup(), 1);
  });
  user.WhenIdle([&] { ClickItem(GetSubMenu(MainPopup(), 1), 0); });
  user.WhenIdle([&] {
    dialogTree = DumpWindowTree();
    HWND dialog = GetActiveWindow();
    user.ClickControl(dialog, IDCANCEL);
  });
  RECT strip;
  GetClientRect(view->Window(), &strip);
  user.ClickAt(view->Window(), POINT{strip.right / 2, strip.bottom - 3}, kRightButton);
  user.Pump();
  EXPECT_TRUE(bothShown);
  EXPECT_NE(dialogTree.find("\"&Logs...\""), std::string::npos) << dialogTree;
  EXPECT_NE(dialogTree.find("\"Cancel\""), std::string::npos);
  EXPECT_FALSE(user.Stalled());
}

// Records the window each run of the wizard was handed, and chooses nothing.
class OwnerRecordingWizard final : public IPresetsWizard {
 public:
  int RunSetupWizard(HWND parent, Transport::ChannelSetup&, HKEY) override {
    owners.push_back(parent);
    return kNotChosen;
  }
  int RunMediaTypesWizard(HWND parent, Transport::ChannelSetup&, HKEY) override {
    owners.push_back(parent);
    return kNotChosen;
  }
  std::vector<HWND> owners;
};

// The setup wizard belongs to the window the person works in, the host's top-level window, and
// not to the capture window or the child window of the host that holds it (a dialog's frame, a
// control site): its pages open over that window, which waits for them. The same for the full
// wizard (Setup) and the media-types page alone (going online with the address fixed).
TEST_F(CaptureWindowUiTest, TheSetupWizardIsOwnedByTheHostsTopLevelWindow) {
  host = std::make_unique<Host>();
  HWND site = CreateWindowEx(0, kHostClass, "", WS_CHILD | WS_VISIBLE, 20, 20, 400, 300, host->hwnd, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(site, nullptr);
  OwnerRecordingWizard wizard;
  Make("", &wizard, site);
  ASSERT_EQ(GetParent(view->Window()), site);

  SendMessage(view->Window(), WM_COMMAND, kCmdSetup, 0);
  view->SetParams("fixaddress=\"y\" a=\"relay.example:8554\" ch=\"news\"");
  SendMessage(view->Window(), WM_COMMAND, kCmdToggleOnline, 0);
  user.Pump();
  EXPECT_EQ(wizard.owners, (std::vector<HWND>{host->hwnd, host->hwnd}));
  EXPECT_FALSE(view->Online()) << "nothing was chosen";
}

TEST_F(CaptureWindowUiTest, DeviceMenusListTheDevicesAndAChoiceSwitchesTheCamera) {
  ScopedDeviceProvider cameras(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [] {
    return std::vector<DeviceEntry>{TestCameraEntry("Cam A"), TestCameraEntry("Cam B")};
  });
  CMediaSources::Deinit();
  Make(Options("toolbar=\"0\""));
  EXPECT_EQ(ItemText(kCmdFirstVideoDevice), "Cam A");
  EXPECT_EQ(ItemText(kCmdFirstVideoDevice + 1), "Cam B");
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdNoVideoDevice, MF_BYCOMMAND), static_cast<UINT>(-1))
      << "None went";
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdNoAudioDevice, MF_BYCOMMAND), static_cast<UINT>(-1))
      << "the synthetic microphone is listed";
  EXPECT_NE(GetMenuState(view->Menu(), kCmdFirstVideoDevice, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // "&Capture", "&Video Device" (sixth item), "Cam B".
  user.WhenIdle([&] { ClickItem(CapturePopup(), 5); });
  user.WhenIdle([&] { ClickItem(GetSubMenu(CapturePopup(), 5), 1); });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  EXPECT_EQ(view->VideoDevice(), 1);
  EXPECT_TRUE(view->GraphRunning());
  EXPECT_NE(GetMenuState(view->Menu(), kCmdFirstVideoDevice + 1, MF_BYCOMMAND) & MF_CHECKED, 0u)
      << "the rebuilt menu marks the new camera";
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdFirstVideoDevice, MF_BYCOMMAND) & MF_CHECKED, 0u);
}

TEST_F(CaptureWindowUiTest, DeviceControlItemsOpenTheSelectedDevicesSettings) {
  Make(Options("toolbar=\"0\""));
  ASSERT_TRUE(view->GraphRunning());
  // "&Capture", "Video &Device Control" (eighth item): the synthetic camera's dialog, at 20,20
  // from the window's client origin; End takes its brightness to the top.
  std::string caption;
  RECT dialogRect{};
  user.WhenIdle([&] { ClickItem(CapturePopup(), 7); });
  user.WhenIdle([&] {
    HWND dialog = GetActiveWindow();
    char text[128] = {};
    GetWindowText(dialog, text, sizeof text);
    caption = text;
    GetWindowRect(dialog, &dialogRect);
    SetFocus(GetDlgItem(dialog, 1001));
    user.Press(VK_END);
  });
  user.WhenIdle([&] { user.ClickControl(GetActiveWindow(), IDOK); });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  EXPECT_FALSE(user.Stalled());
  EXPECT_EQ(caption, "Synthetic Camera Properties");
  POINT origin{0, 0};
  ClientToScreen(view->Window(), &origin);
  EXPECT_EQ(dialogRect.left, origin.x + 20);
  EXPECT_EQ(dialogRect.top, origin.y + 20);
  int32_t brightness = 0;
  ASSERT_TRUE(SyntheticCameraSettings::Shared().Get(SyntheticCameraSettings::kBrightnessId, &brightness));
  EXPECT_EQ(brightness, 100);

  // "Audio D&evice Control" on the synthetic microphone, which has no settings: a box over the
  // window says so, and the graph stopped for it runs again.
  const size_t boxes = user.MessageBoxes().size();
  user.WhenIdle([&] { ClickItem(CapturePopup(), 8); });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  EXPECT_FALSE(user.Stalled());
  ASSERT_EQ(user.MessageBoxes().size(), boxes + 1);
  EXPECT_EQ(user.MessageBoxes().back().text, "Synthetic Microphone has no settings that can be changed.");
  EXPECT_EQ(user.MessageBoxes().back().owner, view->Window());
  EXPECT_TRUE(view->GraphRunning());
  EXPECT_TRUE(PumpUntil([&] { return CameraDelivers(); }));
}

// A host closing while the device pages are open (a program's Exit chosen in a window the pages
// left enabled): the host takes the window offline and lets the object go inside the pages' own
// message loop. The steps that follow the pages once they return must touch nothing freed and must
// not bring the session back: the object stays until its call has returned, and then goes.
TEST_F(CaptureWindowUiTest, LetGoWhileItsDevicePagesAreOpenItGoesAfterThemAndStartsNothing) {
  Make(Options("toolbar=\"0\""));
  view->Start();
  ASSERT_TRUE(view->Online());
  // The uploader takes frames before its thread has made the session: the count is read once the
  // session exists, so that one made late is not taken for one made after the pages.
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> hold(script->lock);
    return script->sessionsMade == 1;
  })) << "the session is up";
  int sessions = -1;
  bool keptUntilThePagesReturn = false;
  user.WhenIdle([&] { ClickItem(CapturePopup(), 7); });
  user.WhenIdle([&] {
    view->Stop();
    {
      std::lock_guard<std::mutex> hold(script->lock);
      sessions = script->sessionsMade;
    }
    CCaptureWindow* going = std::exchange(view, nullptr);
    CCaptureWindow::Dispose(going);
    keptUntilThePagesReturn = going->Disposed() && !going->GraphRunning();
    host.reset();  // the pages go with the host's window
  });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  EXPECT_FALSE(user.Stalled());
  EXPECT_TRUE(keptUntilThePagesReturn);
  std::lock_guard<std::mutex> hold(script->lock);
  EXPECT_EQ(script->sessionsMade, sessions) << "no session was opened again after the pages";
}

TEST_F(CaptureWindowUiTest, WithoutAVideoDeviceTheVideoMenuKeepsItsGrayedNone) {
  setenv(kCaptureDevicesVariable, "hardware", 1);
  CMediaSources::Deinit();
  user.AnswerMessageBoxes({IDOK});
  Make(Options("toolbar=\"0\""));
  unsetenv(kCaptureDevicesVariable);
  EXPECT_EQ(ItemText(kCmdNoVideoDevice), "None");
  EXPECT_NE(GetMenuState(view->Menu(), kCmdNoVideoDevice, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_NE(GetMenuState(view->Menu(), kCmdVideoProperties, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_FALSE(view->GraphRunning());
}

TEST_F(CaptureWindowUiTest, ToolbarButtonsFollowTheStateAndSendPictures) {
  Make(Options("toolbar=\"1\" stype=\"0\""));
  ASSERT_NE(view->Toolbar(), nullptr);
  EXPECT_GT(view->ToolbarHeight(), 0);
  EXPECT_EQ(view->VideoArea().top, view->ToolbarHeight());
  EXPECT_EQ(SendMessage(view->Toolbar(), TB_BUTTONCOUNT, 0, 0), 3);
  EXPECT_EQ(ButtonText(kCmdToggleOnline), "Be Visible");
  EXPECT_NE(ButtonState(kCmdToggleOnline) & TBSTATE_ENABLED, 0) << "the graph runs";
  EXPECT_EQ(ButtonState(kCmdSendPicture) & TBSTATE_ENABLED, 0) << "offline";
  EXPECT_EQ(ButtonText(kCmdTogglePreview), "Hide Preview");

  ClickButton(1);
  EXPECT_FALSE(view->ShowPreview());
  EXPECT_EQ(ButtonText(kCmdTogglePreview), "Show Preview");
  ClickButton(1);
  EXPECT_TRUE(view->ShowPreview());

  ClickButton(0);
  ASSERT_TRUE(view->Online());
  ASSERT_TRUE(PumpUntil([&] { return view->Uploader().CanPutFrame() != 0 && CameraDelivers(); }))
      << "the session is up and the rebuilt graph has a picture";
  EXPECT_EQ(ButtonText(kCmdToggleOnline), "Be Invisible");
  EXPECT_NE(ButtonState(kCmdToggleOnline) & TBSTATE_CHECKED, 0);
  ASSERT_NE(ButtonState(kCmdSendPicture) & TBSTATE_ENABLED, 0);

  ClickButton(2);
  EXPECT_TRUE(user.MessageBoxes().empty());
  EXPECT_TRUE(PumpUntil([&] { return PictureSent(); }));

  // A compressor that fails: nothing is sent and the user is told.
  const std::string broken = testing::TempDir() + "/broken";
  std::filesystem::create_directories(broken);
  std::ofstream(broken + "/imgpack") << "#!/bin/sh\nexit 3\n";
  std::filesystem::permissions(broken + "/imgpack", std::filesystem::perms::owner_all);
  Snapshot::SetCompressorFolder(broken);
  ClickButton(2);
  const std::vector<MessageBoxRequest> boxes = user.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unable to send picture to server.");
  EXPECT_EQ(boxes[0].caption, "TarvoX Capture");
}

TEST_F(CaptureWindowUiTest, WithoutToolbarTheVideoAreaStartsAtTheTopAndSendPictureWorksById) {
  Make(Options("toolbar=\"0\""));
  EXPECT_EQ(view->Toolbar(), nullptr);
  EXPECT_EQ(view->ToolbarHeight(), 0);
  EXPECT_EQ(view->VideoArea().top, 0);
  RECT client;
  GetClientRect(view->Window(), &client);
  EXPECT_EQ(client.right, CCaptureWindow::kInitialPreviewWidth) << "the window grew to the preview size";
  EXPECT_EQ(client.bottom, CCaptureWindow::kInitialPreviewHeight + view->StatusBarHeight());
  SendMessage(view->Window(), WM_COMMAND, kCmdSendPicture, 0);
  ASSERT_EQ(user.MessageBoxes().size(), 1u) << "offline: the picture cannot go";
  EXPECT_EQ(user.MessageBoxes()[0].text, "Unable to send picture to server.");
}

TEST_F(CaptureWindowUiTest, StatusStripShowsTheOnlineStateAndTheRate) {
  Make(Options("toolbar=\"0\" stype=\"0\""));
  ASSERT_GT(view->StatusBarHeight(), 4);
  RECT client;
  GetClientRect(view->Window(), &client);
  const int top = client.bottom - view->StatusBarHeight();
  // The rightmost column of white text pixels in the strip.
  auto lastTextColumn = [&](const Surface& s) {
    int last = -1;
    for (int y = top; y < client.bottom; ++y)
      for (int x = view->StatusBarHeight(); x < client.right; ++x)
        if (GetRValue(s.Pixel(x, y)) > 200 && GetBValue(s.Pixel(x, y)) > 200) last = std::max(last, x);
    return last;
  };
  std::shared_ptr<Surface> offline = CaptureWindow(host->hwnd);
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->Pixel(3, top + 3), RGB(100, 100, 255));
  EXPECT_EQ(offline->Pixel(client.right - 1, top + 1), RGB(0, 0, 0));
  EXPECT_EQ(offline->Pixel(0, top), RGB(0, 0, 0)) << "the square is inset by a pixel";
  const int offlineText = lastTextColumn(*offline);
  EXPECT_GT(offlineText, view->StatusBarHeight()) << "\"Status: Offline.\" is drawn";

  SendMessage(view->Window(), WM_COMMAND, kCmdToggleOnline, 0);
  ASSERT_TRUE(view->Online());
  view->HandleUploaded(1234567);
  user.Pump();
  std::shared_ptr<Surface> online = CaptureWindow(host->hwnd);
  EXPECT_EQ(online->Pixel(3, top + 3), RGB(100, 255, 100));
  EXPECT_GT(lastTextColumn(*online), offlineText + 11) << "the rate follows the state";
  EXPECT_EQ(view->StatusText(), "Bitrate: 1234.5 kbit/s...");
}

// A real upload to a relay's media port at a few pictures a second, as the capture-server
// program sends: the status strip soon shows a rate, and it is the rate at which the relay
// received the bytes over the last measurement.
TEST_F(CaptureWindowUiTest, StatusStripShowsTheRateTheRelayReceives) {
  Fakes::FakeRelay relay;
  host = std::make_unique<Host>();
  const std::string options = "fixmedia=\"y\" a=\"" + relay.Address() +
                              "\" ch=\"news\" u=\"me\" p=\"pw\" rk=\"key\" video=\"9\" audio=\"1\" "
                              "bandwidth=\"40000\" b=\"200000\" fps=\"3\" width=\"160\" height=\"120\" "
                              "toolbar=\"0\" stype=\"4\"";
  view = CCaptureWindow::CreateView(SW_SHOW, host->hwnd, options.c_str(), nullptr);
  ASSERT_NE(view, nullptr);
  view->SetSettleWait(0);
  user.Pump();
  SendMessage(view->Window(), WM_COMMAND, kCmdToggleOnline, 0);
  ASSERT_TRUE(view->Online());
  // The bytes the relay had received, looked at as the window's messages run.
  struct Received {
    std::chrono::steady_clock::time_point at;
    uint64_t bytes;
  };
  std::vector<Received> received;
  int shown = 0;
  const bool rateShown = PumpUntil([&] {
    uint64_t bytes = 0;
    for (uint32_t length : relay.Lengths()) bytes += length;
    received.push_back({std::chrono::steady_clock::now(), bytes});
    int whole = 0, tenth = 0;
    if (std::sscanf(view->StatusText().c_str(), "Bitrate: %d.%d kbit/s", &whole, &tenth) == 2)
      shown = whole * 1000 + tenth * 100;
    return shown > 0;
  });
  ASSERT_TRUE(rateShown) << view->StatusText() << "; the relay received " << received.back().bytes << " bytes";
  // The first figure measures everything sent since the first frame: the relay's rate from its
  // first byte on.
  const Received& last = received.back();
  const auto firstByte =
      std::find_if(received.begin(), received.end(), [](const Received& r) { return r.bytes > 0; });
  ASSERT_NE(firstByte, received.end());
  const double seconds = std::chrono::duration<double>(last.at - firstByte->at).count();
  ASSERT_GT(seconds, 0.5);
  const double relayRate = static_cast<double>(last.bytes) * 8 / seconds;
  EXPECT_NEAR(shown, relayRate, relayRate * 0.2) << view->StatusText();
}

TEST_F(CaptureWindowUiTest, PreviewIsFittedAndLetterboxedInTheVideoArea) {
  // Going online loads the channel's media: the camera then delivers 320 x 240 pictures.
  Make(Options("toolbar=\"0\"", 320, 240));
  SendMessage(view->Window(), WM_COMMAND, kCmdToggleOnline, 0);
  ASSERT_TRUE(view->Online());
  SetWindowPos(view->Window(), nullptr, 0, 0, 400, 200 + view->StatusBarHeight(), SWP_NOMOVE | SWP_NOZORDER);
  RECT fitted;
  ASSERT_EQ(view->FitRect(&fitted, 320, 240), 1);
  EXPECT_EQ(fitted.left, 67);
  EXPECT_EQ(fitted.right - fitted.left, 266);
  EXPECT_EQ(fitted.top, 0);
  EXPECT_EQ(fitted.bottom, 200);
  ASSERT_EQ(view->FitRect(&fitted, 400, 100), 1);
  EXPECT_EQ(fitted.left, 0);
  EXPECT_EQ(fitted.top, 50) << "a wide picture is centred vertically";
  EXPECT_EQ(fitted.bottom, 150);

  ASSERT_TRUE(PumpUntil([&] { return view->PreviewWidth() == 320; }))
      << "a camera picture reached the preview";
  ASSERT_TRUE(PumpUntil([&] {
    RECT child;
    GetWindowRect(view->PreviewWindow(), &child);
    POINT at{child.left, child.top};
    ScreenToClient(view->Window(), &at);
    return at.x == 67 && at.y == 0 && child.right - child.left == 266 && child.bottom - child.top == 200;
  }));
  user.Pump();
  std::shared_ptr<Surface> screen = CaptureWindow(host->hwnd);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(screen->Pixel(30, 100), window) << "left bar";
  EXPECT_EQ(screen->Pixel(370, 100), window) << "right bar";
  EXPECT_EQ(screen->Pixel(30, 0), RGB(0, 0, 0)) << "the line along the area's top";
}

TEST_F(CaptureWindowUiTest, HiddenPreviewShowsTheLogoCentredOnTheWindowColour) {
  Make(Options("toolbar=\"0\""));
  view->TogglePreview();
  EXPECT_FALSE(view->ShowPreview());
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 300, 200);
  HGDIOBJ old = SelectObject(dc, bitmap);
  view->PaintFrame(dc, RECT{0, 0, 300, 200});
  HBITMAP logo = LoadBitmap(ModuleOfAddress(reinterpret_cast<const void*>(&Options)), MAKEINTRESOURCE(205));
  ASSERT_NE(logo, nullptr);
  HDC logoDc = CreateCompatibleDC(dc);
  HGDIOBJ oldLogo = SelectObject(logoDc, logo);
  // The logo is 160 x 120: it starts at 70, 40.
  EXPECT_EQ(GetPixel(dc, 70 + 2, 40 + 2), GetPixel(logoDc, 2, 2));
  EXPECT_EQ(GetPixel(dc, 70 + 80, 40 + 100), GetPixel(logoDc, 80, 100));
  EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(GetPixel(dc, 295, 195), GetSysColor(COLOR_WINDOW));
  SelectObject(logoDc, oldLogo);
  DeleteDC(logoDc);
  DeleteObject(logo);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(CaptureWindowUiTest, SavedPictureIsAJpegOpenedByItsAbsolutePath) {
  Make(Options("toolbar=\"0\""));
  ASSERT_TRUE(PumpUntil([&] { return CameraDelivers(); }));
  std::string opened;
  Snapshot::SetFileOpener([&](const std::string& path) {
    opened = path;
    return true;
  });
  const std::string chosen = testing::TempDir() + "/shot";
  user.AnswerFileDialogs({chosen});
  user.AnswerMessageBoxes({IDYES});
  SendMessage(view->Window(), WM_COMMAND, kCmdSavePicture, 0);
  const std::vector<FileDialogRequest> dialogs = user.FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].title, "Save Bitmap File");
  EXPECT_EQ(dialogs[0].defaultExtension, ".jpg");
  ASSERT_FALSE(dialogs[0].filters.empty());
  EXPECT_EQ(dialogs[0].filters[0].second, "*.jpg");
  const std::string written = std::filesystem::absolute(chosen + ".jpg").string();
  ASSERT_GT(std::filesystem::file_size(written), 0u);
  std::ifstream in(written, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Dib24 picture;
  ASSERT_EQ(ZPRRelay::DecodeJpegToDib({bytes.data(), bytes.size()}, &picture), 0);
  EXPECT_EQ(picture.Width(), static_cast<uint32_t>(CCaptureWindow::kInitialPreviewWidth))
      << "the camera's size";
  const std::vector<MessageBoxRequest> boxes = user.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Open shot with default viewer?");
  EXPECT_EQ(boxes[0].caption, "TarvoX Source Shot");
  EXPECT_EQ(opened, written);

  // A compressor that fails asks nothing and opens nothing.
  opened.clear();
  Snapshot::SetCompressorFolder(testing::TempDir() + "/nothing here");
  user.AnswerFileDialogs({chosen + "2.jpg"});
  SendMessage(view->Window(), WM_COMMAND, kCmdSavePicture, 0);
  EXPECT_EQ(user.MessageBoxes().size(), 1u);
  EXPECT_TRUE(opened.empty());
}

// Which pictures carry the label: sent ones unless "drawlogo" says 0, saved ones only when it
// says 1. A stand-in compressor keeps a copy of the BMP it was given, where the label is looked
// for: every pixel under a lit mask byte is white.
TEST_F(CaptureWindowUiTest, SentPicturesAreLabelledAndSavedOnesOnlyWhenAsked) {
  const std::string folder = testing::TempDir() + "/copying";
  const std::string last = testing::TempDir() + "/last.bmp";
  std::filesystem::create_directories(folder);
  // imgpack -quality 80 -optimize -dct float -outfile OUT IN
  std::ofstream(folder + "/imgpack") << "#!/bin/sh\ncp \"$8\" \"$7\" && cp \"$8\" '" << last << "'\n";
  std::filesystem::permissions(folder + "/imgpack", std::filesystem::perms::owner_all);
  const HINSTANCE module = ModuleOfAddress(reinterpret_cast<const void*>(&Options));
  HRSRC found = FindResource(module, Snapshot::kLabelName, Snapshot::kLabelType);
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(SizeofResource(module, found), static_cast<DWORD>(Snapshot::kLabelBytes));
  const auto* mask = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  auto labelled = [&] {
    std::ifstream in(last, std::ios::binary);
    const std::vector<uint8_t> bmp{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_GT(bmp.size(), 54u);
    if (bmp.size() <= 54) return false;
    const int width = static_cast<int>(bmp[18] | bmp[19] << 8);
    const int height = static_cast<int>(bmp[22] | bmp[23] << 8);
    const size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int i = 0; i < Snapshot::kLabelRows; ++i)
      for (int j = 0; j < Snapshot::kLabelColumns; ++j) {
        if (mask[i * Snapshot::kLabelColumns + j] == 0) continue;
        const int y = height - 20 + i;
        const int x = width - 138 + j;
        const uint8_t* p = &bmp[54 + static_cast<size_t>(height - 1 - y) * row + static_cast<size_t>(x) * 3];
        if (p[0] != 255 || p[1] != 255 || p[2] != 255) return false;
      }
    return true;
  };

  Make(Options("toolbar=\"0\" stype=\"0\""));
  Snapshot::SetCompressorFolder(folder);
  SendMessage(view->Window(), WM_COMMAND, kCmdToggleOnline, 0);
  ASSERT_TRUE(PumpUntil([&] { return view->Uploader().CanPutFrame() != 0 && CameraDelivers(); }));
  struct Case {
    const char* drawlogo;
    bool send;
    bool label;
  };
  const Case cases[] = {
      {"", true, true}, {"drawlogo=\"0\"", true, false}, {"", false, false}, {"drawlogo=\"1\"", false, true}};
  int saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.send ? "send " : "save ") << c.drawlogo);
    std::filesystem::remove(last);
    view->SetParams(Options(std::string("toolbar=\"0\" stype=\"0\" ") + c.drawlogo).c_str());
    if (c.send) {
      EXPECT_EQ(view->SendSnapshot("moderator"), CCaptureWindow::kSnapshotSent);
    } else {
      user.AnswerFileDialogs({testing::TempDir() + "/saved" + std::to_string(++saved) + ".jpg"});
      user.AnswerMessageBoxes({IDNO});
      SendMessage(view->Window(), WM_COMMAND, kCmdSavePicture, 0);
    }
    ASSERT_TRUE(std::filesystem::exists(last));
    EXPECT_EQ(labelled(), c.label);
  }
}

// The clip commands of the "&Capture" menu: a clip chosen in the open dialog becomes the clip
// path (and win.ini's "AVIFile"), "Capture From &File" switches the source and its check mark, and
// "&Rewind File" is offered only while the clip plays.
TEST_F(CaptureWindowUiTest, ClipCommandsChooseAndPlayAClip) {
  const std::string clip = testing::TempDir() + "/clip one.avi";
  ASSERT_TRUE(WriteTestClip(clip, TestClip{}));
  Make(Options("toolbar=\"0\""));
  EXPECT_NE(GetMenuState(view->Menu(), kCmdRewindFile, MF_BYCOMMAND) & MF_GRAYED, 0u);

  user.AnswerFileDialogs({clip});
  user.WhenIdle([&] { ClickItem(CapturePopup(), 0); });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  const std::vector<FileDialogRequest> dialogs = user.FileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].title, "Select AVI File");
  EXPECT_EQ(dialogs[0].defaultExtension, ".avi");
  EXPECT_EQ(view->ClipPath(), clip);
  EXPECT_EQ(ReadCaptureWindowSettings().ClipPath, clip);
  EXPECT_EQ(view->GetUseMulti(), 0) << "choosing a clip does not switch to it";

  SendMessage(view->Window(), WM_COMMAND, kCmdCaptureFromFile, 0);
  EXPECT_EQ(view->GetUseMulti(), 1);
  EXPECT_TRUE(ReadCaptureWindowSettings().UseMulti);
  EXPECT_NE(GetMenuState(view->Menu(), kCmdCaptureFromFile, MF_BYCOMMAND) & MF_CHECKED, 0u);
  ASSERT_TRUE(view->GraphRunning());
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdRewindFile, MF_BYCOMMAND) & MF_GRAYED, 0u);

  SendMessage(view->Window(), WM_COMMAND, kCmdCaptureFromFile, 0);
  EXPECT_EQ(view->GetUseMulti(), 0);
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdCaptureFromFile, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_NE(GetMenuState(view->Menu(), kCmdRewindFile, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

// A camera behind a crossbar: its video inputs are listed in "&Video Input" with the stored one
// marked, and choosing another routes the crossbar and stores it.
TEST_F(CaptureWindowUiTest, VideoInputMenuListsTheCrossbarInputsAndRoutesTheChoice) {
  auto routes = std::make_shared<CrossbarRouteLog>();
  ScopedDeviceProvider card(CLSID_VideoInputDeviceCategory, DeviceProviderKind::Hardware, [routes] {
    return std::vector<DeviceEntry>{TestCameraEntry("Card", TestCameraOptions::Crossbars(1, routes))};
  });
  CMediaSources::Deinit();
  Make(Options("toolbar=\"0\""));
  EXPECT_EQ(ItemText(kCmdFirstVideoInput), "Video Tuner");
  EXPECT_EQ(ItemText(kCmdFirstVideoInput + 2), "Video SVideo");
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdNoVideoInput, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_NE(GetMenuState(view->Menu(), kCmdFirstVideoInput + 1, MF_BYCOMMAND) & MF_CHECKED, 0u)
      << "the composite input was chosen and stored";
  {
    std::lock_guard<std::mutex> hold(routes->lock);
    routes->routes.clear();
  }
  // "&Capture", "&Video Input" (tenth item), "Video SVideo".
  user.WhenIdle([&] { ClickItem(CapturePopup(), 9); });
  user.WhenIdle([&] { ClickItem(GetSubMenu(CapturePopup(), 9), 2); });
  PostMessage(view->Window(), WM_CONTEXTMENU, kSetupMenuRequest, MAKELPARAM(20, 20));
  user.Pump();
  EXPECT_EQ(view->GetVideoInput(), 2);
  EXPECT_NE(GetMenuState(view->Menu(), kCmdFirstVideoInput + 2, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(GetMenuState(view->Menu(), kCmdFirstVideoInput + 1, MF_BYCOMMAND) & MF_CHECKED, 0u);
  std::lock_guard<std::mutex> hold(routes->lock);
  EXPECT_FALSE(routes->routes.empty()) << "the crossbar was routed";
}

}  // namespace
}  // namespace Capture
