// Windows as the programs' window procedures expect them: handles that never reach the wrong
// window, creation and destruction in the platform's message order, move and size notifications
// only on a real change (pages that move each other on WM_MOVE must settle), subclassing,
// properties and the visible and enabled states.
#include <gtest/gtest.h>

#include "platform/core/LastError.h"
#include "platform/core/Win32Errors.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

namespace {

// Lies in the range kept for applications, so the system does not send it by itself and the counts
// below come from the tests' own calls.
constexpr UINT kPing = WM_APP + 1;

// Returns the messages in their original order with the listed ones left out, so that a sequence
// can be compared exactly without painting and icon queries.
std::vector<UINT> Without(const std::vector<UINT>& messages, std::initializer_list<UINT> noise) {
  std::vector<UINT> out;
  for (UINT m : messages)
    if (std::find(noise.begin(), noise.end(), m) == noise.end()) out.push_back(m);
  return out;
}

}  // namespace

TEST(Window, APostToADestroyedWindowNeverReachesTheWindowThatReusedItsHandle) {
  ScriptedUser user;
  auto first = std::make_unique<TestWindow>(WS_OVERLAPPED, RECT{0, 0, 50, 50});
  // The handle is copied because the object that holds it is gone after the reset.
  const HWND stale = first->hwnd;
  ASSERT_TRUE(PostMessage(stale, kPing, 1, 0));
  first.reset();  // destroyed with the post still queued
  TestWindow second(WS_OVERLAPPED, RECT{0, 0, 50, 50});
  EXPECT_NE(second.hwnd, stale);
  // The low 16 bits of a handle are its slot, and the rest tells successive users of that slot
  // apart. If the slot were not reused, the test would prove nothing, since the queued post could
  // not be mistaken for the second window's.
  EXPECT_EQ(HandleValue(second.hwnd) & 0xFFFF, HandleValue(stale) & 0xFFFF)
      << "the slot is expected to be reused";
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_FALSE(PostMessage(stale, kPing, 2, 0));
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_WINDOW_HANDLE));
  // Sending to a dead handle runs no window procedure and gives 0.
  EXPECT_EQ(SendMessage(stale, kPing, 3, 0), 0);
  user.Pump();
  EXPECT_EQ(second.Count(kPing), 0);
  MSG msg;
  // The post is not left in the queue either: it vanished with its window.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, kPing, kPing, PM_REMOVE));
}

TEST(Window, CreationAndDestructionFollowThePlatformsOrder) {
  ScriptedUser user;
  TestWindow parent(WS_OVERLAPPED | WS_VISIBLE, RECT{10, 10, 210, 110}, nullptr, 0, platform::Testing::kPlainClass, 0,
                    "Main");
  ASSERT_NE(parent.hwnd, nullptr);
  // The list is taken before any child exists, so it holds the parent's own start-up messages. One
  // extra or swapped message outside the filtered kinds makes the comparison fail.
  const std::vector<UINT> created =
      Without(parent.Messages(), {WM_GETICON, WM_NCPAINT, WM_PAINT, WM_ERASEBKGND});
  EXPECT_EQ(GetWindowString(parent.hwnd), "Main");  // DefWindowProc took it from WM_NCCREATE
  const std::vector<UINT> expected = {WM_NCCREATE,   WM_CREATE,     WM_SIZE,     WM_MOVE,
                                      WM_SHOWWINDOW, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS};
  EXPECT_EQ(created, expected);

  auto child = std::make_unique<TestWindow>(WS_CHILD | WS_VISIBLE, RECT{5, 5, 50, 50}, parent.hwnd, 7);
  auto grandchild = std::make_unique<TestWindow>(WS_CHILD | WS_VISIBLE, RECT{1, 1, 10, 10}, child->hwnd, 8);
  EXPECT_EQ(GetDlgItem(parent.hwnd, 7), child->hwnd);
  EXPECT_EQ(GetParent(grandchild->hwnd), child->hwnd);
  // Due after 50 ms. The clock is later moved by 100 ms, so a timer that outlived its window would
  // show up in the count.
  SetTimer(child->hwnd, 1, 50, nullptr);
  std::vector<std::pair<HWND, UINT>> order;
  // The three hooks write to one shared list, which gives the order across windows and not just
  // within each. Returning nullopt lets the normal handling go on.
  for (TestWindow* w : {&parent, child.get(), grandchild.get()})
    w->hook = [&order, w](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_DESTROY || m == WM_NCDESTROY) order.emplace_back(w->hwnd, m);
      return std::nullopt;
    };
  const HWND p = parent.hwnd, c = child->hwnd, g = grandchild->hwnd;
  ASSERT_TRUE(DestroyWindow(p));
  // WM_DESTROY runs from parent to grandchild and WM_NCDESTROY runs back up. A parent can thus
  // still reach its children in WM_DESTROY, but they are gone by its own WM_NCDESTROY.
  const std::vector<std::pair<HWND, UINT>> expectedOrder = {{p, WM_DESTROY},   {c, WM_DESTROY},
                                                            {g, WM_DESTROY},   {g, WM_NCDESTROY},
                                                            {c, WM_NCDESTROY}, {p, WM_NCDESTROY}};
  EXPECT_EQ(order, expectedOrder);
  EXPECT_FALSE(IsWindow(c));
  user.AdvanceClock(100);  // the child's timer went with it
  // The TestWindow object and its log outlive the window. Its destructor asks IsWindow first, so
  // the window is not destroyed twice.
  EXPECT_EQ(child->Count(WM_TIMER), 0);
}

TEST(Window, CreateFailsWhenTheWindowRefusesItsCreation) {
  ScriptedUser user;
  // Static because the window procedure below is a lambda that must capture nothing to convert to
  // a WNDPROC.
  static int destroyed = 0;
  WNDCLASSEX wc;
  wc.lpszClassName = "RefusesCreation";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Answering -1 to WM_CREATE makes CreateWindowEx return null. The half-made window is still
    // torn down, which the single WM_NCDESTROY counted below confirms.
    if (m == WM_CREATE) return -1;
    if (m == WM_NCDESTROY) ++destroyed;
    return DefWindowProc(h, m, w, l);
  };
  ASSERT_NE(RegisterClassEx(&wc), 0);
  EXPECT_EQ(RegisterClassEx(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_CLASS_ALREADY_EXISTS));
  // The class was registered as "RefusesCreation"; the lower-case spelling finds it too, since
  // class names are matched without regard to case.
  EXPECT_EQ(CreateWindowEx(0, "refusescreation", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_CANNOT_FIND_WND_CLASS));
  // The registration does not end with the window, so it is removed here to keep the name free for
  // later.
  EXPECT_TRUE(UnregisterClass("RefusesCreation", nullptr));
}

TEST(Window, MoveAndSizeAreReportedOnlyWhenTheyChange) {
  ScriptedUser user;
  TestWindow parent(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 300, 200});
  TestWindow child(WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 60, 40}, parent.hwnd);
  // The cases build on each other: each one is compared with the place and size that the one
  // before left. "new size" keeps x at 20 from "new place", for example, so reordering the rows
  // changes the expected counts.
  const struct {
    const char* what;
    int x, y, w, h;
    UINT flags;
    int moves, sizes;
  } cases[] = {
      {"same place and size", 10, 10, 50, 30, 0, 0, 0},
      {"new place", 20, 10, 50, 30, 0, 1, 0},
      {"new size", 20, 10, 60, 30, 0, 0, 1},
      {"both", 5, 6, 70, 35, 0, 1, 1},
      {"flags keep both", 99, 99, 99, 99, SWP_NOMOVE | SWP_NOSIZE, 0, 0},
      {"new left, same size", 0, 6, 70, 35, 0, 1, 0},
  };
  for (const auto& c : cases) {
    child.log.clear();
    ASSERT_TRUE(SetWindowPos(child.hwnd, nullptr, c.x, c.y, c.w, c.h, c.flags | SWP_NOZORDER));
    EXPECT_EQ(child.Count(WM_MOVE), c.moves) << c.what;
    EXPECT_EQ(child.Count(WM_SIZE), c.sizes) << c.what;
  }
  // WM_MOVE gives the client area's origin, inside the border.
  child.log.clear();
  // The size stays 70 by 35 from the last case, so no WM_SIZE follows and WM_MOVE is the last
  // entry in the log. The border is one pixel wide, which turns 30,40 into 31,41.
  MoveWindow(child.hwnd, 30, 40, 70, 35, TRUE);
  ASSERT_EQ(child.Count(WM_MOVE), 1);
  EXPECT_EQ(child.log.back().lParam, MAKELPARAM(31, 41));
  // Reordering alone moves nothing.
  child.log.clear();
  SetWindowPos(child.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(child.Count(WM_MOVE) + child.Count(WM_SIZE), 0);
}

TEST(Window, PagesThatFollowEachOthersMovesSettle) {
  // Three pages: when one moves, the others are moved to its place (as the settings pages do).
  ScriptedUser user;
  std::vector<std::unique_ptr<TestWindow>> pages;
  for (int i = 0; i < 3; ++i)
    pages.push_back(std::make_unique<TestWindow>(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 250}));
  int moves = 0;
  // SetWindowPos sends WM_MOVE before it returns, so the hooks run nested. Page 0 moves page 1,
  // and page 1 asks for page 0, which is already in place and stays silent, then moves page 2.
  // Page 2's requests change nothing, and the chain ends after 3 moves.
  for (auto& page : pages)
    page->hook = [&, self = page.get()](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_MOVE) return std::nullopt;
      ++moves;
      RECT r;
      // The window must already report its new place while WM_MOVE is handled. With the old one,
      // the pages would push each other back and forth.
      GetWindowRect(self->hwnd, &r);
      for (auto& other : pages)
        if (other.get() != self)
          SetWindowPos(other->hwnd, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    };
  SetWindowPos(pages[0]->hwnd, nullptr, 140, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(moves, 3);  // the moved page, then each other page once
  for (auto& page : pages) {
    RECT r;
    GetWindowRect(page->hwnd, &r);
    EXPECT_EQ(r.left, 140);
    EXPECT_EQ(r.top, 120);
  }
}

TEST(Window, SubclassingAndPropertiesBehaveAsThePlatforms) {
  ScriptedUser user;
  TestWindow window(WS_OVERLAPPED, RECT{0, 0, 40, 40});
  // Static for the same reason as in the creation test: the replacement procedure captures
  // nothing, so it reaches these through static storage. The plus sign turns the lambda into a
  // plain function pointer that can be cast.
  static WNDPROC original = nullptr;
  static int seen = 0;
  original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(window.hwnd, GWLP_WNDPROC,
                       reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                         // A ping with wParam 0 ends here with 99, and any other wParam passes on
                         // to the first procedure. Hence seen reaches 2 while the window logs one.
                         if (m == kPing) {
                           ++seen;
                           if (w == 0) return 99;  // swallowed
                         }
                         return CallWindowProc(original, h, m, w, l);
                       })));
  EXPECT_EQ(original, &TestWindow::Proc);
  EXPECT_EQ(SendMessage(window.hwnd, kPing, 0, 0), 99);
  EXPECT_EQ(window.Count(kPing), 0);
  SendMessage(window.hwnd, kPing, 1, 0);
  EXPECT_EQ(window.Count(kPing), 1);
  EXPECT_EQ(seen, 2);

  int value = 5;
  EXPECT_TRUE(SetProp(window.hwnd, "PgCaptureWindow", &value));
  // Three spellings of one name reach the same property, so names are matched without case. The
  // stored value is the pointer itself.
  EXPECT_EQ(GetProp(window.hwnd, "pgcapturewindow"), &value);
  EXPECT_EQ(RemoveProp(window.hwnd, "PGCAPTUREWINDOW"), &value);
  EXPECT_EQ(GetProp(window.hwnd, "PgCaptureWindow"), nullptr);
  // Puts the first procedure back, so the messages of the window's destruction go straight to it.
  SetWindowLongPtr(window.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

TEST(Window, DisablingTheFocusWindowTakesTheFocusAway) {
  ScriptedUser user;
  TestWindow top(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 200, 100});
  TestWindow edit(WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 30}, top.hwnd, 1);
  SetFocus(edit.hwnd);
  EXPECT_EQ(GetFocus(), edit.hwnd);
  // Drops the messages of creation and focusing, so the counts below belong to the disabling
  // alone.
  edit.log.clear();
  // The result tells whether the window was disabled before the call: FALSE this time, TRUE when
  // the call is repeated.
  EXPECT_FALSE(EnableWindow(edit.hwnd, FALSE));  // it was enabled
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(edit.Count(WM_KILLFOCUS), 1);
  EXPECT_EQ(edit.Count(WM_ENABLE), 1);
  EXPECT_FALSE(IsWindowEnabled(edit.hwnd));
  EXPECT_TRUE(EnableWindow(edit.hwnd, FALSE));  // no change, no message
  EXPECT_EQ(edit.Count(WM_ENABLE), 1);
  // Hidden with its parent, visible again with it.
  ShowWindow(top.hwnd, SW_HIDE);
  // Visibility depends on the ancestors as well. The child is never hidden itself, which is why
  // showing the parent is enough to bring it back.
  EXPECT_FALSE(IsWindowVisible(edit.hwnd));
  ShowWindow(top.hwnd, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(edit.hwnd));
}
