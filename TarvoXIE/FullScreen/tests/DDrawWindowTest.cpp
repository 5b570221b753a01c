// The full-screen window driven as a person and a player drive it: pictures stretched over the
// screen, the overlay on F5, chat typed and echoed, the ways out, a display that cannot stretch
// and a system without DirectDraw.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TarvoXIE/FullScreen/DDrawWindow.h"
#include "codecs/Image/GlyphFont.h"
#include "platform/core/Clock.h"
#include "platform/ddraw/DirectDraw.h"
#include "platform/registry/Profile.h"
#include "platform/ui/Ui.h"
#include "platform/ui/scripted/ScriptedUser.h"

namespace {

using namespace platform;
using namespace TarvoXIE;

constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;
constexpr COLORREF kTopLeft = RGB(255, 0, 0);
constexpr COLORREF kRest = RGB(0, 0, 255);
constexpr const char* kOwnerClass = "FullScreenTestOwner";
// How long a test waits for the draw request a picture asks for.
constexpr std::chrono::milliseconds kDrawRequestWait{5000};

// A picture, bottom-up, blue with a red top-left quarter; 160 x 120 unless made again.
struct Picture {
  Picture() { Make(160, 120); }
  void Make(int width, int height) {
    header = BITMAPINFO{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 24;
    header.bmiHeader.biCompression = BI_RGB;
    stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    bits.assign(stride * static_cast<size_t>(height), 0);
    for (int row = 0; row < height; ++row)
      for (int x = 0; x < width; ++x) Paint(x, row, row >= height / 2 && x < width / 2 ? kTopLeft : kRest);
  }
  // Paints the rows the loader writes the play time into, the bottom ones, over the right half,
  // where the time stands.
  void PaintTimeRows(COLORREF color) {
    const int width = header.bmiHeader.biWidth;
    for (int row = 0; row < Codecs::CGlyphFont::kBuiltStripHeight; ++row)
      for (int x = width / 2; x < width; ++x) Paint(x, row, color);
  }
  // Rows count from the bottom.
  void Paint(int x, int row, COLORREF color) {
    uint8_t* p = &bits[static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3];
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
  }
  BITMAPINFO header{};
  size_t stride = 0;
  std::vector<uint8_t> bits;
  std::mutex lock;
};

// Records what the window asks of its owner.
int g_closeRequests = 0;
LRESULT OwnerProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == CDDrawWindow::kCloseFullScreenMessage) ++g_closeRequests;
  return DefWindowProc(w, message, wParam, lParam);
}

// The chat target: keeps the lines and, when asked, echoes them into the output box as the
// relay does.
struct ChatTarget : IChatSink {
  void FireMessage(BSTR text) override {
    lines.push_back(Utf8FromBstr(text));
    if (echo != nullptr) {
      echo->OutputString("me> ", RGB(255, 255, 0));
      echo->OutputString(lines.back().c_str(), RGB(255, 255, 255));
      echo->OutputString("\n", RGB(255, 255, 255));
    }
  }
  std::vector<std::string> lines;
  CDDrawWindow* echo = nullptr;
};

class FullScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = kOwnerClass;
    RegisterClass(&wc);
    owner = CreateWindow(kOwnerClass, "player", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                         nullptr, nullptr);
    g_closeRequests = 0;
    WriteProfileInt("TarvoXIE", "ShowDDGUI", 0);
    ASSERT_TRUE(CDDrawWindow::LoadDDrawLibrary());
  }
  void TearDown() override {
    if (window != nullptr) Close();
    DestroyWindow(owner);
    UnregisterClass(kOwnerClass, nullptr);
    SetDirectDrawStretchMissingForTesting(false);
    SetDirectDrawFlipBusyForTesting(0);
  }

  // showChat: whether the player asks for the chat boxes to be shown with the overlay.
  void Open(bool chat = true, bool showChat = true) {
    window = new CDDrawWindow(owner, 0, 0, chat ? &target : nullptr, chat && showChat ? 1 : 0);
    ASSERT_EQ(window->Create(owner, nullptr), 1);
    hwnd = window->Window();
    user.Pump();
  }
  // As the player closes it: it forgets the object, which the window deletes on WM_DONE.
  void Close() {
    window->Close();
    window = nullptr;
    user.Pump();
  }
  // Waits up to kDrawRequestWait until the window's queue holds a draw request; false when none
  // came. The request a picture asks for may be posted by the window's ticker thread: pictures
  // and ticks share one pending request, and a tick that has claimed it may not have posted it
  // yet when DrawFrame returns, so a picture's draw is not always queued at once.
  bool WaitForDrawRequest() {
    const auto deadline = std::chrono::steady_clock::now() + kDrawRequestWait;
    MSG waiting;
    while (!PeekMessage(&waiting, hwnd, CDDrawWindow::kDrawMessage, CDDrawWindow::kDrawMessage, PM_NOREMOVE)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Hands the window a picture and runs the messages once its draw request is queued.
  void ShowPicture() {
    ASSERT_EQ(window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()),
                                &picture.header, &picture.lock),
              CDDrawWindow::kFrameOk);
    ASSERT_TRUE(WaitForDrawRequest());
    user.Pump();
  }
  void Draw(int times = 1) {
    for (int i = 0; i < times; ++i) {
      PostMessage(hwnd, CDDrawWindow::kDrawMessage, 0, 0);
      user.Pump();
    }
  }
  COLORREF Screen(int x, int y) {
    HDC dc = GetDC(hwnd);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  }
  // The screen's pixels in a rectangle, row by row.
  std::vector<COLORREF> ScreenArea(RECT area) {
    std::vector<COLORREF> pixels;
    HDC dc = GetDC(hwnd);
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) pixels.push_back(GetPixel(dc, x, y));
    ReleaseDC(hwnd, dc);
    return pixels;
  }
  int ShowSetting() { return GetProfileInt("TarvoXIE", "ShowDDGUI", -1); }

  ScriptedUser user;
  HWND owner = nullptr;
  HWND hwnd = nullptr;
  ChatTarget target;
  CDDrawWindow* window = nullptr;
  Picture picture;
};

// The picture covers the screen; F5 adds the overlay at its places (the equalizer's white frame,
// the chat boxes on dark blue) and stores the choice, and F5 again takes it away.
TEST_F(FullScreen, PictureFillsTheScreenAndF5TogglesTheOverlay) {
  Open();
  ShowPicture();
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, kScreenW);
  EXPECT_EQ(client.bottom, kScreenH);
  EXPECT_EQ(Screen(10, 10), kTopLeft);
  EXPECT_EQ(Screen(kScreenW / 2 - 10, kScreenH / 2 - 10), kTopLeft);
  EXPECT_EQ(Screen(kScreenW / 2 + 10, kScreenH / 2 - 10), kRest);
  EXPECT_EQ(Screen(kScreenW - 1, kScreenH - 1), kRest);
  EXPECT_EQ(Screen(9, kScreenH - 61), kRest) << "no overlay yet";

  user.Press(VK_F5);
  EXPECT_TRUE(window->ShowsOverlay());
  EXPECT_EQ(ShowSetting(), 1);
  EXPECT_EQ(Screen(9, kScreenH - 61), RGB(255, 255, 255)) << "the equalizer's frame";
  EXPECT_EQ(Screen(170, kScreenH - 10), RGB(255, 255, 255));
  // The chat boxes stand above the band the picture's time rows make: 9 of its 120 rows are 58
  // of the screen's 768, so the boxes are 48 pixels above the screen's bottom margin.
  constexpr int kLift = 48;
  EXPECT_EQ(Screen(kScreenW / 2 + 10, kScreenH - 177 - kLift), RGB(255, 255, 255))
      << "the output box's frame";
  EXPECT_EQ(Screen(kScreenW / 2 + 12, kScreenH - 100 - kLift), CDDrawWindow::kDarkBlue);
  EXPECT_EQ(Screen(kScreenW / 2 + 12, kScreenH - 15 - kLift), CDDrawWindow::kDarkBlue) << "the input line";
  EXPECT_EQ(Screen(kScreenW / 2 + 5, kScreenH - 100), kRest) << "between the boxes the picture";
  RECT update;
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE)) << "what the boxes painted is valid";

  user.Press(VK_F5);
  EXPECT_EQ(ShowSetting(), 0);
  EXPECT_EQ(Screen(kScreenW / 2 + 12, kScreenH - 100), kRest);
  EXPECT_EQ(Screen(9, kScreenH - 61), kRest);
}

// The loader writes the play time into the picture's bottom rows at its right edge, and the
// stretch makes them a band at the screen's bottom as high as the picture is low. With the
// overlay on, the chat boxes stand on that band at their sizes, not over it, for each picture
// size and again when the size changes.
TEST_F(FullScreen, TheStretchedPlayTimeShowsBelowTheChatBoxes) {
  constexpr COLORREF kTime = RGB(255, 0, 255);
  constexpr int kHalf = kScreenW / 2;
  WriteProfileInt("TarvoXIE", "ShowDDGUI", 1);
  Open();
  for (const SIZE size : {SIZE{160, 120}, SIZE{176, 144}, SIZE{320, 240}, SIZE{640, 480}, SIZE{160, 120}}) {
    SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
    picture.Make(size.cx, size.cy);
    picture.PaintTimeRows(kTime);
    ShowPicture();
    // The band, found at the screen's right edge, where no box reaches.
    int bandTop = kScreenH;
    while (bandTop > 0 && Screen(kScreenW - 1, bandTop - 1) == kTime) --bandTop;
    ASSERT_GE(kScreenH - bandTop, Codecs::CGlyphFont::kBuiltStripHeight * kScreenH / size.cy);
    int covered = 0;
    HDC dc = GetDC(hwnd);
    for (int y = bandTop; y < kScreenH; ++y)
      for (int x = kHalf; x < kScreenW; ++x) covered += GetPixel(dc, x, y) != kTime;
    ReleaseDC(hwnd, dc);
    EXPECT_EQ(covered, 0) << "pixels of the band under the boxes";
    // The input line's bottom is on the band, or at its place when the band is lower.
    const int bottom = std::min(bandTop, kScreenH - CDDrawWindow::kChatMargin);
    EXPECT_EQ(Screen(kHalf + 12, bottom - 5), CDDrawWindow::kDarkBlue) << "the input line";
    EXPECT_EQ(Screen(kHalf + 12, bottom - 31), kRest) << "between the boxes";
    EXPECT_EQ(Screen(kHalf + 12, bottom - 100), CDDrawWindow::kDarkBlue) << "the output box";
    EXPECT_EQ(Screen(kHalf + 12, bottom - 170), kRest) << "above the output box";
  }
}

// The next window reads the stored choice.
TEST_F(FullScreen, TheStoredChoiceOpensWithTheOverlay) {
  WriteProfileInt("TarvoXIE", "ShowDDGUI", 1);
  Open();
  EXPECT_TRUE(window->ShowsOverlay());
  ShowPicture();
  EXPECT_EQ(Screen(9, kScreenH - 61), RGB(255, 255, 255));
}

// F5 before any picture draws nothing (there is nothing to convert yet).
TEST_F(FullScreen, F5BeforeTheFirstPictureDrawsNothing) {
  Open();
  user.Press(VK_F5);
  Draw(2);
  for (const POINT p : {POINT{9, kScreenH - 61}, POINT{kScreenW / 2 + 12, kScreenH - 100}, POINT{10, 10}})
    EXPECT_EQ(Screen(p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
}

TEST_F(FullScreen, DrawFrameChecksWhatItIsGiven) {
  Open();
  const unsigned size = static_cast<unsigned>(picture.bits.size());
  BITMAPINFO compressed = picture.header;
  compressed.bmiHeader.biCompression = 1;
  const struct {
    const char* what;
    const void* bits;
    unsigned length;
    const BITMAPINFO* header;
    std::mutex* lock;
    int result;
  } cases[] = {
      {"no bits", nullptr, size, &picture.header, &picture.lock, CDDrawWindow::kFrameBadArgument},
      {"no header", picture.bits.data(), size, nullptr, &picture.lock, CDDrawWindow::kFrameBadArgument},
      {"no lock", picture.bits.data(), size, &picture.header, nullptr, CDDrawWindow::kFrameBadArgument},
      {"a row short", picture.bits.data(), size - 480, &picture.header, &picture.lock,
       CDDrawWindow::kFrameNotConvertible},
      {"compressed", picture.bits.data(), size, &compressed, &picture.lock,
       CDDrawWindow::kFrameNotConvertible},
      {"whole", picture.bits.data(), size, &picture.header, &picture.lock, CDDrawWindow::kFrameOk},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window->DrawFrame(c.bits, c.length, c.header, c.lock), c.result) << c.what;
}

// Typing goes to the input line; Return sends it to the chat target, which echoes it into the
// output box, and clears the line. An empty line is sent too.
TEST_F(FullScreen, ReturnSendsTheTypedLine) {
  WriteProfileInt("TarvoXIE", "ShowDDGUI", 1);  // the chat boxes shown
  Open();
  target.echo = window;
  user.Type("hello");
  user.Press(VK_RETURN);
  ASSERT_EQ(target.lines, std::vector<std::string>{"hello"});
  user.Press(VK_RETURN);
  EXPECT_EQ(target.lines, (std::vector<std::string>{"hello", ""}));
  user.Type("again");
  user.Press(VK_RETURN);
  EXPECT_EQ(target.lines.back(), "again");

  // Once the player closes it, a Return still waiting sends nothing to the forgotten target.
  user.Type("late");
  CDDrawWindow* closing = window;
  window = nullptr;
  closing->Close();
  SendMessage(hwnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(target.lines.size(), 3u);
  user.Pump();
  EXPECT_FALSE(IsWindow(hwnd));
}

// Nothing typed goes to a chat box that is not shown: with the overlay hidden (F5), or the chat
// boxes left out of it by the player, typing and Return send nothing, and only with both shown
// does the typed line go.
TEST_F(FullScreen, NothingTypedReachesAHiddenInputLine) {
  const struct {
    const char* what;
    int overlay;
    bool showChat;
    bool sends;
  } cases[] = {
      {"overlay and chat boxes shown", 1, true, true},
      {"overlay hidden", 0, true, false},
      {"chat boxes left out of the overlay", 1, false, false},
      {"both hidden", 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteProfileInt("TarvoXIE", "ShowDDGUI", c.overlay);
    target.lines.clear();
    Open(true, c.showChat);
    user.Type("hidden line");
    user.Press(VK_RETURN);
    EXPECT_EQ(target.lines, c.sends ? std::vector<std::string>{"hidden line"} : std::vector<std::string>{});
    Close();
  }
}

// While F5 has hidden the chat boxes, every key and click that would work them changes nothing
// a person sees once they are back: the line typed before stays as it was (no characters,
// Backspace, caret keys or a click on its place reached it), and the output box shows the same
// lines (no scroll key or wheel moved it). Shown, the same scroll key moves it.
TEST_F(FullScreen, KeysAndClicksWhileTheChatIsHiddenChangeNoBox) {
  WriteProfileInt("TarvoXIE", "ShowDDGUI", 1);
  Open();
  ShowPicture();
  for (int i = 0; i < 30; ++i)
    window->OutputString(("line " + std::to_string(i) + "\n").c_str(), RGB(255, 255, 255));
  // The box paints new lines when the window next paints it, which the next draw shows.
  Draw(3);
  // The output box over a 160 x 120 picture, inside its frame (see the overlay's places above).
  constexpr int kLift = 48;
  const RECT outputBox{kScreenW / 2 + 12, kScreenH - 175 - kLift, kScreenW - 12, kScreenH - 45 - kLift};
  const std::vector<COLORREF> shown = ScreenArea(outputBox);
  user.Type("abc");

  user.Press(VK_F5);
  ASSERT_FALSE(window->ShowsOverlay());
  user.Type("zzz");
  for (const UINT key : {VK_BACK, VK_LEFT, VK_HOME, VK_DELETE, VK_PRIOR, VK_UP, VK_NEXT, VK_DOWN})
    user.Press(key);
  user.ClickAt(hwnd, POINT{kScreenW / 2 + 14, kScreenH - 24 - kLift});  // the input line's start
  user.Press(VK_RETURN);
  SetCursorPos(kScreenW * 3 / 4, kScreenH - 100 - kLift);
  user.Wheel(3);
  EXPECT_TRUE(target.lines.empty());

  user.Press(VK_F5);
  EXPECT_EQ(ScreenArea(outputBox), shown) << "the output box scrolled while hidden";
  user.Type("d");
  user.Press(VK_RETURN);
  EXPECT_EQ(target.lines, std::vector<std::string>{"abcd"});
  user.Press(VK_PRIOR);
  Draw();
  EXPECT_NE(ScreenArea(outputBox), shown) << "shown, Page Up scrolls the output box";
}

// Escape, closing and losing the focus each ask the owner to end full screen; the window goes
// only when the owner closes it.
TEST_F(FullScreen, EveryWayOutAsksTheOwner) {
  Open();
  const struct {
    const char* what;
    std::function<void()> act;
  } ways[] = {
      {"Escape", [&] { user.Press(VK_ESCAPE); }},
      {"close", [&] { PostMessage(hwnd, WM_CLOSE, 0, 0); }},
      {"focus loss", [&] { SetFocus(owner); }},
  };
  for (const auto& way : ways) {
    SetFocus(hwnd);
    user.Pump();
    g_closeRequests = 0;
    way.act();
    user.Pump();
    EXPECT_EQ(g_closeRequests, 1) << way.what;
    EXPECT_TRUE(IsWindow(hwnd)) << way.what;
  }
  Close();
  EXPECT_FALSE(IsWindow(hwnd));
}

// The overlay is laid on the last clean picture each time, so when the sound stops the bars
// fall back to the picture instead of staying on the screen.
TEST_F(FullScreen, EqualizerBarsFallWhenNoPictureComes) {
  Open();
  window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()), &picture.header,
                    &picture.lock);
  user.Press(VK_F5);
  std::vector<int16_t> clicks(800, 0);  // a click at the start of each 400-byte step
  for (size_t i = 0; i < clicks.size(); i += 200) clicks[i] = 32767;
  window->PutAudio(clicks.data(), static_cast<unsigned>(clicks.size() * 2));
  Draw(4);
  const int bottom = kScreenH - 11;
  bool bars = false;
  for (int x = 10; x < 170 && !bars; ++x) bars = Screen(x, bottom) == RGB(0, 255, 0);
  EXPECT_TRUE(bars) << "the clicks light the bars";
  Draw(6);  // the sound is used up: silence
  for (int x = 10; x < 170; ++x) EXPECT_EQ(Screen(x, bottom), kRest) << x;
}

// A display that cannot stretch blits runs at 640 x 480 drawn by GDI stretching, still covering
// the screen.
TEST_F(FullScreen, WithoutStretchingTheModeIs640By480) {
  SetDirectDrawStretchMissingForTesting(true);
  Open();
  window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()), &picture.header,
                    &picture.lock);
  user.Press(VK_F5);
  EXPECT_EQ(Screen(10, 10), kTopLeft);
  EXPECT_EQ(Screen(kScreenW - 1, kScreenH - 1), kRest);
  // The output box sits at 640 x 480's places, scaled to the screen, raised above the band of the
  // picture's time rows (9 of its 120 rows are 36 of the mode's 480): x 330..630, y 277..411.
  EXPECT_EQ(Screen(480 * kScreenW / 640, 370 * kScreenH / 480), CDDrawWindow::kDarkBlue);
  EXPECT_EQ(Screen(200 * kScreenW / 640, 370 * kScreenH / 480), kRest);
  // A click lands where it shows: at the start of the moved input line's text (x 335, y 430 of
  // the mode), scaled to the screen.
  user.Type("abc");
  user.ClickAt(hwnd, POINT{336 * kScreenW / 640, 430 * kScreenH / 480});
  user.Type("X");
  user.Press(VK_RETURN);
  EXPECT_EQ(target.lines, std::vector<std::string>{"Xabc"});
}

// Without DirectDraw the window cannot be set up; the player greys full screen out.
TEST_F(FullScreen, WithoutDirectDrawNothingIsSetUp) {
  SetDirectDrawMissingForTesting(true);
  EXPECT_FALSE(CDDrawWindow::LoadDDrawLibrary());
  EXPECT_FALSE(CDDrawWindow::IsDDrawAvailable());
  window = new CDDrawWindow(owner, 0, 0, &target, 1);
  EXPECT_EQ(window->Create(owner, nullptr), 0);
  hwnd = window->Window();
  EXPECT_EQ(window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()),
                              &picture.header, &picture.lock),
            CDDrawWindow::kFrameOk);
  Close();
  EXPECT_FALSE(IsWindow(hwnd));
  SetDirectDrawMissingForTesting(false);
  EXPECT_TRUE(CDDrawWindow::LoadDDrawLibrary());
}

// Pictures that come faster than the window draws ask for one draw at a time, so the window's
// queue never fills with draw requests (keys wait behind them); once that draw is taken, the next
// picture asks again.
TEST_F(FullScreen, PicturesFasterThanDrawingAskForOneDrawAtATime) {
  Open();
  auto put = [&] {
    window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()), &picture.header,
                      &picture.lock);
  };
  auto takeDraws = [&](MSG* last) {
    int taken = 0;
    while (PeekMessage(last, hwnd, CDDrawWindow::kDrawMessage, CDDrawWindow::kDrawMessage, PM_REMOVE))
      ++taken;
    return taken;
  };
  for (int i = 0; i < 50; ++i) put();
  ASSERT_TRUE(WaitForDrawRequest());
  MSG draw{};
  EXPECT_EQ(takeDraws(&draw), 1);
  DispatchMessage(&draw);
  EXPECT_EQ(Screen(10, 10), kTopLeft);
  put();
  ASSERT_TRUE(WaitForDrawRequest());
  MSG next{};
  EXPECT_GE(takeDraws(&next), 1);
  DispatchMessage(&next);
}

// A display still busy with the last flip: the window tries again after short sleeps, not in a
// busy loop, and shows the picture once the display is free; a display that stays busy holds it
// only for a bounded number of tries, and a later picture is drawn once the display is free.
TEST_F(FullScreen, ABusyDisplayIsWaitedForInShortSleepsForABoundedTime) {
  Open();
  struct Case {
    uint32_t busyFlips;
    bool shown;  // whether the picture reaches the screen
  };
  // The first picture meets a display that stays busy: the screen keeps what it showed before.
  for (const Case& c : {Case{1000000, false}, Case{20, true}, Case{0, true}}) {
    SCOPED_TRACE(c.busyFlips);
    SetDirectDrawFlipBusyForTesting(c.busyFlips);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()),
                                &picture.header, &picture.lock),
              CDDrawWindow::kFrameOk);
    user.Pump();
    const auto took = std::chrono::steady_clock::now() - start;
    const uint32_t retries = std::min<uint32_t>(c.busyFlips, CDDrawWindow::kFlipRetries);
    EXPECT_EQ(DirectDrawFlipCallsForTesting(), retries + 1);
    EXPECT_GE(took, std::chrono::milliseconds(retries * CDDrawWindow::kFlipRetryMs)) << "it slept between tries";
    EXPECT_EQ(Screen(10, 10) == kTopLeft, c.shown);
  }
}

// The player's drawing thread hands pictures over holding the player's window lock, and its chat
// relay takes that lock to echo a line: the window sends the line with none of its own locks
// held, so the two never wait for each other.
TEST_F(FullScreen, AnEchoingChatTargetWhilePicturesStream) {
  constexpr int kEchoPictures = 100;
  WriteProfileInt("TarvoXIE", "ShowDDGUI", 1);  // the chat boxes shown, as a person typing sees them
  Open();
  std::mutex playerWindowLock;
  struct LockingTarget : IChatSink {
    void FireMessage(BSTR text) override {
      std::lock_guard<std::mutex> player(*lock);
      inner->FireMessage(text);
    }
    std::mutex* lock = nullptr;
    ChatTarget* inner = nullptr;
  } relay;
  relay.lock = &playerWindowLock;
  relay.inner = &target;
  target.echo = window;
  Close();
  window = new CDDrawWindow(owner, 0, 0, &relay, 1);
  ASSERT_EQ(window->Create(owner, nullptr), 1);
  hwnd = window->Window();
  target.echo = window;

  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 400 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!done) {
      std::fprintf(stderr, "deadlock: the window and the drawing thread wait for each other\n");
      std::abort();
    }
  });
  std::atomic<bool> streaming{true};
  // A bounded stream: the scripted user's pump takes messages until none is left, so pictures
  // that never ended and came faster than a slow (sanitized, single-core) window draws would keep
  // it pumping for ever.
  std::thread drawing([&] {
    for (int i = 0; i < kEchoPictures && streaming; ++i) {
      {
        std::lock_guard<std::mutex> player(playerWindowLock);
        window->DrawFrame(picture.bits.data(), static_cast<unsigned>(picture.bits.size()), &picture.header,
                          &picture.lock);
      }
      // Between pictures the lock is free, as in the player; a thread that took it again at once
      // could keep the typing side from it for a long time on a loaded machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (int i = 0; i < 10; ++i) {
    user.Type("hi");
    user.Press(VK_RETURN);
    Draw();
  }
  streaming = false;
  drawing.join();
  done = true;
  watchdog.join();
  EXPECT_EQ(target.lines.size(), 10u);
}

}  // namespace
