// The handheld screen as the client's windows rely on it: full-screen dialogs fill the work
// area between the title strip and the soft-key bar and the strip's Done button ends them; the
// input panel tells every window when it rises or falls and shortens the visible area; soft
// keys send commands or open their popup upwards; the composed screenshot shows all of it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ce/SoftKeyBar.h"
#include "platform/gdi/Screen.h"
#include "platform/ui/Inspect.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using namespace platform::ce;
using platform::Testing::TestWindow;

namespace {

INT_PTR FullScreenProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SHINITDLGINFO info;
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = dialog;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIPDOWN | SHIDIF_SIZEDLGFULLSCREEN;
    SHInitDialog(&info);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

TEST(HandheldScreen, FullScreenDialogFillsTheWorkAreaAndDoneEndsIt) {
  ScriptedUser user;
  ASSERT_TRUE(UseHandheldScreen());
  EXPECT_EQ(GetScreenSize().cx, 240);
  EXPECT_EQ(GetScreenSize().cy, 320);
  const RECT work = WorkArea();
  EXPECT_EQ(work.top, kTitleStripHeight);
  EXPECT_EQ(work.bottom, 320 - kSoftKeyBarHeight);

  HWND seen = nullptr;
  RECT rect{};
  user.WhenIdle([&] {
    seen = GetActiveWindow();
    GetWindowRect(seen, &rect);
    EXPECT_TRUE(HasDoneButton(seen));
    EXPECT_EQ(GetWindowLongPtr(seen, GWL_STYLE) & WS_CAPTION, 0);
    // The composed screen: the strip's colour on top, the dialog's face below it.
    std::shared_ptr<Surface> screen = CaptureScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->Width(), 240);
    EXPECT_EQ(screen->Height(), 320);
    EXPECT_EQ(screen->Pixel(100, 2), RGB(0, 32, 128));
    EXPECT_EQ(screen->Pixel(100, 150), GetSysColor(COLOR_BTNFACE));
    // A tap on the strip's "ok" ends the dialog with IDOK.
    user.ClickScreen(POINT{240 - 18, kTitleStripHeight / 2});
  });
  const INT_PTR result = DialogBoxParam(nullptr, MAKEINTRESOURCE(100), nullptr, FullScreenProc, 0);
  EXPECT_EQ(result, IDOK);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, kTitleStripHeight);
  EXPECT_EQ(rect.right, 240);
  EXPECT_EQ(rect.bottom, 320 - kSoftKeyBarHeight);
  EXPECT_FALSE(user.Stalled());
}

TEST(HandheldScreen, InputPanelTellsEveryWindowOnlyWhenItChanges) {
  ScriptedUser user;
  ASSERT_TRUE(UseHandheldScreen());
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{0, 26, 240, 294});
  SipShowIM(SIPF_OFF);
  window.log.clear();
  const auto notices = [&] {
    int n = 0;
    for (const platform::Testing::Logged& l : window.log)
      n += l.message == WM_SETTINGCHANGE && l.wParam == SPI_SETSIPINFO;
    return n;
  };

  const struct {
    DWORD state;
    int notices;
    bool up;
  } steps[] = {{SIPF_ON, 1, true}, {SIPF_ON, 1, true}, {SIPF_OFF, 2, false}, {SIPF_OFF, 2, false}};
  for (const auto& s : steps) {
    EXPECT_TRUE(SipShowIM(s.state));
    EXPECT_EQ(notices(), s.notices);
    SIPINFO info;
    ASSERT_TRUE(SipGetInfo(&info));
    EXPECT_EQ((info.fdwFlags & SIPF_ON) != 0, s.up);
    EXPECT_EQ(info.rcVisibleDesktop.bottom,
              s.up ? 320 - kSoftKeyBarHeight - kInputPanelHeight : 320 - kSoftKeyBarHeight);
    EXPECT_EQ(IsWindowVisible(InputPanelWindow()) != FALSE, s.up);
  }
  EXPECT_FALSE(SipShowIM(7));

  // A tap on the soft-key bar's middle key raises the panel; a tap on a panel key types.
  HWND edit = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, window.hwnd, nullptr,
                             nullptr, nullptr);
  SetFocus(edit);
  user.ClickScreen(POINT{120, 320 - kSoftKeyBarHeight / 2});
  EXPECT_TRUE(InputPanelUp());
  RECT panel;
  GetWindowRect(InputPanelWindow(), &panel);
  user.ClickScreen(POINT{panel.left + 5, panel.top + 25});  // the second row's first key: q
  char text[8] = "";
  GetWindowText(edit, text, sizeof(text));
  EXPECT_STREQ(text, "q");
  SipShowIM(SIPF_OFF);
}

// The panel belongs to the window that raised it, as on the handheld: when that window is
// destroyed with the panel up, the panel goes down and the windows left hear of it; another
// window going leaves it up.
TEST(HandheldScreen, InputPanelGoesDownWithTheWindowThatRaisedIt) {
  ScriptedUser user;
  ASSERT_TRUE(UseHandheldScreen());
  const struct {
    const char* name;
    bool byPreference;     // SHSipPreference on the window, else SipShowIM with the focus in it
    bool destroyRaiser;    // the raiser goes, else the other window
  } cases[] = {{"focus raised it, raiser goes", false, true},
               {"preference raised it, raiser goes", true, true},
               {"focus raised it, the other goes", false, false},
               {"preference raised it, the other goes", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SipShowIM(SIPF_OFF);
    TestWindow stays(WS_POPUP | WS_VISIBLE, RECT{0, 26, 240, 294});
    auto raiser = std::make_unique<TestWindow>(WS_POPUP | WS_VISIBLE, RECT{0, 26, 240, 294});
    auto other = std::make_unique<TestWindow>(WS_POPUP | WS_VISIBLE, RECT{0, 26, 240, 294});
    HWND edit = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 5, 5, 100, 20, raiser->hwnd, nullptr,
                               nullptr, nullptr);
    if (c.byPreference) {
      SetFocus(other->hwnd);  // the focus elsewhere: the window named holds the panel
      EXPECT_TRUE(SHSipPreference(raiser->hwnd, SIP_UP));
    } else {
      SetFocus(edit);
      EXPECT_TRUE(SipShowIM(SIPF_ON));
    }
    ASSERT_TRUE(InputPanelUp());
    stays.log.clear();
    if (c.destroyRaiser)
      raiser.reset();
    else
      other.reset();
    EXPECT_EQ(InputPanelUp(), !c.destroyRaiser);
    EXPECT_EQ(stays.Count(WM_SETTINGCHANGE), c.destroyRaiser ? 1 : 0);
    // It can be raised again afterwards, and a lowering request lowers it.
    EXPECT_TRUE(SHSipPreference(stays.hwnd, SIP_UP));
    EXPECT_TRUE(InputPanelUp());
    EXPECT_TRUE(IsWindowVisible(InputPanelWindow()));
    EXPECT_TRUE(SHSipPreference(stays.hwnd, SIP_DOWN));
    EXPECT_FALSE(InputPanelUp());
  }
  EXPECT_FALSE(SHSipPreference(nullptr, SIP_UP));
}

// A window that fits itself above the panel ends at the panel's top edge while the panel is up
// and gets its full height back when it goes down; a window the panel does not reach keeps its
// size.
TEST(HandheldScreen, WindowsFitAboveTheRaisedPanel) {
  ScriptedUser user;
  ASSERT_TRUE(UseHandheldScreen());
  SipShowIM(SIPF_OFF);
  const LONG panelTop = 320 - kSoftKeyBarHeight - kInputPanelHeight;
  const struct {
    const char* name;
    RECT rect;
    LONG bottomWhileUp;
  } cases[] = {{"full screen", RECT{0, 26, 240, 294}, panelTop},
               {"the upper half", RECT{0, 26, 240, 150}, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window(WS_POPUP | WS_VISIBLE, c.rect);
    window.hook = [&](UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_SETTINGCHANGE && wParam == SPI_SETSIPINFO) FitAboveInputPanel(window.hwnd);
      return std::nullopt;
    };
    RECT r;
    for (int round = 0; round < 2; ++round) {
      SHSipPreference(window.hwnd, SIP_UP);
      GetWindowRect(window.hwnd, &r);
      EXPECT_EQ(r.top, c.rect.top);
      EXPECT_EQ(r.bottom, c.bottomWhileUp);
      SHSipPreference(window.hwnd, SIP_DOWN);
      GetWindowRect(window.hwnd, &r);
      EXPECT_EQ(r.bottom, c.rect.bottom);
    }
  }
  EXPECT_FALSE(FitAboveInputPanel(nullptr));
}

// A window of the work area with the soft-key bar 104, counting the commands it receives.
struct WindowWithBar {
  WindowWithBar() : window(WS_POPUP | WS_VISIBLE, RECT{0, 26, 240, 294}) {
    window.hook = [this](UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_COMMAND) commands.push_back(LOWORD(wParam));
      return std::nullopt;
    };
    info.hwndParent = window.hwnd;
    info.nToolBarId = 104;
  }
  TestWindow window;
  std::vector<WPARAM> commands;
  SHMENUBARINFO info;
};

TEST(HandheldScreen, SoftKeysSendCommandsAndOpenTheirPopupUpwards) {
  ScriptedUser user;
  ASSERT_TRUE(UseHandheldScreen());
  WindowWithBar made;
  TestWindow& window = made.window;
  std::vector<WPARAM>& commands = made.commands;
  SHMENUBARINFO& info = made.info;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  ASSERT_NE(info.hwndMB, nullptr);
  RECT bar;
  GetWindowRect(info.hwndMB, &bar);
  EXPECT_EQ(bar.top, 320 - kSoftKeyBarHeight);

  user.ClickScreen(POINT{20, bar.top + 10});  // "Done", a command of its own
  user.Pump();
  // "Channel" on the right opens upwards; its second item is chosen.
  user.WhenIdle([&] {
    RECT item;
    ASSERT_TRUE(GetMenuItemRect(window.hwnd, GetSubMenu(MenuBarMenu(info.hwndMB), 1), 1, &item));
    EXPECT_LE(item.bottom, bar.top);
    user.ClickScreen(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
  });
  user.ClickScreen(POINT{220, bar.top + 10});
  user.Pump();
  EXPECT_EQ(commands, (std::vector<WPARAM>{40010, 40009}));

  SHMENUBARINFO missing;
  missing.hwndParent = window.hwnd;
  missing.nToolBarId = 999;
  EXPECT_FALSE(SHCreateMenuBar(&missing));
  // The bar goes with its window.
  DestroyWindow(window.hwnd);
  EXPECT_FALSE(IsWindow(info.hwndMB));
}

// A full-screen modal dialog over a window with a bar (a viewer's Connect dialog): the dialog made
// no bar of its own, so the screen's empty bar stands in front of the window's, as the strip shows
// the dialog; the window's keys open nothing and send nothing while the dialog is up. Once the
// dialog has ended the window's bar is in front again and its keys act.
TEST(HandheldScreen, AModalDialogsBarStandsInFrontOfItsOwnersBarAndTakesTheKeys) {
  ScriptedUser user;
  ASSERT_TRUE(UseHandheldScreen());
  WindowWithBar made;
  TestWindow& window = made.window;
  std::vector<WPARAM>& commands = made.commands;
  SHMENUBARINFO& info = made.info;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  user.Pump();
  const POINT doneKey{20, 320 - kSoftKeyBarHeight + 10}, channelKey{220, 320 - kSoftKeyBarHeight + 10};
  ASSERT_EQ(WindowFromPoint(doneKey), info.hwndMB);
  ASSERT_EQ(GetActiveWindow(), window.hwnd) << "a bar takes no activation from its window";

  HWND barUnderDialog = nullptr;
  bool menuOpened = false;
  user.WhenIdle([&] { user.AdvanceClock(1000); });  // the strip follows the active window
  user.WhenIdle([&] {
    barUnderDialog = WindowFromPoint(doneKey);
    user.ClickScreen(channelKey);
    user.ClickScreen(doneKey);
  });
  user.WhenIdle([&] {
    RECT item;
    menuOpened = GetMenuItemRect(window.hwnd, GetSubMenu(MenuBarMenu(info.hwndMB), 1), 1, &item) != FALSE;
    user.ClickScreen(POINT{240 - 18, kTitleStripHeight / 2});  // the strip's "ok"
  });
  EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(100), window.hwnd, FullScreenProc, 0), IDOK);
  EXPECT_FALSE(user.Stalled());
  EXPECT_EQ(barUnderDialog, SoftKeyBarWindow());
  EXPECT_FALSE(menuOpened);
  EXPECT_TRUE(commands.empty());
  user.AdvanceClock(1000);
  EXPECT_EQ(WindowFromPoint(doneKey), info.hwndMB);
  user.ClickScreen(doneKey);
  EXPECT_EQ(commands, (std::vector<WPARAM>{40010}));
}
