// Input as a person gives it, through the scripted user: clicks that pass through a window
// region's cut-out to the window beneath, double clicks only for classes that want them (a class
// that drops them at run time gets two clicks), typing with the key state as of the last message
// taken (Control held while clicking), capture, activation by a click, the virtual cursor and
// the wait cursor, and the window-tree dump.
#include <gtest/gtest.h>

#include "platform/ui/DisplayChanges.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::KeyEvent;
using platform::Testing::TestWindow;

TEST(Input, AClickOnACutOutPixelReachesTheWindowBeneath) {
  // Declared before the windows, so it is destroyed after them.
  ScriptedUser user;
  TestWindow parent(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  TestWindow lower(WS_CHILD | WS_VISIBLE, RECT{20, 20, 120, 80}, parent.hwnd, 1);
  TestWindow upper(WS_CHILD | WS_VISIBLE, RECT{40, 30, 100, 70}, parent.hwnd, 2);
  // The two children overlap, so the order matters: with the upper one on top, a click in the
  // overlap is offered to it first.
  SetWindowPos(upper.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  HRGN shape = CreateRectRgn(0, 0, 60, 40), hole = CreateRectRgn(20, 10, 40, 30);
  // Region coordinates count from the window's own corner at (40,30), so the hole covers 60 to 80
  // across and 40 to 60 down in the parent. The click at (70,50) falls into it.
  CombineRgn(shape, shape, hole, RGN_DIFF);
  // CombineRgn has copied the result into shape, so the hole can go. The shape itself is not
  // deleted here, because the window owns it after SetWindowRgn.
  DeleteObject(hole);
  SetWindowRgn(upper.hwnd, shape, TRUE);
  user.Pump();
  const struct {
    const char* where;
    POINT at;  // parent client coordinates
    TestWindow* expected;
    POINT local;  // where the target sees it
  } cases[] = {
      {"the upper window's solid part", {45, 35}, &upper, {5, 5}},
      {"its cut-out, over the lower window", {70, 50}, &lower, {50, 30}},
      {"the lower window beside the upper", {25, 25}, &lower, {5, 5}},
      {"the parent beside both", {150, 50}, &parent, {150, 50}},
  };
  for (const auto& c : cases) {
    for (TestWindow* w : {&parent, &lower, &upper}) w->log.clear();
    user.ClickAt(parent.hwnd, c.at);
    // All three windows are counted, so a click that also reached a second window would fail the
    // case.
    for (TestWindow* w : {&parent, &lower, &upper})
      EXPECT_EQ(w->Count(WM_LBUTTONDOWN), w == c.expected ? 1 : 0) << c.where;
    const auto& log = c.expected->log;
    const auto down = std::find_if(log.begin(), log.end(),
                                   [](const platform::Testing::Logged& l) { return l.message == WM_LBUTTONDOWN; });
    ASSERT_NE(down, log.end()) << c.where;
    // The position is in the target's client coordinates: parent (70,50) less the lower window's
    // corner (20,20) gives (50,30).
    EXPECT_EQ(down->lParam, MAKELPARAM(static_cast<WORD>(c.local.x), static_cast<WORD>(c.local.y)))
        << c.where;
  }
  // A window answering HTTRANSPARENT and a disabled one let the click through as well.
  upper.hook = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The point clicked next, (45,35), hit the upper window's solid part in the table above, so
    // only this answer can send it to the lower window.
    if (m == WM_NCHITTEST) return HTTRANSPARENT;
    return std::nullopt;
  };
  lower.log.clear();
  user.ClickAt(parent.hwnd, POINT{45, 35});
  EXPECT_EQ(lower.Count(WM_LBUTTONDOWN), 1);
  // Without the hook, being disabled is the only reason left for the upper window to be passed
  // over.
  upper.hook = nullptr;
  EnableWindow(upper.hwnd, FALSE);
  lower.log.clear();
  user.ClickAt(parent.hwnd, POINT{45, 35});
  EXPECT_EQ(lower.Count(WM_LBUTTONDOWN), 1);
}

TEST(Input, DoubleClicksArriveOnlyForClassesThatWantThem) {
  const struct {
    const char* what;
    const char* className;
    bool dropStyle;
    uint32_t pause;
    int moveBy;
    // A double click replaces the second button-down message, so a pair of clicks gives either one
    // double and one down, or no double and two downs.
    int doubles, downs;
  } cases[] = {
      {"class with CS_DBLCLKS", platform::Testing::kDoubleClickClass, false, 0, 0, 1, 1},
      {"class without it", platform::Testing::kPlainClass, false, 0, 0, 0, 2},
      {"CS_DBLCLKS dropped at run time", platform::Testing::kDoubleClickClass, true, 0, 0, 0, 2},
      {"second press too late", platform::Testing::kDoubleClickClass, false, 600, 0, 0, 2},
      {"second press too far", platform::Testing::kDoubleClickClass, false, 0, 5, 0, 2},
  };
  for (const auto& c : cases) {
    ScriptedUser user;
    TestWindow button(WS_POPUP | WS_VISIBLE, RECT{10, 10, 110, 40}, nullptr, 0, c.className);
    user.Pump();
    // The style belongs to the class and not to the window, so a change outlasts this window. It
    // is saved here and put back at the end of the pass; otherwise the rows after the dropped
    // style would see no double click for the wrong reason.
    const LONG_PTR style = GetClassLongPtr(button.hwnd, GCL_STYLE);
    if (c.dropStyle) SetClassLongPtr(button.hwnd, GCL_STYLE, style & ~CS_DBLCLKS);
    button.log.clear();
    user.ClickAt(button.hwnd, POINT{20, 10});
    // A pause of 600 exceeds the double-click time; the other rows pass 0, which leaves the clock
    // alone.
    user.AdvanceClock(c.pause);
    user.ClickAt(button.hwnd, POINT{20 + c.moveBy, 10});
    EXPECT_EQ(button.Count(WM_LBUTTONDBLCLK), c.doubles) << c.what;
    EXPECT_EQ(button.Count(WM_LBUTTONDOWN), c.downs) << c.what;
    // Both releases arrive as ordinary button-up messages, whether or not the second press became
    // a double click.
    EXPECT_EQ(button.Count(WM_LBUTTONUP), 2) << c.what;
    SetClassLongPtr(button.hwnd, GCL_STYLE, style);
  }
}

TEST(Input, TypingReachesTheFocusAndKeyStateFollowsTheMessagesTaken) {
  ScriptedUser user;
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100});
  TestWindow edit(WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 30}, top.hwnd, 2009);
  SHORT controlAtClick = 0;
  // The hook takes the focus on a click, as an edit control would, and reads the Control key while
  // the button message is being handled, which is the moment a program would ask.
  edit.hook = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONDOWN) {
      SetFocus(edit.hwnd);
      controlAtClick = GetKeyState(VK_CONTROL);
    }
    return std::nullopt;
  };
  user.Click(edit.hwnd);
  EXPECT_EQ(GetFocus(), edit.hwnd);
  edit.log.clear();
  user.Type("Jo! é");
  // Characters are gathered as whole code points, so é has to arrive as one WM_CHAR and not as two
  // UTF-8 bytes.
  std::u32string chars;
  for (const platform::Testing::Logged& l : edit.log)
    if (l.message == WM_CHAR) chars += static_cast<char32_t>(l.wParam);
  EXPECT_EQ(chars, U"Jo! é");
  EXPECT_EQ(edit.Count(WM_KEYDOWN), edit.Count(WM_KEYUP));

  {
    // Control stays down for as long as this object lives; the end of the block releases it, which
    // the check after the block relies on.
    auto control = user.HoldControl();
    edit.log.clear();
    user.Click(edit.hwnd);
    // GetKeyState sets the high bit for a key that is down, so the SHORT is negative; zero or more
    // means the key is up.
    EXPECT_LT(controlAtClick, 0);
    // Without this, the loop below would pass even if no button message had arrived.
    ASSERT_GE(edit.Count(WM_LBUTTONDOWN), 1);
    for (const platform::Testing::Logged& l : edit.log) {
      if (l.message == WM_LBUTTONDOWN) {
        EXPECT_TRUE(l.wParam & MK_CONTROL);
      }
    }
    user.Press('A');
    EXPECT_EQ(edit.log.back().message, WM_KEYUP);
    EXPECT_EQ(edit.Count(WM_CHAR), 1);  // Control+A types its control code
    for (const platform::Testing::Logged& l : edit.log) {
      if (l.message == WM_CHAR) {
        // The control code is the letter's low five bits: 'A' is 0x41, which gives 1.
        EXPECT_EQ(l.wParam, 1u);
      }
    }
  }
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);

  // The key state moves when a message is taken, not when the key moves.
  InjectInput(KeyEvent(InputEvent::Kind::KeyDown, VK_SHIFT));
  // GetAsyncKeyState already sees the injected key, while GetKeyState waits until the message is
  // taken from the queue.
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  // KeyUp sees to it that the message is taken as well, so the key state follows without another
  // PeekMessage, and Shift is not left held.
  user.KeyUp(VK_SHIFT);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST(Input, AltF4ClosesTheActiveWindow) {
  ScriptedUser user;
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  user.Pump();
  // With no focus window, keys go to the active window, so closing must not depend on a focused
  // control.
  SetFocus(nullptr);
  {
    auto alt = user.Hold(VK_MENU);
    user.Press(VK_F4);
  }
  EXPECT_FALSE(IsWindow(top.hwnd));
  // The log belongs to the TestWindow object, so it can still be read after the window is gone.
  EXPECT_EQ(top.Count(WM_CLOSE), 1);
}

TEST(Input, CaptureTakesTheMouseWhereverItIs) {
  ScriptedUser user;
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200});
  TestWindow handle(WS_CHILD | WS_VISIBLE, RECT{10, 10, 40, 40}, top.hwnd, 1);
  handle.hook = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_LBUTTONDOWN) SetCapture(handle.hwnd);
    if (m == WM_LBUTTONUP) ReleaseCapture();
    return std::nullopt;
  };
  // Both points are in the top window's client area and are converted because Drag takes screen
  // coordinates. The start lies on the handle and the end outside it but over the top window,
  // which would get the moves if there were no capture.
  POINT from{20, 20}, to{250, 150};
  ClientToScreen(top.hwnd, &from);
  ClientToScreen(top.hwnd, &to);
  user.Drag(from, to, 4);
  EXPECT_EQ(top.Count(WM_MOUSEMOVE), 0);
  ASSERT_EQ(handle.Count(WM_LBUTTONUP), 1);
  // Releasing the capture inside the button-up hook sends WM_CAPTURECHANGED, which therefore lands
  // in the log after the button-up.
  EXPECT_EQ(handle.log.back().message, WM_CAPTURECHANGED);
  const auto up = std::find_if(handle.log.begin(), handle.log.end(),
                               [](const platform::Testing::Logged& l) { return l.message == WM_LBUTTONUP; });
  // The handle's corner is at (10,10), so (250,150) becomes (240,140), well beyond its 30 by 30
  // area.
  EXPECT_EQ(up->lParam, MAKELPARAM(240, 140));  // in the handle's own coordinates
  EXPECT_EQ(GetCapture(), nullptr);
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, to.x);
}

TEST(Input, AClickActivatesItsTopLevelWindowUnlessThatIsDisabled) {
  ScriptedUser user;
  TestWindow first(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  TestWindow second(WS_POPUP | WS_VISIBLE, RECT{200, 0, 300, 100});
  // The window shown last is active, so the click on the first one really has to change something.
  EXPECT_EQ(GetActiveWindow(), second.hwnd);
  first.log.clear();
  user.Click(first.hwnd);
  EXPECT_EQ(GetActiveWindow(), first.hwnd);
  EXPECT_EQ(first.Count(WM_MOUSEACTIVATE), 1);
  const auto activate = std::find_if(first.log.begin(), first.log.end(),
                                     [](const platform::Testing::Logged& l) { return l.message == WM_ACTIVATE; });
  ASSERT_NE(activate, first.log.end());
  // The low word tells how the window was activated; a click must be distinguishable from
  // activation by a program or the keyboard.
  EXPECT_EQ(LOWORD(activate->wParam), WA_CLICKACTIVE);
  EXPECT_EQ(second.Count(WM_KILLFOCUS), 1);
  // An owner disabled by its modal box gets no input.
  EnableWindow(second.hwnd, FALSE);
  second.log.clear();
  user.Click(second.hwnd);
  EXPECT_EQ(second.Count(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(GetActiveWindow(), first.hwnd);
  // With a box of its own in front, a click on it beside the box activates the box, also after
  // the keyboard went to another program and took the box's activation with it.
  TestWindow box(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{220, 20, 280, 80}, second.hwnd);
  // The box must not be active beforehand, or the check after the next click would prove nothing.
  user.Click(first.hwnd);
  ASSERT_EQ(GetActiveWindow(), first.hwnd);
  // This is screen point (205,95): inside the disabled window, but outside the box, which covers
  // 220 to 280 across and 20 to 80 down.
  user.ClickAt(second.hwnd, POINT{5, 95});
  EXPECT_EQ(GetActiveWindow(), box.hwnd);
  ASSERT_TRUE(DisplayKeyboardLeft());
  user.Pump();
  // Confirms that the box lost its activation, so that the click below has to restore it.
  ASSERT_NE(GetActiveWindow(), box.hwnd);
  user.ClickAt(second.hwnd, POINT{5, 95});
  EXPECT_EQ(GetActiveWindow(), box.hwnd);
  // The log was last cleared before the first click on the disabled window, so this covers all
  // three clicks on it.
  EXPECT_EQ(second.Count(WM_LBUTTONDOWN), 0);
}

TEST(Input, CursorPositionAndWaitCursorAreVirtual) {
  ScriptedUser user;
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
  POINT saved;
  GetCursorPos(&saved);
  ASSERT_TRUE(SetCursorPos(37, 48));
  POINT now;
  GetCursorPos(&now);
  EXPECT_EQ(now.x, 37);
  EXPECT_EQ(now.y, 48);
  SetCursorPos(saved.x, saved.y);

  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), wait = LoadCursor(nullptr, IDC_WAIT);
  // If both were the same cursor, the comparisons below could not tell them apart.
  ASSERT_NE(arrow, wait);
  SetCursor(arrow);
  // Wait cursors nest: after two begins, the first end still leaves the wait cursor showing and
  // only the second brings the arrow back.
  BeginWaitCursor();
  BeginWaitCursor();
  user.MoveMouse(POINT{50, 50});  // WM_SETCURSOR keeps the wait cursor
  EXPECT_EQ(GetCursor(), wait);
  EndWaitCursor();
  EXPECT_EQ(GetCursor(), wait);
  EndWaitCursor();
  EXPECT_EQ(GetCursor(), arrow);
  user.MoveMouse(POINT{60, 60});
  EXPECT_EQ(GetCursor(), arrow);
}

TEST(Input, TheDumpShowsClassIdTextStyleStateAndRectangle) {
  ScriptedUser user;
  TestWindow top(WS_POPUP | WS_VISIBLE, RECT{10, 20, 210, 120}, nullptr, 0, platform::Testing::kPlainClass, 0, "Login");
  TestWindow ok(WS_CHILD | WS_VISIBLE, RECT{5, 5, 55, 19}, top.hwnd, 2012, platform::Testing::kPlainClass, 0, "OK");
  TestWindow cancel(WS_CHILD | WS_VISIBLE | WS_DISABLED, RECT{60, 5, 110, 19}, top.hwnd, 2011,
                    platform::Testing::kPlainClass, 0, "Cancel");
  SetFocus(ok.hwnd);
  // Children are indented under their parent and shown in screen coordinates: (5,5) inside a
  // window at (10,20) becomes (15,25). The disabled bit, 0x08000000, makes the difference between
  // the two children's styles.
  EXPECT_EQ(DumpWindowTree(top.hwnd),
            "UiTestWindow id=0 \"Login\" style=0x90000000 visible active (10,20)-(210,120)\n"
            "  UiTestWindow id=2012 \"OK\" style=0x50000000 visible focus (15,25)-(65,39)\n"
            "  UiTestWindow id=2011 \"Cancel\" style=0x58000000 visible disabled (70,25)-(120,39)\n");
  ok.log.clear();
  EXPECT_TRUE(user.ClickControl(top.hwnd, 2012));
  EXPECT_EQ(ok.Count(WM_LBUTTONDOWN), 1);
  // An id that no control has must be reported as false.
  EXPECT_FALSE(user.ClickControl(top.hwnd, 4242));
  top.log.clear();
  user.ChooseMenuItem(top.hwnd, 32771);
  ASSERT_EQ(top.Count(WM_COMMAND), 1);
  const auto command = std::find_if(top.log.begin(), top.log.end(),
                                    [](const platform::Testing::Logged& l) { return l.message == WM_COMMAND; });
  // A menu choice has 0 in the high word and in lParam, while a control's notification carries its
  // code and window handle there. The whole wParam is therefore just the item's id.
  EXPECT_EQ(command->wParam, 32771u);
  EXPECT_EQ(command->lParam, 0);
}
