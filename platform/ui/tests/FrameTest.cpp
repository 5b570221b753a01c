// Our own window frame: moving a window by its caption or by a client area that answers
// HTCAPTION (one move notification per mouse step), the close box, the minimise button, a client area sized to a
// picture with a menu bar in the frame, and the standard scroll bars.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

TEST(Frames, DraggingTheCaptionOrACaptionLikeClientAreaMovesTheWindow) {
  const struct {
    const char* what;
    bool clientIsCaption;
  } cases[] = {{"by the caption", false}, {"by a client area answering HTCAPTION", true}};
  for (const auto& c : cases) {
    ScriptedUser user;
    TestWindow window(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, RECT{100, 100, 300, 250}, nullptr, 0,
                      platform::Testing::kPlainClass, 0, "Drag me");
    if (c.clientIsCaption)
      window.hook = [&](UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (m != WM_NCHITTEST) return std::nullopt;
        const LRESULT hit = DefWindowProc(window.hwnd, m, wParam, lParam);
        return hit == HTCLIENT ? HTCAPTION : hit;
      };
    user.Pump();
    window.log.clear();
    const POINT from =
        c.clientIsCaption ? POINT{200, 180} : platform::Testing::FramePartCentre(window.hwnd, &FrameLayout::caption);
    user.Drag(from, POINT{from.x + 50, from.y + 30}, 5);
    RECT r;
    GetWindowRect(window.hwnd, &r);
    EXPECT_EQ(r.left, 150) << c.what;
    EXPECT_EQ(r.top, 130) << c.what;
    EXPECT_EQ(window.Count(WM_MOVE), 5) << c.what;
    EXPECT_EQ(window.Count(WM_MOVING), 5) << c.what;
    EXPECT_EQ(window.Count(WM_ENTERSIZEMOVE), 1) << c.what;
    EXPECT_EQ(window.Count(WM_EXITSIZEMOVE), 1) << c.what;
    EXPECT_FALSE(user.Stalled()) << c.what;
  }
}

TEST(Frames, TheCloseBoxClosesOnlyWhenReleasedOnIt) {
  ScriptedUser user;
  TestWindow window(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, RECT{100, 100, 300, 250});
  user.Pump();
  const POINT close = platform::Testing::FramePartCentre(window.hwnd, &FrameLayout::closeButton);
  EXPECT_EQ(NonClientHitTest(window.hwnd, close), HTCLOSE);
  user.Drag(close, POINT{close.x - 60, close.y + 60}, 2);  // released elsewhere
  EXPECT_TRUE(IsWindow(window.hwnd));
  EXPECT_EQ(window.Count(WM_CLOSE), 0);
  user.ClickScreen(close);
  EXPECT_FALSE(IsWindow(window.hwnd));
}

// A caption shows a minimise button left of the close box when the style has WS_MINIMIZEBOX (a
// program's main dialog, 0x92CA0840, is drawn without a manager's frame, so ours is the only one):
// pressed and released on it the window is minimised, released elsewhere it stays. A tool window's
// caption and a style without the bit have none.
TEST(Frames, TheMinimiseButtonIsDrawnWhereTheStyleHasOneAndMinimisesWhenReleasedOnIt) {
  const struct {
    const char* what;
    DWORD style;
    DWORD exStyle;
    bool button;
  } cases[] = {
      {"a main dialog's style", 0x92CA0840, 0, true},
      {"an overlapped window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, true},
      {"no minimise box", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, false},
      {"a tool window", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, WS_EX_TOOLWINDOW, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    TestWindow window(c.style, RECT{100, 100, 300, 250}, nullptr, 0, platform::Testing::kPlainClass, c.exStyle,
                      "A caption");
    user.Pump();
    const POINT close = platform::Testing::FramePartCentre(window.hwnd, &FrameLayout::closeButton);
    const POINT minimize = platform::Testing::FramePartCentre(window.hwnd, &FrameLayout::minimizeButton);
    if (!c.button) {
      EXPECT_NE(NonClientHitTest(window.hwnd, POINT{close.x - 18, close.y}), HTMINBUTTON);
      continue;
    }
    EXPECT_EQ(minimize.y, close.y);
    EXPECT_EQ(minimize.x, close.x - kCaptionButtonWidth - 2);
    EXPECT_EQ(NonClientHitTest(window.hwnd, minimize), HTMINBUTTON);
    // Its bar, in the button's text colour, along the bottom of the face.
    HDC dc = GetWindowDC(window.hwnd);
    RECT r;
    GetWindowRect(window.hwnd, &r);
    EXPECT_EQ(GetPixel(dc, minimize.x - r.left, minimize.y - r.top + kCaptionButtonHeight / 2 - 5),
              GetSysColor(COLOR_BTNTEXT));
    EXPECT_NE(GetPixel(dc, minimize.x - r.left, minimize.y - r.top - 2), GetSysColor(COLOR_BTNTEXT));
    ReleaseDC(window.hwnd, dc);
    user.Drag(minimize, POINT{minimize.x - 60, minimize.y + 60}, 2);  // released elsewhere
    EXPECT_FALSE(IsIconic(window.hwnd));
    user.ClickScreen(minimize);
    EXPECT_TRUE(IsIconic(window.hwnd));
    EXPECT_TRUE(IsWindow(window.hwnd));
    EXPECT_FALSE(user.Stalled());
  }
}

TEST(Frames, AClientAreaCanEqualAPicturesSizeWithAMenuBar) {
  ScriptedUser user;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU, exStyle = WS_EX_DLGMODALFRAME;
  RECT r{0, 0, 320, 240};
  AdjustWindowRectEx(&r, style, TRUE, exStyle);
  TestWindow window(style | WS_VISIBLE, RECT{50, 50, 50 + r.right - r.left, 50 + r.bottom - r.top}, nullptr,
                    0, platform::Testing::kPlainClass, exStyle, "Skinned");
  SetMenu(window.hwnd, LoadMenu(nullptr, MAKEINTRESOURCE(129)));
  RECT client;
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 240);
  EXPECT_EQ(NonClientHitTest(window.hwnd, platform::Testing::FramePartCentre(window.hwnd, &FrameLayout::menuBar)),
            HTMENU);
  SetMenu(window.hwnd, nullptr);
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.bottom, 240 + kMenuBarHeight);
}

TEST(Frames, ScrollBarsReportTheirPartsToTheWindow) {
  ScriptedUser user;
  TestWindow window(WS_POPUP | WS_VSCROLL | WS_VISIBLE, RECT{100, 100, 300, 300});
  std::vector<WORD> codes;
  window.hook = [&](UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_VSCROLL) codes.push_back(LOWORD(wParam));
    return std::nullopt;
  };
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0, si.nMax = 9, si.nPage = 2, si.nPos = 0;
  SetScrollInfo(window.hwnd, SB_VERT, &si, TRUE);
  user.Pump();
  RECT bar{300 - kScrollBarSize, 100, 300, 300};
  const struct {
    const char* what;
    POINT at;
    std::vector<WORD> codes;
  } cases[] = {
      {"the down arrow", {bar.left + 8, bar.bottom - 8}, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"the up arrow", {bar.left + 8, bar.top + 8}, {SB_LINEUP, SB_ENDSCROLL}},
      {"the track below the thumb", {bar.left + 8, bar.bottom - 40}, {SB_PAGEDOWN, SB_ENDSCROLL}},
  };
  for (const auto& c : cases) {
    codes.clear();
    user.ClickScreen(c.at);
    EXPECT_EQ(codes, c.codes) << c.what;
  }
  // Dragging the thumb reports each new position, then the last one.
  codes.clear();
  user.Drag(POINT{bar.left + 8, bar.top + kScrollBarSize + 4}, POINT{bar.left + 8, bar.bottom}, 4);
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front(), SB_THUMBTRACK);
  EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
  SCROLLINFO track;
  track.fMask = SIF_TRACKPOS;
  GetScrollInfo(window.hwnd, SB_VERT, &track);
  EXPECT_EQ(track.nTrackPos, 8);  // the last position with a page of 2 in 0 to 9

  // A range that needs no scrolling hides the bar and gives its room to the client area.
  window.log.clear();
  si.nMax = 1;
  SetScrollInfo(window.hwnd, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongPtr(window.hwnd, GWL_STYLE) & WS_VSCROLL);
  RECT client;
  GetClientRect(window.hwnd, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(window.Count(WM_SIZE), 1);
}
