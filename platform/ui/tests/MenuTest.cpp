// Menus as a person uses them: choosing by mouse and by keyboard, grayed items, the menu-bar
// item rectangle against what is drawn, the system menu's commands, popup menus at a point and
// accelerators.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gdi/Screen.h"
#include "platform/ui/DisplayChanges.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

namespace {

// A captioned top-level window with the test program's menu 129.
struct MenuWindow {
  TestWindow window{WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, RECT{100, 100, 500, 400}};
  std::vector<WPARAM> commands;
  std::vector<WPARAM> systemCommands;
  std::vector<HMENU> initialised;
  MenuWindow() {
    SetMenu(window.hwnd, LoadMenu(nullptr, MAKEINTRESOURCE(129)));
    window.hook = [this](UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_COMMAND) commands.push_back(wParam);
      if (m == WM_SYSCOMMAND) systemCommands.push_back(wParam);
      if (m == WM_INITMENUPOPUP) initialised.push_back(reinterpret_cast<HMENU>(wParam));
      return std::nullopt;
    };
  }
};

// The screen rectangle of the only item of a pop-up menu of owner tracked at the point, taken while
// it is open; Escape then closes it.
RECT ItemOfPopupTrackedAt(ScriptedUser& user, HWND owner, POINT at) {
  HMENU popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING, 7, "&Item");
  RECT item{};
  user.WhenIdle([&] {
    GetMenuItemRect(owner, popup, 0, &item);
    user.Press(VK_ESCAPE);
  });
  TrackPopupMenu(popup, TPM_RETURNCMD, at.x, at.y, 0, owner, nullptr);
  DestroyMenu(popup);
  return item;
}

}  // namespace

TEST(Menus, ChoosingByMouseAndByKeyboard) {
  ScriptedUser user;
  MenuWindow w;
  user.Pump();
  HMENU bar = GetMenu(w.window.hwnd);
  ASSERT_NE(bar, nullptr);

  // By mouse: the bar item, then the item in each popup; a submenu opens on the way.
  user.ChooseMenuItem(w.window.hwnd, 200);
  EXPECT_EQ(w.commands, std::vector<WPARAM>{200});
  EXPECT_EQ(w.initialised, (std::vector<HMENU>{GetSubMenu(bar, 2), GetSubMenu(GetSubMenu(bar, 2), 3)}));
  // A top-level command item of the bar, and a grayed item that sends nothing.
  w.commands.clear();
  user.ChooseMenuItem(w.window.hwnd, 32776);
  user.ChooseMenuItem(w.window.hwnd, 32773);
  EXPECT_EQ(w.commands, std::vector<WPARAM>{32776});
  EXPECT_FALSE(user.Stalled());

  // By keyboard: Alt+F opens File, X chooses E&xit.
  const struct {
    const char* what;
    std::vector<UINT> withAlt;  // pressed while Alt is held
    std::vector<UINT> after;    // pressed one step after another once the menu is open
    std::vector<WPARAM> commands;
  } cases[] = {
      {"Alt+F, then the item's letter", {'F'}, {'X'}, {32771}},
      {"Alt alone, Right, Down, Enter", {}, {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, {32772}},
      {"Alt+H, Up wraps to the last item, Right opens its submenu, Enter",
       {'H'},
       {VK_UP, VK_RIGHT, VK_RETURN},
       {200}},
      {"Alt+F, Escape twice closes", {'F'}, {VK_ESCAPE, VK_ESCAPE}, {}},
      {"Alt+D chooses a top-level command item at once", {'D'}, {}, {32776}},
  };
  for (const auto& c : cases) {
    w.commands.clear();
    for (UINT key : c.after) user.WhenIdle([&user, key] { user.Press(key); });
    user.KeyDown(VK_MENU);
    for (UINT key : c.withAlt) user.Press(key);
    user.KeyUp(VK_MENU);
    user.Pump();
    EXPECT_EQ(w.commands, c.commands) << c.what;
    EXPECT_FALSE(user.Stalled()) << c.what;
  }
}

TEST(Menus, TheMenuBarItemRectangleMatchesTheDrawing) {
  ScriptedUser user;
  MenuWindow w;
  user.Pump();
  HMENU bar = GetMenu(w.window.hwnd);
  RECT window;
  GetWindowRect(w.window.hwnd, &window);
  for (UINT item : {0u, 2u}) {  // the popups (a click on a command item chooses it)
    RECT expected;
    ASSERT_TRUE(GetMenuItemRect(w.window.hwnd, bar, item, &expected));
    // While its menu is open the item is drawn in the highlight colour: those pixels' bounds
    // are the rectangle.
    RECT drawn{};
    user.WhenIdle([&] {
      std::shared_ptr<Surface> shot = CaptureWindow(w.window.hwnd);
      drawn = RECT{shot->Width(), shot->Height(), 0, 0};
      for (int y = 0; y < kCaptionHeight + kDialogFrameWidth + kMenuBarHeight; ++y)
        for (int x = 0; x < shot->Width(); ++x)
          if (y >= kDialogFrameWidth + kCaptionHeight && shot->Pixel(x, y) == GetSysColor(COLOR_HIGHLIGHT)) {
            drawn.left = std::min<LONG>(drawn.left, x), drawn.top = std::min<LONG>(drawn.top, y);
            drawn.right = std::max<LONG>(drawn.right, x + 1),
            drawn.bottom = std::max<LONG>(drawn.bottom, y + 1);
          }
      user.Press(VK_ESCAPE);
      user.Press(VK_ESCAPE);
    });
    user.ClickScreen(POINT{(expected.left + expected.right) / 2, (expected.top + expected.bottom) / 2});
    OffsetRect(&drawn, window.left, window.top);
    EXPECT_TRUE(EqualRect(&drawn, &expected))
        << item << ": drawn (" << drawn.left << "," << drawn.top << ")-(" << drawn.right << ","
        << drawn.bottom << ") expected (" << expected.left << "," << expected.top << ")-(" << expected.right
        << "," << expected.bottom << ")";
  }
  EXPECT_TRUE(w.commands.empty());
}

TEST(Menus, SystemMenuCommandsArriveAsSystemCommands) {
  ScriptedUser user;
  TestWindow window(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, RECT{100, 100, 400, 300});
  std::vector<UINT> messages;
  std::vector<WPARAM> systemCommands;
  window.hook = [&](UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_SYSCOMMAND) systemCommands.push_back(wParam);
    if (m == WM_COMMAND) messages.push_back(m);
    return std::nullopt;
  };
  HMENU system = GetSystemMenu(window.hwnd, FALSE);
  AppendMenu(system, MF_SEPARATOR, 0, nullptr);
  AppendMenu(system, MF_STRING, 16, "&About TARVO Sight Lite 1.0...");
  user.Pump();
  user.ChooseMenuItem(window.hwnd, 16);
  ASSERT_EQ(systemCommands.size(), 1u);
  EXPECT_EQ(systemCommands[0] & SC_COMMANDMASK, 16u);
  EXPECT_TRUE(messages.empty());
  // Its Close item closes the window.
  user.ChooseMenuItem(window.hwnd, SC_CLOSE);
  EXPECT_FALSE(IsWindow(window.hwnd));
}

TEST(Menus, PopupMenusAtAPoint) {
  ScriptedUser user;
  MenuWindow w;
  user.Pump();
  HMENU popup = CreatePopupMenu();
  AppendMenu(popup, MF_STRING, 115, "Select Source AV&I File...");
  AppendMenu(popup, MF_STRING | MF_CHECKED, 206, "Loop A&VI");
  AppendMenu(popup, MF_STRING | MF_GRAYED, 117, "&Rewind File");
  user.WhenIdle([&] {
    RECT r;
    GetMenuItemRect(w.window.hwnd, popup, 1, &r);
    user.ClickScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  });
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 200, 200, 0, w.window.hwnd, nullptr), 206);
  user.WhenIdle([&] { user.Press('R'); });  // grayed: nothing chosen
  user.WhenIdle([&] { user.Press(VK_ESCAPE); });
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 200, 200, 0, w.window.hwnd, nullptr), 0);
  // Without TPM_RETURNCMD the choice is posted as WM_COMMAND.
  user.WhenIdle([&] { user.Press('I'); });
  EXPECT_TRUE(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 200, 200, 0, w.window.hwnd, nullptr));
  user.Pump();
  EXPECT_EQ(w.commands, std::vector<WPARAM>{115});

  // A press on an item with a submenu opens it, also when the pointer made no move onto the item.
  HMENU sub = CreatePopupMenu();
  AppendMenu(sub, MF_STRING, 301, "&Video Device Control");
  AppendMenu(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Capture");
  user.WhenIdle([&] {
    RECT r;
    GetMenuItemRect(w.window.hwnd, popup, 3, &r);
    const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    InjectInput(InputEvent{.kind = InputEvent::Kind::ButtonDown, .screen = at, .button = kLeftButton});
    InjectInput(InputEvent{.kind = InputEvent::Kind::ButtonUp, .screen = at, .button = kLeftButton});
  });
  user.WhenIdle([&] {
    RECT r;
    if (GetMenuItemRect(w.window.hwnd, sub, 0, &r))
      user.ClickScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    else
      user.Press(VK_ESCAPE);  // the submenu did not open
  });
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 200, 200, 0, w.window.hwnd, nullptr), 301);
  DestroyMenu(popup);
}

// On a handheld's small screen (240 x 320) whose window a window manager moved onto the rest of a
// larger display, a pop-up menu of the window opens at the window instead of being pulled back onto
// the small screen.
TEST(Menus, AMenuOfAWindowMovedBeyondTheScreenOpensAtTheWindow) {
  SetScreenSize(240, 320);
  ScriptedUser user;
  TestWindow moved(WS_POPUP | WS_VISIBLE, RECT{300, 200, 540, 468});
  const RECT item = ItemOfPopupTrackedAt(user, moved.hwnd, POINT{310, 400});
  EXPECT_GE(item.left, 300);
  EXPECT_GE(item.top, 400);
  SetScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
}

// A window dragged partly off the display's left edge (the screen is the whole display here): its
// pop-up menu and its centred dialog stay on the display, where their items can be seen and
// clicked, rather than following the window off it.
TEST(Menus, AMenuOrDialogOfAWindowPartlyOffTheDisplayStaysOnIt) {
  ScriptedUser user;
  TestWindow off(WS_POPUP | WS_VISIBLE, RECT{-200, 200, 100, 400});
  const RECT item = ItemOfPopupTrackedAt(user, off.hwnd, POINT{-150, 300});
  EXPECT_GE(item.left, 0);
  EXPECT_GE(item.top, 300);
  HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(136), off.hwnd,
                                  [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  RECT placed{};
  GetWindowRect(dialog, &placed);
  DestroyWindow(dialog);
  EXPECT_EQ(placed.left, 0);
}

// A window manager moved the window while its File menu was open: the bar is where the window is
// now, so the next menu opened from it, by key or by pointing at its item, opens under that item
// there, not where the bar stood when the menus opened.
TEST(Menus, AMenuOpenedFromTheBarAfterTheDisplayMovedTheWindowOpensUnderItsItem) {
  const struct {
    const char* how;
    bool byKey;  // Left from File wraps to Help; otherwise the pointer moves onto Help
  } cases[] = {{"by key", true}, {"by pointing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ScriptedUser user;
    MenuWindow w;
    user.Pump();
    HMENU bar = GetMenu(w.window.hwnd);
    HMENU help = GetSubMenu(bar, 2);
    RECT helpItem{}, firstItem{};
    user.WhenIdle([&] { ASSERT_TRUE(DisplayMovedWindow(w.window.hwnd, POINT{600, 450})); });
    user.WhenIdle([&] {
      GetMenuItemRect(w.window.hwnd, bar, 2, &helpItem);
      if (c.byKey)
        user.Press(VK_LEFT);
      else
        user.MoveMouse(POINT{(helpItem.left + helpItem.right) / 2, (helpItem.top + helpItem.bottom) / 2});
    });
    user.WhenIdle([&] {
      GetMenuItemRect(w.window.hwnd, help, 0, &firstItem);
      user.Press(VK_ESCAPE);
      user.Press(VK_ESCAPE);
    });
    user.KeyDown(VK_MENU);
    user.Press('F');
    user.KeyUp(VK_MENU);
    user.Pump();
    EXPECT_FALSE(user.Stalled());
    EXPECT_GE(helpItem.left, 600);
    EXPECT_GE(helpItem.top, 450);
    EXPECT_NEAR(firstItem.left, helpItem.left, 4);
    EXPECT_GE(firstItem.top, helpItem.bottom);
    EXPECT_LE(firstItem.top, helpItem.bottom + 8);
  }
}

TEST(Menus, AcceleratorsSendCommandsUnlessTheItemIsGrayed) {
  ScriptedUser user;
  MenuWindow w;
  HACCEL table = LoadAccelerators(nullptr, MAKEINTRESOURCE(3));
  SetFocus(w.window.hwnd);
  user.Pump();
  const struct {
    std::vector<UINT> keys;  // the last is pressed while the others are held
    std::vector<WPARAM> commands;
  } cases[] = {
      {{VK_F1}, {MAKEWPARAM(32772, 1)}},
      {{VK_CONTROL, 'A'}, {MAKEWPARAM(40003, 1)}},
      {{'A'}, {}},
      {{VK_CONTROL, 'G'}, {}},  // its item is grayed
  };
  for (const auto& c : cases) {
    w.commands.clear();
    for (size_t i = 0; i + 1 < c.keys.size(); ++i)
      InjectInput(platform::Testing::KeyEvent(InputEvent::Kind::KeyDown, c.keys[i]));
    InjectInput(platform::Testing::KeyEvent(InputEvent::Kind::KeyDown, c.keys.back()));
    InjectInput(platform::Testing::KeyEvent(InputEvent::Kind::KeyUp, c.keys.back()));
    for (size_t i = 0; i + 1 < c.keys.size(); ++i)
      InjectInput(platform::Testing::KeyEvent(InputEvent::Kind::KeyUp, c.keys[i]));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
      if (!TranslateAccelerator(w.window.hwnd, table, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    EXPECT_EQ(w.commands, c.commands) << c.keys.back();
  }
  DestroyAcceleratorTable(table);
}
