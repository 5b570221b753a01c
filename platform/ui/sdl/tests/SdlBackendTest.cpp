// The SDL2 backend on SDL's dummy video driver: windows get presented, and events as the display
// hands them become our messages, in the order a person's typing makes them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/ui/sdl/SdlBackend.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

namespace {

class DisplayBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("TARVO_UI_BACKEND");
    ASSERT_TRUE(UseDisplayBackend());
  }
  void TearDown() override { StopDisplayBackend(); }

  // Dispatches this thread's messages until done() holds; false after two seconds.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  static uint32_t Shown(HWND window) {
    uint32_t id = 0;
    PumpUntil([&] { return (id = DisplayWindowId(window)) != 0 && DisplayPresentCount() > 0; });
    return id;
  }

  static void PushButton(uint32_t id, Uint32 type, int x, int y) {
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    ASSERT_TRUE(PushDisplayEvent(&e));
  }
};

TEST_F(DisplayBackend, PresentsShownWindowsAndForgetsDestroyedOnes) {
  auto window = std::make_unique<TestWindow>(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{40, 40, 240, 160});
  EXPECT_TRUE(CurrentBackend().Presents());
  const HWND hwnd = window->hwnd;
  ASSERT_NE(Shown(hwnd), 0u);
  window.reset();
  EXPECT_TRUE(PumpUntil([&] { return DisplayWindowId(hwnd) == 0; }));
}

TEST_F(DisplayBackend, AClickOnTheDisplayWindowArrivesAtTheClientPoint) {
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{100, 50, 300, 150});
  const uint32_t id = Shown(window.hwnd);
  ASSERT_NE(id, 0u);
  PushButton(id, SDL_MOUSEBUTTONDOWN, 30, 20);
  PushButton(id, SDL_MOUSEBUTTONUP, 30, 20);
  ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_LBUTTONUP) == 1; }));
  for (const platform::Testing::Logged& l : window.log) {
    if (l.message != WM_LBUTTONDOWN) continue;
    EXPECT_EQ(GET_X_LPARAM(l.lParam), 30);
    EXPECT_EQ(GET_Y_LPARAM(l.lParam), 20);
  }
  EXPECT_EQ(window.Count(WM_LBUTTONDOWN), 1);
}

TEST_F(DisplayBackend, AKeyDownComesBeforeTheCharacterItsTextGives) {
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  ASSERT_NE(Shown(window.hwnd), 0u);
  SetFocus(window.hwnd);
  // The display queues a key's press and its text together: both go into SDL's queue at once, so
  // the backend's thread never sees the press without the text that follows it.
  SDL_Event e[2];
  SDL_zero(e);
  e[0].type = SDL_KEYDOWN;
  e[0].key.state = SDL_PRESSED;
  e[0].key.keysym.sym = SDLK_a;
  e[1].type = SDL_TEXTINPUT;
  std::strcpy(e[1].text.text, "\xC3\xA9");  // what a layout gives for that key: é
  ASSERT_EQ(SDL_PeepEvents(e, 2, SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 2);
  ASSERT_TRUE(PumpUntil([&] { return window.Count(WM_CHAR) == 1; }));
  std::vector<UINT> keys;
  for (const platform::Testing::Logged& l : window.log)
    if (l.message == WM_KEYDOWN || l.message == WM_CHAR) keys.push_back(l.message);
  EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
  for (const platform::Testing::Logged& l : window.log) {
    if (l.message == WM_CHAR) {
      EXPECT_EQ(l.wParam, 0xE9u);
    }
  }
}

// A click made on the display's thread still asks the window's own hit test, so a client area
// that answers "caption" drags the window.
TEST_F(DisplayBackend, AClientAreaThatAnswersCaptionDragsTheWindow) {
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{100, 100, 200, 180});
  window.hook = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_NCHITTEST) return HTCAPTION;
    return std::nullopt;
  };
  const uint32_t id = Shown(window.hwnd);
  ASSERT_NE(id, 0u);
  PushButton(id, SDL_MOUSEBUTTONDOWN, 10, 10);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.state = SDL_BUTTON_LMASK;
  e.motion.x = 40;
  e.motion.y = 30;
  ASSERT_TRUE(PushDisplayEvent(&e));
  PushButton(id, SDL_MOUSEBUTTONUP, 40, 30);
  RECT r{};
  EXPECT_TRUE(PumpUntil([&] {
    GetWindowRect(window.hwnd, &r);
    return r.left == 130 && r.top == 120;
  })) << r.left
      << "," << r.top;
  EXPECT_GE(window.Count(WM_MOVE), 1);
}

// The display's thread cannot ask windows where a point lies; the window thread asks again, so a
// click passes through a group box to the edit inside it.
TEST_F(DisplayBackend, AClickPassesThroughAGroupBoxToTheEditInside) {
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200});
  HWND group = CreateWindowEx(0, "Button", "Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 5, 5, 190, 90,
                              window.hwnd, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 30, 100, 20, window.hwnd,
                             nullptr, nullptr, nullptr);
  ASSERT_TRUE(group != nullptr && edit != nullptr);
  const uint32_t id = Shown(window.hwnd);
  ASSERT_NE(id, 0u);
  PushButton(id, SDL_MOUSEBUTTONDOWN, 40, 40);
  PushButton(id, SDL_MOUSEBUTTONUP, 40, 40);
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() == edit; }));
}

// The window's thread waits in its own loop, never in SDL's: a post from another thread wakes it
// while the display backend is in charge.
TEST_F(DisplayBackend, APostFromAnotherThreadWakesTheWindowsLoop) {
  TestWindow window(WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
  ASSERT_NE(Shown(window.hwnd), 0u);
  constexpr UINT kWake = WM_APP + 7;
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PostMessage(window.hwnd, kWake, 5, 0);
  });
  MSG msg{};
  const auto start = std::chrono::steady_clock::now();
  while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kWake) DispatchMessage(&msg);
  poster.join();
  EXPECT_EQ(msg.message, kWake);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(DisplayBackendStop, StoppingEndsTheThreadAndRestoresTheHeadlessBackend) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(UseDisplayBackend());
  const auto start = std::chrono::steady_clock::now();
  StopDisplayBackend();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDisplayStopMs));
  EXPECT_FALSE(CurrentBackend().Presents());
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  EXPECT_FALSE(PushDisplayEvent(&e));
  // The backend starts again after a stop.
  ASSERT_TRUE(UseDisplayBackend());
  StopDisplayBackend();
}

}  // namespace
