// The owner-drawn pieces every window of the client uses: the icon button's face and the icon
// menu's items, sizes and placement beside the control it belongs to.
#include <gtest/gtest.h>

#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "pocketlite/App/IconButton.h"
#include "pocketlite/App/IconMenu.h"

using namespace platform;
using namespace PocketLite;
using platform::Testing::TestWindow;

namespace {

HICON SolidIcon(COLORREF color) {
  HDC screen = GetDC(nullptr);
  HBITMAP pixels = CreateCompatibleBitmap(screen, 16, 16);
  HBITMAP mask = CreateCompatibleBitmap(screen, 16, 16);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, pixels);
  RECT all{0, 0, 16, 16};
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SelectObject(dc, mask);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  ICONINFO info;
  info.hbmColor = pixels;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(pixels);
  DeleteObject(mask);
  return icon;
}

// A window whose object handles the menu's owner drawing and records the commands it gets.
class Owner : public CWnd {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(LOWORD(wParam));
    return CWnd::OnCommand(wParam, lParam);
  }
};

}  // namespace

TEST(IconMenu, PlacementFollowsTheQuadrantOfTheControlInItsWindow) {
  const RECT screen{0, 0, 240, 320};
  // The same window moved by a window manager onto a larger display.
  const RECT moved{300, 200, 540, 520};
  const SIZE menu{100, 54};
  const struct {
    RECT control;
    RECT area;
    POINT at;
  } cases[] = {
      {{10, 40, 60, 60}, screen, {10, 60}},             // upper left: below, left edges aligned
      {{150, 40, 230, 60}, screen, {130, 60}},          // upper right: below, right edges aligned
      {{10, 280, 60, 300}, screen, {10, 226}},          // lower left: above
      {{150, 280, 230, 300}, screen, {130, 226}},       // lower right: above, right-aligned
      {{0, 160, 40, 180}, screen, {0, 180}},            // a top exactly at half the height counts as upper
      {{310, 480, 360, 500}, moved, {310, 426}},        // lower left of the moved window: above, left-aligned
      {{450, 240, 530, 260}, moved, {430, 260}},        // upper right of it: below, right-aligned
  };
  for (const auto& c : cases) {
    const POINT at = MenuPosition(c.control, menu, c.area);
    EXPECT_EQ(at.x, c.at.x);
    EXPECT_EQ(at.y, c.at.y);
  }
}

TEST(IconMenu, ItemsShareTheWidestTextAndSendTheChosenCommand) {
  ScriptedUser user;
  Owner owner;
  ASSERT_TRUE(owner.CreateEx(0, "Static", "", WS_POPUP | WS_VISIBLE, RECT{0, 0, 240, 320}, nullptr, 0));
  HICON red = SolidIcon(RGB(255, 0, 0));
  CIconMenu menu;
  ASSERT_TRUE(menu.Create());
  menu.Append(10, "A", red);
  const int narrow = menu.WidestText();
  menu.Append(11, "A much longer item text", red);
  menu.Append(12, "B", red);
  EXPECT_GT(menu.WidestText(), narrow);
  EXPECT_EQ(menu.Count(), 3);

  RECT items[3];
  COLORREF iconPixel = 0, textBackground = 0;
  user.WhenIdle([&] {
    for (UINT i = 0; i < 3; ++i) ASSERT_TRUE(GetMenuItemRect(owner.m_hWnd, menu.m_hMenu, i, &items[i]));
    std::shared_ptr<Surface> screen = CaptureScreen();
    iconPixel = screen->Pixel(items[1].left + 2 + 8, items[1].top + 1 + 8);
    textBackground = screen->Pixel(items[1].right - 2, items[1].top + 2);
    user.ClickScreen(POINT{(items[2].left + items[2].right) / 2, (items[2].top + items[2].bottom) / 2});
  });
  // Tracked below a control in the upper left, left-aligned with it.
  const RECT control{20, 30, 80, 50};
  menu.Track(owner.m_hWnd, control);
  EXPECT_EQ(items[0].left, control.left + 3);
  EXPECT_EQ(items[0].top, control.bottom + 3);
  for (const RECT& r : items) {
    EXPECT_EQ(r.right - r.left, menu.WidestText() + kIconMenuExtraWidth);
    EXPECT_EQ(r.bottom - r.top, kIconMenuItemHeight);
  }
  EXPECT_EQ(items[1].top - items[0].top, kIconMenuItemHeight);
  EXPECT_EQ(iconPixel, RGB(255, 0, 0));
  EXPECT_EQ(textBackground, GetSysColor(COLOR_BTNFACE));
  user.Pump();
  EXPECT_EQ(owner.commands, std::vector<UINT>{12});
  DestroyIcon(red);
}

TEST(IconButton, DrawsItsIconAndLooksPressedWhenPushed) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 200, 100});
  user.Pump();
  HWND control = CreateWindowEx(0, WC_BUTTON, "Send", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 100, 30,
                                parent.hwnd, reinterpret_cast<HMENU>(1004), nullptr, nullptr);
  parent.hook = [&](UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_DRAWITEM) {
      if (CWnd* object = CWnd::FromHandlePermanent(reinterpret_cast<DRAWITEMSTRUCT*>(l)->hwndItem)) {
        static_cast<CIconButton*>(object)->DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(l));
        return TRUE;
      }
    }
    return std::nullopt;
  };
  CIconButton button;
  ASSERT_TRUE(button.SubclassWindow(control));
  EXPECT_EQ(button.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
  EXPECT_TRUE(button.GetStyle() & WS_VISIBLE);
  HICON blue = SolidIcon(RGB(0, 0, 255));
  button.SetIcon(blue);
  user.Pump();
  // The icon sits 5 pixels (plus the 2-pixel edge) from the left, centred; raised edge: a
  // highlight line inside its top-left.
  const POINT iconAt{10 + 2 + 5 + 8, 10 + 15};
  EXPECT_EQ(platform::Testing::Shown(parent.hwnd, iconAt.x, iconAt.y), RGB(0, 0, 255));
  EXPECT_EQ(platform::Testing::Shown(parent.hwnd, 11, 11), GetSysColor(COLOR_BTNHIGHLIGHT));
  button.SetPushed(true);
  // Pushed: a sunken edge and everything one pixel right and down.
  EXPECT_NE(platform::Testing::Shown(parent.hwnd, 11, 11), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(platform::Testing::Shown(parent.hwnd, 10 + 2 + 5 + 16 + 1 - 1, 10 + 15 + 1), RGB(0, 0, 255));
  EXPECT_EQ(platform::Testing::Shown(parent.hwnd, 10 + 2 + 5, 10 + 15), GetSysColor(COLOR_BTNFACE));
  button.UnsubclassWindow();
  DestroyIcon(blue);
}
