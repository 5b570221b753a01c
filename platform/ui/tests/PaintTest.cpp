// Composition as the skinned dialogs and the viewers rely on it: children paint over their
// parent on one surface (also one that painted before its parent), a child that does not erase
// shows its parent's pixels, WS_CLIPCHILDREN keeps a parent off its children, a window region
// clips painting (an empty one hides the window), moving a child repaints what it uncovered, and
// frames take the room their styles give them. Ends with a test pattern written as a PNG and
// read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/Png.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::Shown;
using platform::Testing::TestWindow;

namespace {

constexpr COLORREF kRed = RGB(200, 0, 0), kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 220),
                   kYellow = RGB(240, 220, 0);

// A child hook that paints only a small square and leaves the rest of its client area alone.
std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> PaintSquare(HWND* self, COLORREF color) {
  return [self, color](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(*self, &ps);
    const RECT square{5, 5, 15, 15};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &square, brush);
    DeleteObject(brush);
    EndPaint(*self, &ps);
    return 0;
  };
}

}  // namespace

TEST(Paint, AChildThatDoesNotEraseShowsItsParentsPixels) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  parent.fill = kRed;
  TestWindow child(WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, parent.hwnd, 1, platform::Testing::kBareClass);
  child.skipErase = true;
  child.hook = PaintSquare(&child.hwnd, kBlue);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 100, 50), kRed);
  EXPECT_EQ(Shown(parent.hwnd, 40, 40), kRed);  // in the child, outside its square
  EXPECT_EQ(Shown(parent.hwnd, 20, 20), kBlue);
  // The parent repaints in another colour: its invalidation reaches the child, which paints after it.
  parent.fill = kGreen;
  InvalidateRect(parent.hwnd, nullptr, TRUE);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 40, 40), kGreen);
  EXPECT_EQ(Shown(parent.hwnd, 20, 20), kBlue);
  EXPECT_GE(child.Count(WM_PAINT), 2);
}

// A control repaints itself at once when its state changes, which may be before its parent has
// painted the area that showing the control invalidated: the parent's later paint covers the
// control, which must then paint again on top.
TEST(Paint, AChildPaintedBeforeItsParentIsPaintedAgainOverIt) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  parent.fill = kRed;
  TestWindow child(WS_CHILD, RECT{10, 10, 60, 60}, parent.hwnd, 1);
  child.fill = kBlue;
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 30, 30), kRed);
  ShowWindow(child.hwnd, SW_SHOW);
  UpdateWindow(child.hwnd);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 30, 30), kBlue);
  EXPECT_EQ(Shown(parent.hwnd, 100, 30), kRed);
}

// The parent covers its children's children too, also inside a child that clips its own: the
// grandchild that painted first paints again.
TEST(Paint, AGrandchildInsideAClippingChildIsPaintedAgainAfterItsGrandparent) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  parent.fill = kRed;
  TestWindow child(WS_CHILD | WS_CLIPCHILDREN, RECT{10, 10, 110, 90}, parent.hwnd, 1);
  child.fill = kGreen;
  TestWindow grandchild(WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, child.hwnd, 2);
  grandchild.fill = kBlue;
  user.Pump();
  ShowWindow(child.hwnd, SW_SHOW);
  UpdateWindow(grandchild.hwnd);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 30, 30), kBlue);
  EXPECT_EQ(Shown(parent.hwnd, 80, 70), kGreen);
  EXPECT_EQ(Shown(parent.hwnd, 150, 30), kRed);
}

TEST(Paint, ClipChildrenKeepsTheParentOffItsChildren) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, RECT{0, 0, 200, 100});
  parent.fill = kRed;
  TestWindow child(WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, parent.hwnd, 1);
  child.fill = kYellow;
  user.Pump();
  child.log.clear();
  parent.fill = kGreen;
  InvalidateRect(parent.hwnd, nullptr, TRUE);
  user.Pump();
  EXPECT_EQ(child.Count(WM_PAINT), 0);
  EXPECT_EQ(Shown(parent.hwnd, 30, 30), kYellow);
  EXPECT_EQ(Shown(parent.hwnd, 100, 30), kGreen);
}

TEST(Paint, AWindowRegionClipsPaintingAndAnEmptyOneHidesTheWindow) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 120, 80});
  parent.fill = kRed;
  TestWindow child(WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, parent.hwnd, 1);
  child.fill = kBlue;
  // A frame-shaped region: the middle of the child is cut out.
  HRGN outer = CreateRectRgn(0, 0, 40, 40), hole = CreateRectRgn(10, 10, 30, 30);
  CombineRgn(outer, outer, hole, RGN_DIFF);
  DeleteObject(hole);
  SetWindowRgn(child.hwnd, outer, TRUE);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 12, 12), kBlue);
  EXPECT_EQ(Shown(parent.hwnd, 30, 30), kRed);  // the cut-out shows the parent
  EXPECT_EQ(Shown(parent.hwnd, 60, 30), kRed);
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(child.hwnd, copy), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(copy, 20, 20));
  DeleteObject(copy);

  SetWindowRgn(child.hwnd, CreateRectRgn(0, 0, 0, 0), TRUE);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 12, 12), kRed);
  parent.log.clear();
  user.ClickAt(parent.hwnd, POINT{12, 12});
  EXPECT_EQ(child.Count(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(parent.Count(WM_LBUTTONDOWN), 1);
}

TEST(Paint, MovingAChildRepaintsWhatItUncovered) {
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 60});
  parent.fill = kRed;
  TestWindow child(WS_CHILD | WS_VISIBLE, RECT{10, 10, 40, 40}, parent.hwnd, 1);
  child.fill = kBlue;
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 20, 20), kBlue);
  MoveWindow(child.hwnd, 100, 10, 30, 30, TRUE);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 20, 20), kRed);
  EXPECT_EQ(Shown(parent.hwnd, 110, 20), kBlue);
  ShowWindow(child.hwnd, SW_HIDE);
  user.Pump();
  EXPECT_EQ(Shown(parent.hwnd, 110, 20), kRed);
}

TEST(Paint, FramesTakeTheRoomTheirStylesGiveThem) {
  ScriptedUser user;
  const struct {
    DWORD style, exStyle;
    int left, top;
  } cases[] = {
      {WS_POPUP, 0, 0, 0},
      {WS_POPUP | WS_BORDER, 0, 1, 1},
      {WS_POPUP | WS_CAPTION, 0, kDialogFrameWidth, kDialogFrameWidth + kCaptionHeight},
      {WS_POPUP | WS_THICKFRAME, WS_EX_CLIENTEDGE, kSizingFrameWidth + 2, kSizingFrameWidth + 2},
  };
  for (const auto& c : cases) {
    // A client area of exactly 160 x 120, as a window shaped around a picture asks for.
    RECT r{0, 0, 160, 120};
    AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle);
    TestWindow window(c.style | WS_VISIBLE, RECT{100, 100, 100 + r.right - r.left, 100 + r.bottom - r.top},
                      nullptr, 0, platform::Testing::kPlainClass, c.exStyle, "Frame");
    RECT client;
    GetClientRect(window.hwnd, &client);
    EXPECT_EQ(client.right, 160) << std::hex << c.style;
    EXPECT_EQ(client.bottom, 120) << std::hex << c.style;
    POINT origin{0, 0};
    ClientToScreen(window.hwnd, &origin);
    EXPECT_EQ(origin.x, 100 + c.left);
    EXPECT_EQ(origin.y, 100 + c.top);
    user.Pump();
    if ((c.style & WS_CAPTION) == WS_BORDER) {
      EXPECT_EQ(Shown(window.hwnd, 0, 50), GetSysColor(COLOR_WINDOWFRAME));
    }
    if ((c.style & WS_CAPTION) == WS_CAPTION) {
      EXPECT_EQ(Shown(window.hwnd, 60, kDialogFrameWidth + 1), GetSysColor(COLOR_ACTIVECAPTION));
    }
    EXPECT_EQ(Shown(window.hwnd, c.left + 80, c.top + 60), GetSysColor(COLOR_WINDOW));
  }
}

TEST(Paint, RetitlingOrMovingATopLevelWindowLeavesItsClientAreaAlone) {
  ScriptedUser user;
  TestWindow window(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{10, 10, 210, 110}, nullptr, 0,
                    platform::Testing::kPlainClass, 0, "Tarvo");
  window.fill = kGreen;
  user.Pump();
  std::shared_ptr<Surface> before = CaptureWindow(window.hwnd);
  window.log.clear();
  SetWindowText(window.hwnd, "Tarvo Sight Lite 1.0");
  user.Pump();
  EXPECT_EQ(window.Count(WM_PAINT), 0);
  EXPECT_EQ(window.Count(WM_NCPAINT), 1);
  std::shared_ptr<Surface> after = CaptureWindow(window.hwnd);
  bool captionChanged = false;
  for (int x = 0; x < 200; ++x)
    captionChanged |= before->Pixel(x, kDialogFrameWidth + 9) != after->Pixel(x, kDialogFrameWidth + 9);
  EXPECT_TRUE(captionChanged);
  window.log.clear();
  SetWindowPos(window.hwnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  user.Pump();
  EXPECT_EQ(window.Count(WM_PAINT) + window.Count(WM_NCPAINT), 0);
  EXPECT_EQ(window.Count(WM_MOVE), 1);
}

// Activation redraws the frame alone: a parent that paints its whole client area (a tiled
// background, say) would otherwise cover children that are not told to repaint.
TEST(Paint, ActivationRepaintsOnlyTheFrame) {
  ScriptedUser user;
  TestWindow window(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{10, 10, 210, 110}, nullptr, 0,
                    platform::Testing::kPlainClass, 0, "Tarvo");
  user.Pump();
  window.log.clear();
  SendMessage(window.hwnd, WM_NCACTIVATE, FALSE, 0);
  SendMessage(window.hwnd, WM_NCACTIVATE, TRUE, 0);
  user.Pump();
  EXPECT_EQ(window.Count(WM_PAINT), 0);
  EXPECT_GE(window.Count(WM_NCPAINT), 1);
}

// A test pattern of what the layer draws: a captioned window with colour bars, edges, text, a
// focus rectangle, a stretched picture, an icon and a round child. Written as a PNG (to
// $ZPR_SCREENSHOT_DIR when set, else the test's scratch folder) and read back.
TEST(Paint, TestPatternScreenshotIsAReadablePng) {
  ScriptedUser user;
  TestWindow window(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, RECT{50, 50, 50 + 326, 50 + 266}, nullptr, 0,
                    platform::Testing::kPlainClass, 0, "Test pattern");
  RECT client;
  GetClientRect(window.hwnd, &client);
  TestWindow round(WS_CHILD | WS_VISIBLE, RECT{240, 150, 300, 210}, window.hwnd, 9);
  round.fill = RGB(255, 128, 0);
  std::vector<RECT> dots;
  for (int y = 0; y < 60; ++y) {
    const int half = static_cast<int>(30 * std::sqrt(1.0 - (y - 29.5) * (y - 29.5) / (30.0 * 30.0)));
    dots.push_back(RECT{30 - half, y, 30 + half, y + 1});
  }
  HRGN circle = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& d : dots) {
    HRGN line = CreateRectRgnIndirect(&d);
    CombineRgn(circle, circle, line, RGN_OR);
    DeleteObject(line);
  }
  SetWindowRgn(round.hwnd, circle, TRUE);

  window.hook = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window.hwnd, &ps);
    const int bars[] = {COLOR_WINDOW,    COLOR_BTNFACE,    COLOR_HIGHLIGHT, COLOR_ACTIVECAPTION,
                        COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_INFOBK,    COLOR_WINDOWTEXT};
    for (int i = 0; i < 8; ++i) {
      const RECT bar{i * 40, 0, i * 40 + 40, 60};
      FillRect(dc, &bar, GetSysColorBrush(bars[i]));
    }
    const UINT edges[] = {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP};
    for (int i = 0; i < 4; ++i) {
      RECT box{10 + i * 55, 70, 55 + i * 55, 110};
      DrawEdge(dc, &box, edges[i], BF_RECT | BF_MIDDLE);
    }
    RECT label{10, 120, 230, 145};
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, "&Broadcast Settings", -1, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    DrawFocusRect(dc, &label);
    RECT cut{10, 150, 110, 170};
    DrawText(dc, "Failure. Port is not public available.", -1, &cut, DT_SINGLELINE | DT_END_ELLIPSIS);
    // A 24-bit bottom-up gradient, 16 x 12, stretched 8 times.
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = 12;
    info.bmiHeader.biBitCount = 24;
    std::vector<uint8_t> bits(48 * 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        uint8_t* p = bits.data() + (11 - y) * 48 + x * 3;
        p[0] = static_cast<uint8_t>(x * 16), p[1] = static_cast<uint8_t>(y * 21), p[2] = 200;
      }
    StretchDIBits(dc, 120, 150, 128, 96, 0, 0, 16, 12, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    EndPaint(window.hwnd, &ps);
    return 0;
  };
  InvalidateRect(window.hwnd, nullptr, TRUE);
  user.Pump();

  const char* dir = std::getenv("ZPR_SCREENSHOT_DIR");
  const std::string path =
      std::string(dir != nullptr ? dir : testing::TempDir().c_str()) + "/test-pattern.png";
  ASSERT_TRUE(SaveWindowScreenshot(window.hwnd, path));
  std::shared_ptr<Surface> shot = CaptureWindow(window.hwnd);
  std::shared_ptr<Surface> back = ReadPng(path);
  ASSERT_TRUE(shot && back);
  ASSERT_EQ(back->Width(), 326);
  ASSERT_EQ(back->Height(), 266);
  for (int y = 0; y < back->Height(); ++y)
    for (int x = 0; x < back->Width(); ++x) ASSERT_EQ(back->Pixel(x, y), shot->Pixel(x, y)) << x << "," << y;
  // Spot checks of what the pattern must show.
  const int top = kDialogFrameWidth + kCaptionHeight, left = kDialogFrameWidth;
  EXPECT_EQ(back->Pixel(left + 100, top + 30), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(back->Pixel(left + 270, top + 180), RGB(255, 128, 0));           // the round child's middle
  EXPECT_EQ(back->Pixel(left + 297, top + 152), GetSysColor(COLOR_WINDOW));  // outside its circle
}
