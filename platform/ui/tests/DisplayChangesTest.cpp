// What the display does to windows by itself, at the window layer: a window manager or another
// client closing a menu's popup or a combo box's drop-down list (a tool destroying its X window, say)
// ends the menu or closes the list up, as a click elsewhere does, and leaves the window they belong
// to open and the combo box able to drop its list again. A window minimised and restored takes
// its owned windows down and back with it, and activation goes back to it, never to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/ui/DisplayChanges.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "platform/win32/Controls.h"

using namespace platform;
using platform::Testing::Logged;
using platform::Testing::TestWindow;

namespace {

// The shown top-level window of that class, if any.
HWND ShownOfClass(std::string_view name) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  for (HWND h : d.topLevels) {
    const WindowState& w = d.Get(h);
    if (w.cls->name == name && d.Shown(w)) return h;
  }
  return nullptr;
}

// How often the window was made active (WM_ACTIVATE other than WA_INACTIVE) since its log was cleared.
int Activations(const TestWindow& w) {
  return static_cast<int>(std::count_if(w.log.begin(), w.log.end(), [](const Logged& l) {
    return l.message == WM_ACTIVATE && LOWORD(l.wParam) != WA_INACTIVE;
  }));
}

// Where the window stands among the top-level windows, 0 in front.
size_t StackPlace(HWND window) {
  Desktop& d = TheDesktop();
  std::lock_guard<std::mutex> lock(d.lock);
  return static_cast<size_t>(std::find(d.topLevels.begin(), d.topLevels.end(), window) - d.topLevels.begin());
}

}  // namespace

TEST(DisplayChanges, ClosingAMenuOrADropDownListEndsItAndLeavesItsWindowOpen) {
  struct Case {
    const char* name;
    const char* popupClass;
    // Opens the menu or list of owner; runs closeIt while it is open; answers whether it works
    // afterwards as before.
    std::function<bool(ScriptedUser&, TestWindow& owner, const std::function<void()>& closeIt)> run;
  } cases[] = {
      {"a menu's popup", kMenuPopupClass,
       [](ScriptedUser& user, TestWindow& owner, const std::function<void()>& closeIt) {
         HMENU menu = CreatePopupMenu();
         AppendMenu(menu, MF_STRING, 7, "&Item");
         user.WhenIdle(closeIt);
         const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 60, 60, 0, owner.hwnd, nullptr);
         // Tracked again, it takes its item.
         user.WhenIdle([&] { user.Press('I'); });
         const UINT again = TrackPopupMenu(menu, TPM_RETURNCMD, 60, 60, 0, owner.hwnd, nullptr);
         DestroyMenu(menu);
         return chosen == 0 && again == 7;
       }},
      {"a combo box's drop-down list", kComboListClass,
       [](ScriptedUser& user, TestWindow& owner, const std::function<void()>& closeIt) {
         HWND combo = CreateWindowEx(0, WC_COMBOBOX, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10, 150,
                                     120, owner.hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr,
                                     nullptr);
         SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
         SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
         SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
         user.Pump();
         closeIt();
         user.Pump();
         const bool closedUp = SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) == FALSE;
         SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
         user.Pump();
         const bool dropsAgain = ShownOfClass(kComboListClass) != nullptr;
         SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
         return closedUp && dropsAgain;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUser user(ScriptedUser::Options{.stallLimitMs = 500});
    TestWindow owner(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, RECT{40, 40, 340, 240});
    user.Pump();
    HWND popup = nullptr;
    const auto closeIt = [&] {
      popup = ShownOfClass(c.popupClass);
      ASSERT_NE(popup, nullptr);
      ASSERT_TRUE(DisplayClosedWindow(popup));
    };
    EXPECT_TRUE(c.run(user, owner, closeIt));
    EXPECT_FALSE(user.Stalled());
    EXPECT_TRUE(IsWindow(owner.hwnd));
    EXPECT_EQ(owner.Count(WM_CLOSE), 0);
  }
}

// An owner with an owned modeless window (a tips window) and a box that window owns, beside an
// unrelated window. Minimised, by the display or by the program, the owner takes its owned windows
// down: none stays shown and none is activated, the unrelated window is. A manager minimises and
// restores the owned windows with their owner and reports each, in either order: the owned window
// reported minimised is its owner's minimise, and is neither minimised nor activated itself.
// Restored, the owner is active and its owned windows are shown again in front of it without being
// activated, whichever window was active before; an owned window the program hid meanwhile stays
// hidden. An owner disabled under a modal box hands activation to the box again, not to the enabled
// owned window behind it.
TEST(DisplayChanges, AnOwnerMinimisedAndRestoredTakesItsOwnedWindowsWithItAndKeepsActivation) {
  struct Case {
    const char* name;
    bool byDisplay;
    bool tipsActive;  // the tips window, not the owner, is active when the owner is minimised
    bool hideBoxMeanwhile;
    bool tipsReportedFirst;  // by the display: the tips window's report comes before its owner's
    bool ownerDisabled;      // the box is modal to the owner, disabled behind it; the tips stay enabled
  } cases[] = {
      {"the display, owner active", true, false, false, false, false},
      {"the display, tips active, tips reported first", true, true, false, true, false},
      {"the display, owner active, tips reported first", true, false, false, true, false},
      {"the display, owner disabled under the box", true, false, false, false, true},
      {"the program, owner active", false, false, false, false, false},
      {"the program, tips active, box hidden meanwhile", false, true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUser user(ScriptedUser::Options{.stallLimitMs = 500});
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
    TestWindow other(style, RECT{600, 40, 800, 240});
    TestWindow owner(style, RECT{40, 40, 440, 340});
    TestWindow tips(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{300, 60, 500, 200}, owner.hwnd);
    TestWindow box(WS_POPUP | WS_CAPTION, RECT{320, 80, 480, 180}, tips.hwnd);
    ShowWindow(box.hwnd, SW_SHOWNA);
    const HWND activeBefore = c.ownerDisabled ? box.hwnd : c.tipsActive ? tips.hwnd : owner.hwnd;
    SetActiveWindow(activeBefore);
    if (c.ownerDisabled) EnableWindow(owner.hwnd, FALSE);
    user.Pump();
    ASSERT_EQ(GetActiveWindow(), activeBefore);
    tips.log.clear();
    box.log.clear();

    const HWND firstReported = c.tipsReportedFirst ? tips.hwnd : owner.hwnd;
    const HWND secondReported = c.tipsReportedFirst ? owner.hwnd : tips.hwnd;
    if (c.byDisplay) {
      ASSERT_TRUE(DisplayMinimizedWindow(firstReported));
      DisplayMinimizedWindow(secondReported);
      user.Pump();
    } else {
      ShowWindow(owner.hwnd, SW_MINIMIZE);
    }
    EXPECT_TRUE(IsIconic(owner.hwnd));
    EXPECT_FALSE(IsIconic(tips.hwnd));
    EXPECT_FALSE(IsWindowVisible(tips.hwnd));
    EXPECT_FALSE(IsWindowVisible(box.hwnd));
    EXPECT_EQ(GetActiveWindow(), other.hwnd);
    if (c.hideBoxMeanwhile) ShowWindow(box.hwnd, SW_HIDE);

    if (c.byDisplay) {
      DisplayRestoredWindow(firstReported);
      DisplayRestoredWindow(secondReported);
      user.Pump();
    } else {
      ShowWindow(owner.hwnd, SW_RESTORE);
    }
    EXPECT_FALSE(IsIconic(owner.hwnd));
    EXPECT_EQ(GetActiveWindow(), c.ownerDisabled ? box.hwnd : owner.hwnd);
    EXPECT_TRUE(IsWindowVisible(tips.hwnd));
    EXPECT_EQ(IsWindowVisible(box.hwnd) != FALSE, !c.hideBoxMeanwhile);
    EXPECT_LT(StackPlace(tips.hwnd), StackPlace(owner.hwnd)) << "the owned window in front of its owner";
    EXPECT_EQ(Activations(tips), 0);
    EXPECT_EQ(Activations(box), c.ownerDisabled ? 1 : 0);
    EXPECT_FALSE(user.Stalled());
  }
}
