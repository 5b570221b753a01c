// Queues and timers as the programs' loops use them: the order messages come out in, timers on
// the test clock (a replaced timer fires once, missed periods do not pile up), registered
// messages usable from static initialisers, the quit message through nested loops, message
// boxes, and a scripted user acting inside a modal loop.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/Clock.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::KeyEvent;
using platform::Testing::TestWindow;

namespace {

// Registered while the program's statics are made, as the programs' own messages are.
const UINT g_staticMessage = RegisterWindowMessage("g_uiOnStartBroadcast");

}  // namespace

TEST(Messages, RegisteredNamesGiveOneNumberEach) {
  EXPECT_GE(g_staticMessage, kFirstRegisteredMessage);
  EXPECT_EQ(RegisterWindowMessage("g_uiOnStartBroadcast"), g_staticMessage);
  EXPECT_EQ(RegisterWindowMessage("G_UIONSTARTBROADCAST"), g_staticMessage);
  const UINT other = RegisterWindowMessage("CCommonDlg::s_uiApply");
  EXPECT_NE(other, g_staticMessage);
  EXPECT_GE(other, kFirstRegisteredMessage);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST(Messages, PostedComeBeforeQuitInputPaintAndTimers) {
  std::atomic<uint64_t> now{1000};
  SetClockForTesting([&] { return now.load(); });
  {
    ScriptedUser user(ScriptedUser::Options{.ownClock = false});
    TestWindow window(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 100});
    user.Pump();
    SetTimer(window.hwnd, 5, 10, nullptr);
    now += 10;
    InvalidateRect(window.hwnd, nullptr, TRUE);
    InjectInput(KeyEvent(InputEvent::Kind::KeyDown, 'A', 'a'));
    PostQuitMessage(3);
    PostMessage(window.hwnd, WM_APP, 0, 0);
    std::vector<UINT> order;
    MSG msg;
    while (order.size() < 5 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      order.push_back(msg.message);
      if (msg.message == WM_QUIT) {
        EXPECT_EQ(msg.wParam, 3u);
      }
      DispatchMessage(&msg);
    }
    const std::vector<UINT> expected = {WM_APP, WM_QUIT, WM_KEYDOWN, WM_PAINT, WM_TIMER};
    EXPECT_EQ(order, expected);
    InjectInput(KeyEvent(InputEvent::Kind::KeyUp, 'A'));
    user.Pump();
  }
  SetClockForTesting(nullptr);
}

TEST(Timers, AReplacedTimerFiresOnceAndMissedPeriodsDoNotPileUp) {
  ScriptedUser user;
  TestWindow window(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  ASSERT_NE(SetTimer(window.hwnd, 531, 100, nullptr), 0u);
  user.AdvanceClock(60);
  SetTimer(window.hwnd, 531, 100, nullptr);  // replaced: its period starts again
  user.AdvanceClock(60);
  EXPECT_EQ(window.Count(WM_TIMER), 0);
  user.AdvanceClock(40);
  ASSERT_EQ(window.Count(WM_TIMER), 1);
  EXPECT_EQ(window.log.back().wParam, 531u);
  user.AdvanceClock(1000);  // ten periods pass unseen: one tick
  EXPECT_EQ(window.Count(WM_TIMER), 2);
  EXPECT_TRUE(KillTimer(window.hwnd, 531));
  EXPECT_FALSE(KillTimer(window.hwnd, 531));
  user.AdvanceClock(500);
  EXPECT_EQ(window.Count(WM_TIMER), 2);

  // A thread timer with a callback gets an id of its own.
  static std::vector<UINT_PTR> fired;
  const UINT_PTR id =
      SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) { fired.push_back(timer); });
  ASSERT_NE(id, 0u);
  user.AdvanceClock(50);
  EXPECT_EQ(fired, std::vector<UINT_PTR>{id});
  KillTimer(nullptr, id);
}

TEST(Messages, QuitEndsEveryNestedLoopAndIsPostedAgain) {
  ScriptedUser user;
  TestWindow window(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  ModalLoop outer, inner;
  INT_PTR innerResult = 0;
  window.hook = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_APP) {
      PostMessage(window.hwnd, WM_APP + 1, 0, 0);
      innerResult = inner.Run();
    } else if (m == WM_APP + 1) {
      PostQuitMessage(9);
    }
    return std::nullopt;
  };
  PostMessage(window.hwnd, WM_APP, 0, 0);
  EXPECT_EQ(outer.Run(), ModalLoop::kQuitResult);
  EXPECT_EQ(innerResult, ModalLoop::kQuitResult);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // the loop outside both sees it too
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 9u);
}

TEST(Messages, ScriptedStepsRunInsideAModalLoopAndAStuckLoopIsEnded) {
  ScriptedUser user(ScriptedUser::Options{.stallLimitMs = 200});
  TestWindow window(WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 100, 60});
  user.Pump();
  ModalLoop loop;
  window.hook = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONUP) loop.End(7);
    return std::nullopt;
  };
  user.WhenIdle([&] { user.Click(window.hwnd); });
  EXPECT_EQ(loop.Run(), 7);
  EXPECT_FALSE(user.Stalled());
  ModalLoop stuck;  // nothing will ever end it
  EXPECT_EQ(stuck.Run(), ModalLoop::kQuitResult);
  EXPECT_TRUE(user.Stalled());
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST(MessageBoxes, TheResponderRecordsEachBoxAndAnswersIt) {
  const struct {
    UINT flags;
    int answer;
  } defaults[] = {
      {MB_OK, IDOK},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON3, IDOK},  // no third button: the first
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (const auto& d : defaults)
    EXPECT_EQ(MessageBox(nullptr, "text", "title", d.flags), d.answer) << d.flags;
  EXPECT_EQ(MessageBox(nullptr, "text", "title", 0x0F), 0);  // no such button set

  ScriptedUser user;
  TestWindow owner(WS_OVERLAPPED, RECT{0, 0, 10, 10});
  user.AnswerMessageBoxes({IDNO});
  EXPECT_EQ(MessageBox(owner.hwnd, "There are some unreaded messages.", "Removing contact list item...",
                       MB_YESNO | MB_ICONEXCLAMATION),
            IDNO);
  EXPECT_EQ(MessageBox(owner.hwnd, "Login failed.", nullptr, MB_OK | MB_ICONERROR), IDOK);
  const std::vector<MessageBoxRequest> boxes = user.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].owner, owner.hwnd);
  EXPECT_EQ(boxes[0].caption, "Removing contact list item...");
  EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[1].text, "Login failed.");
  EXPECT_EQ(boxes[1].caption, "Error");
}
