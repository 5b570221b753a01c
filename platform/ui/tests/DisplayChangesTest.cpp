// What the display does to windows by itself, at the window layer: a window manager or another
// client closing a menu's popup or a combo box's drop-down list (a tool destroying its X window, say)
// ends the menu or closes the list up, as a click elsewhere does, and leaves the window they belong
// to open and the combo box able to drop its list again.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "platform/ui/DisplayChanges.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "platform/win32/Controls.h"

using namespace platform;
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
