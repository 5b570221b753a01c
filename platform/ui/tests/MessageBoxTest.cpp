// Message boxes as dialogs of ours, driven by a person: which button Enter, Escape, a letter and
// the close box give for each button set, and what the box shows.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;

namespace {

int Show(UINT flags, const char* text = "Login failed.") {
  MessageBoxRequest request;
  request.text = text;
  request.caption = "Tarvo Sight Lite 1.0";
  request.flags = flags;
  return ShowMessageBoxDialog(request);
}

}  // namespace

TEST(MessageBoxDialogs, KeysAndTheCloseBoxByButtonSet) {
  const struct {
    const char* what;
    UINT flags;
    std::vector<UINT> keys;  // pressed one step after another; 0 clicks the close box
    int result;
  } cases[] = {
      {"OK: Enter", MB_OK | MB_ICONERROR, {VK_RETURN}, IDOK},
      {"OK: Escape answers OK", MB_OK, {VK_ESCAPE}, IDOK},
      {"OK and Cancel: Escape", MB_OKCANCEL, {VK_ESCAPE}, IDCANCEL},
      {"OK and Cancel: the close box", MB_OKCANCEL, {0}, IDCANCEL},
      {"Yes and No: Escape and the close box do nothing",
       MB_YESNO | MB_ICONQUESTION,
       {VK_ESCAPE, 0, 'N'},
       IDNO},
      {"Yes, No, Cancel: Enter on the second default", MB_YESNOCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      {"Abort, Retry, Ignore: a letter", MB_ABORTRETRYIGNORE | MB_ICONWARNING, {'R'}, IDRETRY},
      {"Tab moves from the default button", MB_OKCANCEL, {VK_TAB, VK_RETURN}, IDCANCEL},
  };
  for (const auto& c : cases) {
    ScriptedUser user;
    for (UINT key : c.keys)
      user.WhenIdle([&user, key] {
        if (key == 0)
          user.ClickScreen(ui_test::FramePartCentre(GetActiveWindow(), &FrameLayout::closeButton));
        else
          user.Press(key);
      });
    EXPECT_EQ(Show(c.flags), c.result) << c.what;
    EXPECT_FALSE(user.Stalled()) << c.what;
  }
}

TEST(MessageBoxDialogs, TheBoxShowsItsTitleIconTextAndButtons) {
  ScriptedUser user;
  std::string dump;
  user.WhenIdle([&] {
    dump = DumpWindowTree(GetActiveWindow());
    user.Press(VK_RETURN);
  });
  EXPECT_EQ(Show(MB_YESNO | MB_ICONEXCLAMATION,
                 "There are some unreaded messages.\nWould you like to delete contact anyway?"),
            IDYES);
  EXPECT_NE(dump.find("#32770 id=0 \"Tarvo Sight Lite 1.0\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("Static id=0 \"#32515\" style=0x50000003"), std::string::npos) << dump;  // the icon
  EXPECT_NE(dump.find("\"There are some unreaded messages.\nWould you like to delete contact anyway?\""),
            std::string::npos);
  EXPECT_NE(dump.find("Button id=6 \"&Yes\" style=0x50030001"), std::string::npos) << dump;  // the default
  EXPECT_NE(dump.find("Button id=7 \"&No\" style=0x50010000"), std::string::npos) << dump;
}
