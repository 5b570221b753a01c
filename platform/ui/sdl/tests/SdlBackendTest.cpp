// The SDL2 backend on SDL's dummy video driver: windows get presented, and events as the display
// hands them become our messages, in the order a person's typing makes them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/testing/ThreadAsleep.h"
#include "platform/ui/Activation.h"
#include "platform/ui/DisplayChanges.h"
#include "platform/ui/Input.h"
#include "platform/ui/sdl/SdlBackend.h"
#include "platform/ui/sdl/SdlSelections.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::SelectionText;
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

  // Dispatches this thread's messages until done() holds; false after a bound far past what any
  // step here takes, so that a loaded machine only makes the wait longer.
  static bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

  // Dispatches this thread's messages for a while.
  static void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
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

  // What a window manager does to the display window id, as SDL reports it.
  static void PushWindowEvent(uint32_t id, Uint8 event, int data1 = 0, int data2 = 0) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    ASSERT_TRUE(PushDisplayEvent(&e));
  }

  static RECT RectOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
  }

  // Whether the window has handled a WM_MOVE to the point. The display's thread moves the window
  // at once and posts the WM_MOVE, so the window's place alone does not show the move handled.
  static bool HeardMoveTo(const TestWindow& window, int x, int y) {
    for (const platform::Testing::Logged& l : window.log)
      if (l.message == WM_MOVE && l.lParam == MAKELPARAM(x, y)) return true;
    return false;
  }

  // A click at a screen point, as the backend hands in one from the X server (whose points are
  // the screen's, not the display window's).
  static void ClickAt(POINT screen) {
    InjectInput(InputEvent{.kind = InputEvent::Kind::ButtonDown, .screen = screen, .button = kLeftButton});
    InjectInput(InputEvent{.kind = InputEvent::Kind::ButtonUp, .screen = screen, .button = kLeftButton});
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
  std::thread poster = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(),
                                                     [&] { PostMessage(window.hwnd, kWake, 5, 0); });
  MSG msg{};
  const auto start = std::chrono::steady_clock::now();
  while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kWake) DispatchMessage(&msg);
  poster.join();
  EXPECT_EQ(msg.message, kWake);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The display's clipboard, which SDL's dummy driver keeps in SDL's memory, and the primary
// selection, which the backend keeps itself on a display without one: what an edit copies
// reaches SDL and comes back on a paste, the two selections stay apart, and a window thread never
// waits past its bound for the SDL thread.
TEST_F(DisplayBackend, AnEditCopiesToAndPastesFromTheDisplaysClipboard) {
  TestWindow host(WS_POPUP | WS_VISIBLE, RECT{50, 50, 350, 150});
  HWND from = CreateWindowEx(0, WC_EDIT, "copy me", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 20,
                             host.hwnd, nullptr, nullptr, nullptr);
  HWND to = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 40, 200, 20, host.hwnd,
                           nullptr, nullptr, nullptr);
  SendMessage(from, EM_SETSEL, 0, 4);
  SendMessage(from, WM_COPY, 0, 0);
  // The backend keeps no copy of its own: what comes back came through SDL.
  EXPECT_EQ(SelectionText(SelectionKind::Clipboard), "copy");
  SendMessage(to, WM_PASTE, 0, 0);
  EXPECT_EQ(GetWindowString(to), "copy");
}

TEST_F(DisplayBackend, TheClipboardAndThePrimarySelectionStayApart) {
  ASSERT_TRUE(PutSelectionText(SelectionKind::Clipboard, "on the clipboard"));
  ASSERT_TRUE(PutSelectionText(SelectionKind::Primary, "selected"));
  EXPECT_EQ(SelectionText(SelectionKind::Clipboard), "on the clipboard");
  EXPECT_EQ(SelectionText(SelectionKind::Primary), "selected");
  // A read comes after the puts asked before it: the later put holds.
  ASSERT_TRUE(PutSelectionText(SelectionKind::Clipboard, "first"));
  ASSERT_TRUE(PutSelectionText(SelectionKind::Clipboard, "second"));
  EXPECT_EQ(SelectionText(SelectionKind::Clipboard), "second");
}

// Requests that nobody serves: a read gives up after its bound, and once the SDL thread has
// ended every request fails at once.
TEST(DisplaySelectionRequests, AReadNobodyServesEndsAtItsBoundAndAClosedExchangeRefusesAtOnce) {
  SdlSelections selections(/*readWaitMs=*/20);
  int wakes = 0;
  const auto wake = [&] { ++wakes; };
  std::string text = "unchanged";
  EXPECT_TRUE(selections.Put(SelectionKind::Clipboard, "text", wake));
  EXPECT_FALSE(selections.Read(SelectionKind::Clipboard, &text, wake));
  EXPECT_EQ(wakes, 2);
  selections.Close();
  EXPECT_FALSE(selections.Put(SelectionKind::Clipboard, "text", wake));
  EXPECT_FALSE(selections.Read(SelectionKind::Primary, &text, wake));
  EXPECT_EQ(wakes, 2);
}

// A window manager moved the window (a person's Alt+drag, a keyboard move, a tiling layout): the
// window stands where the display shows it, hears WM_MOVE as from its own move, and a click where
// a control is drawn now reaches it, while the empty place where the window was takes none.
TEST_F(DisplayBackend, AWindowMovedByTheDisplayTakesClicksWhereItIsNowShown) {
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{194, 169, 494, 369});
  TestWindow button(WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 30}, top.hwnd, 7);
  const uint32_t id = Shown(top.hwnd);
  ASSERT_NE(id, 0u);
  PushWindowEvent(id, SDL_WINDOWEVENT_MOVED, 20, 40);
  ASSERT_TRUE(PumpUntil([&] { return HeardMoveTo(top, 20, 40); }))
      << RectOf(top.hwnd).left << "," << RectOf(top.hwnd).top;
  EXPECT_EQ(RectOf(top.hwnd).left, 20);
  EXPECT_EQ(RectOf(top.hwnd).top, 40);
  EXPECT_EQ(RectOf(top.hwnd).right, 320);
  LPARAM lastMove = 0;
  for (const platform::Testing::Logged& l : top.log)
    if (l.message == WM_MOVE) lastMove = l.lParam;
  EXPECT_EQ(lastMove, MAKELPARAM(20, 40));
  ClickAt(POINT{194 + 15, 169 + 15});  // where the button was
  ClickAt(POINT{20 + 15, 40 + 15});    // where it is
  ASSERT_TRUE(PumpUntil([&] { return button.Count(WM_LBUTTONUP) >= 1; }));
  EXPECT_EQ(button.Count(WM_LBUTTONDOWN), 1);
  for (const platform::Testing::Logged& l : button.log) {
    if (l.message == WM_LBUTTONDOWN) {
      EXPECT_EQ(l.lParam, MAKELPARAM(5, 5));
    }
  }
  // The backend's own request coming back later moves nothing.
  ASSERT_TRUE(SetWindowPos(top.hwnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  const int moves = top.Count(WM_MOVE);
  PushWindowEvent(id, SDL_WINDOWEVENT_MOVED, 300, 200);
  PushWindowEvent(id, SDL_WINDOWEVENT_MOVED, 310, 210);  // then the display's own
  ASSERT_TRUE(PumpUntil([&] { return HeardMoveTo(top, 310, 210); }));
  EXPECT_EQ(top.Count(WM_MOVE), moves + 1);
}

// The display's own move reported between the program's request and that request's report (a
// person dragging the window through the manager as the program moves it): once the reports are
// in, the display shows the window where the window layer has it, so that clicks land on what is
// drawn under them.
TEST_F(DisplayBackend, AMoveOfTheDisplaysOwnBetweenARequestAndItsReportLeavesBothAgreeing) {
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{40, 40, 240, 140});
  const uint32_t id = Shown(top.hwnd);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(SetWindowPos(top.hwnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  SDL_Window* shown = SDL_GetWindowFromID(id);
  ASSERT_NE(shown, nullptr);
  const auto displayAt = [&] {
    int x = 0, y = 0;
    SDL_GetWindowPosition(shown, &x, &y);
    return POINT{x, y};
  };
  ASSERT_TRUE(PumpUntil([&] { return displayAt().x == 300; }));
  PushWindowEvent(id, SDL_WINDOWEVENT_MOVED, 120, 90);   // the display's own
  PushWindowEvent(id, SDL_WINDOWEVENT_MOVED, 300, 200);  // the request's report, late
  const auto agree = [&] {
    const RECT r = RectOf(top.hwnd);
    const POINT at = displayAt();
    return r.left == at.x && r.top == at.y;
  };
  // Both reports handled (the window followed the display's own move), then the two agree.
  ASSERT_TRUE(PumpUntil([&] { return RectOf(top.hwnd).left == 120; }));
  PumpFor(std::chrono::milliseconds(300));
  EXPECT_TRUE(PumpUntil(agree)) << "window at " << RectOf(top.hwnd).left << "," << RectOf(top.hwnd).top
                                << ", display at " << displayAt().x << "," << displayAt().y;
}

// Each change a window manager makes reaches the window as the same change made by the program:
// a size (only where the window has a sizing border), minimising and restoring, closing.
TEST_F(DisplayBackend, TheDisplaysChangesReachTheWindowAsItsOwn) {
  struct Case {
    const char* name;
    DWORD style;
    std::vector<std::pair<Uint8, SIZE>> events;  // the event and its two numbers
    std::function<bool(TestWindow&)> done;       // holds once the window acted on the events
  } cases[] = {
      {"a size for a window with a sizing border",
       WS_POPUP | WS_THICKFRAME | WS_VISIBLE,
       {{SDL_WINDOWEVENT_SIZE_CHANGED, SIZE{250, 150}}},
       [](TestWindow& w) { return RectOf(w.hwnd).right - RectOf(w.hwnd).left == 250 && w.Count(WM_SIZE) >= 1; }},
      {"no size for a window without one (the move after it shows it was handled)",
       WS_POPUP | WS_VISIBLE,
       {{SDL_WINDOWEVENT_SIZE_CHANGED, SIZE{250, 150}}, {SDL_WINDOWEVENT_MOVED, SIZE{60, 70}}},
       [](TestWindow& w) {
         const RECT r = RectOf(w.hwnd);
         return r.left == 60 && r.right - r.left == 200 && r.bottom - r.top == 100;
       }},
      {"minimised", WS_POPUP | WS_VISIBLE, {{SDL_WINDOWEVENT_MINIMIZED, SIZE{}}},
       [](TestWindow& w) { return IsIconic(w.hwnd) != FALSE; }},
      {"minimised and restored",
       WS_POPUP | WS_VISIBLE,
       {{SDL_WINDOWEVENT_MINIMIZED, SIZE{}}, {SDL_WINDOWEVENT_RESTORED, SIZE{}}},
       [](TestWindow& w) { return IsIconic(w.hwnd) == FALSE && w.Count(WM_SIZE) >= 2; }},
      {"closed as from its close box", WS_POPUP | WS_VISIBLE, {{SDL_WINDOWEVENT_CLOSE, SIZE{}}},
       [](TestWindow& w) { return w.Count(WM_CLOSE) == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window(c.style, RECT{40, 40, 240, 140});
    window.hook = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_CLOSE) return 0;  // kept open, to be looked at
      return std::nullopt;
    };
    const uint32_t id = Shown(window.hwnd);
    ASSERT_NE(id, 0u);
    for (const auto& [event, numbers] : c.events) {
      PushWindowEvent(id, event, numbers.cx, numbers.cy);
      // One at a time, as a person makes them.
      if (event == SDL_WINDOWEVENT_MINIMIZED) {
        ASSERT_TRUE(PumpUntil([&] { return IsIconic(window.hwnd) != FALSE; }));
        // Without a window manager (as here) the minimised window is then hidden on the display;
        // a restore from the display must still reach it.
        SDL_Window* shown = SDL_GetWindowFromID(id);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(shown) & SDL_WINDOW_HIDDEN) != 0; }));
      }
    }
    EXPECT_TRUE(PumpUntil([&] { return c.done(window); }));
  }
}

// While a modal box disables its owner, the manager's close on the owner does not close it, and
// the keyboard the manager gives the owner goes to the box in front of it.
TEST_F(DisplayBackend, TheDisplayReachesAWindowUnderAModalBoxThroughTheBox) {
  TestWindow owner(WS_POPUP | WS_VISIBLE, RECT{40, 40, 440, 340});
  owner.hook = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CLOSE) return 0;
    return std::nullopt;
  };
  const uint32_t id = Shown(owner.hwnd);
  ASSERT_NE(id, 0u);
  TestWindow box(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 200}, owner.hwnd);
  EnableWindow(owner.hwnd, FALSE);
  ASSERT_EQ(GetActiveWindow(), box.hwnd);
  // The keyboard goes to another program, then the manager gives it to the owner.
  ASSERT_TRUE(DisplayKeyboardLeft());
  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; }));
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == box.hwnd; }));
  PushWindowEvent(id, SDL_WINDOWEVENT_CLOSE);
  PushWindowEvent(id, SDL_WINDOWEVENT_MOVED, 50, 50);  // handled after the close
  ASSERT_TRUE(PumpUntil([&] { return HeardMoveTo(owner, 50, 50); }));
  EXPECT_EQ(owner.Count(WM_CLOSE), 0);
  EXPECT_TRUE(IsWindow(box.hwnd));
}

// The manager gave the keyboard to another program: the window's title bar is drawn inactive and
// no control keeps the focus, so nothing typed lands where it cannot be seen; given back, the
// window is active again.
TEST_F(DisplayBackend, TheKeyboardGivenToAnotherProgramDeactivatesTheWindowUntilGivenBack) {
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{40, 40, 240, 140});
  TestWindow field(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 30}, top.hwnd, 3);
  const uint32_t id = Shown(top.hwnd);
  ASSERT_NE(id, 0u);
  SetFocus(field.hwnd);
  ASSERT_EQ(GetActiveWindow(), top.hwnd);
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_LOST);
  ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; }));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_GE(field.Count(WM_KILLFOCUS), 1);
  bool drawnInactive = false;
  for (const platform::Testing::Logged& l : top.log)
    if (l.message == WM_NCACTIVATE) drawnInactive = l.wParam == FALSE;
  EXPECT_TRUE(drawnInactive);
  PushWindowEvent(id, SDL_WINDOWEVENT_FOCUS_GAINED);
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == top.hwnd; }));
}

// A window manager focuses each window it maps, a handheld's soft-key bar (a tool window standing
// topmost) too, and a person may click one: the keyboard stays with the window typing goes to, and
// with none active (another program had the keyboard) the window in front that is not a tool
// window takes it. The bar never becomes active, so keys never go to it.
TEST_F(DisplayBackend, TheKeyboardTheDisplayGivesAToolWindowGoesWhereTypingGoes) {
  struct Case {
    const char* name;
    bool keyboardLeftFirst;
  } cases[] = {
      {"the dialog active", false},
      {"nothing active after another program had the keyboard", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow bar(WS_POPUP | WS_VISIBLE, RECT{0, 294, 240, 320}, nullptr, 0, platform::Testing::kPlainClass,
                   WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    TestWindow dialog(WS_POPUP | WS_VISIBLE, RECT{0, 26, 240, 294});
    TestWindow field(WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 30}, dialog.hwnd, 3);
    SetFocus(field.hwnd);
    ASSERT_EQ(GetActiveWindow(), dialog.hwnd);
    const uint32_t barId = Shown(bar.hwnd);
    ASSERT_NE(barId, 0u);
    if (c.keyboardLeftFirst) {
      ASSERT_TRUE(DisplayKeyboardLeft());
      ASSERT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; }));
    }
    const int barActivations = bar.Count(WM_ACTIVATE);
    PushWindowEvent(barId, SDL_WINDOWEVENT_FOCUS_GAINED);
    // The backend acts once the keyboard stayed a moment; three times that moment shows it acted.
    PumpFor(std::chrono::milliseconds(750));
    EXPECT_EQ(GetActiveWindow(), dialog.hwnd);
    EXPECT_EQ(bar.Count(WM_ACTIVATE), barActivations);
  }
}

// An owned modeless window (a tips window) open beside its owner, which the person made active
// again: the owner's drop-down restacks the windows, the list in front, the owned window in front
// of its owner, and restacking asks the display to activate nothing. Only the active owner is given
// the display's keyboard (a raise that activated would make a manager give it to the window raised
// last, the owned one), and a box the owner asks for then belongs to the owner.
TEST_F(DisplayBackend, RestackingOverAnOwnedModelessWindowGivesTheKeyboardOnlyToTheActiveOwner) {
  TestWindow owner(WS_POPUP | WS_VISIBLE, RECT{40, 40, 440, 340});
  HWND combo = CreateWindowEx(0, WC_COMBOBOX, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 200, 150,
                              owner.hwnd, nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Small"));
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Large"));
  const uint32_t ownerId = Shown(owner.hwnd);
  ASSERT_NE(ownerId, 0u);
  TestWindow tips(WS_POPUP | WS_VISIBLE, RECT{300, 60, 500, 200}, owner.hwnd);
  ASSERT_NE(Shown(tips.hwnd), 0u);
  ASSERT_EQ(GetActiveWindow(), tips.hwnd);
  // The person clicks the owner: the manager gives it the keyboard and the owner is active.
  PushWindowEvent(ownerId, SDL_WINDOWEVENT_FOCUS_GAINED);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == owner.hwnd; }));
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<HWND> asked = DisplayKeyboardAsked();
    return !asked.empty() && asked.back() == owner.hwnd;
  }));
  const size_t keyboardAsks = DisplayKeyboardAsked().size();

  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  std::vector<HWND> stack;
  ASSERT_TRUE(PumpUntil([&] {
    stack = DisplayStackAsked();
    return stack.size() == 3;
  }));
  EXPECT_EQ(stack[1], tips.hwnd) << "the owned window in front of its owner, behind the list";
  EXPECT_EQ(stack[2], owner.hwnd);
  SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
  ASSERT_TRUE(PumpUntil([&] { return DisplayStackAsked().size() == 2; }));
  EXPECT_EQ(GetActiveWindow(), owner.hwnd);
  const std::vector<HWND> asked = DisplayKeyboardAsked();
  for (size_t i = keyboardAsks; i < asked.size(); ++i) EXPECT_EQ(asked[i], owner.hwnd);
  EXPECT_EQ(OwnerInFront(owner.hwnd), owner.hwnd) << "a box from the owner's menu belongs to the owner";
  DestroyWindow(combo);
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
