// Message boxes as dialogs of ours, driven by a person: which button Enter, Escape, a letter and
// the close box give for each button set, what the box shows and how it fits its title and text,
// and the line each box writes on standard error.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/gdi/Screen.h"
#include "platform/ui/scripted/ScriptedUser.h"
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
          user.ClickScreen(platform::Testing::FramePartCentre(GetActiveWindow(), &FrameLayout::closeButton));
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

// The box is as wide as its title and its text need, within the screen: on the desktop a long
// title shows whole, and on a handheld's narrow screen a long text wraps to the screen's width
// and the box lies wholly on the screen.
TEST(MessageBoxDialogs, TheBoxFitsItsTitleAndTextWithinTheScreen) {
  const struct {
    const char* what;
    int screenWidth;
    const char* title;
    const char* text;
  } cases[] = {
      {"a long title over a short text", 1024, "Tarvo Sight Lite 1.0 - Capture Server Settings", "Saved."},
      {"a long text on a handheld", 240, "Error",
       "Error (1, local): Failed to connect to the server at 192.168.100.200:8554, please check the "
       "address."},
      {"a long title on a handheld", 240, "Tarvo Sight Lite 1.0 - Capture Server Settings", "Saved."},
  };
  for (const auto& c : cases) {
    SetScreenSize(c.screenWidth, 320);
    ScriptedUser user;
    RECT box{}, label{};
    std::string caption;
    user.WhenIdle([&] {
      HWND dialog = GetActiveWindow();
      GetWindowRect(dialog, &box);
      GetWindowRect(GetDlgItem(dialog, 0xFFFF), &label);
      user.Press(VK_RETURN);
    });
    MessageBoxRequest request;
    request.text = c.text;
    request.caption = c.title;
    request.flags = MB_OK;
    EXPECT_EQ(ShowMessageBoxDialog(request), IDOK) << c.what;
    SetScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
    EXPECT_GE(box.left, 0) << c.what;
    EXPECT_LE(box.right, c.screenWidth) << c.what;
    // The title's room: the caption between the frame's left and the close box.
    const int titleNeeds = CaptionWidthFor(c.title, WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, false);
    if (titleNeeds <= c.screenWidth) {
      EXPECT_GE(box.right - box.left, titleNeeds) << c.what;
    }
    // The text's label lies inside the box, and wraps to several lines where the screen is narrow.
    EXPECT_LE(label.right, box.right) << c.what;
    if (c.screenWidth < 300 && std::string(c.text).size() > 40) {
      EXPECT_GT(label.bottom - label.top, 3 * 11) << c.what << ": the text wraps";
    }
  }
}

namespace {

// The rows and columns of a part of a window (window coordinates) where something other than
// `background` is drawn.
struct Ink {
  int lowestRow = -1;
  int rightmostColumn = -1;
};
Ink InkIn(HWND window, RECT part, COLORREF background) {
  Ink ink;
  std::shared_ptr<Surface> pixels = CaptureWindow(window);
  if (!pixels) return ink;
  for (int y = part.top; y < part.bottom; ++y)
    for (int x = part.left; x < part.right; ++x)
      if (pixels->Pixel(x, y) != background) {
        ink.lowestRow = std::max(ink.lowestRow, y);
        ink.rightmostColumn = std::max(ink.rightmostColumn, x);
      }
  return ink;
}

}  // namespace

// What a person sees of the title and the text: the title ends before the close button (whole
// when the screen allows, else cut with an ellipsis), and a word wider than the box, such as a
// library's path, is broken at the box's width instead of being cut at its edge.
TEST(MessageBoxDialogs, TheTitleStopsBeforeTheCloseButtonAndALongWordIsBroken) {
  const std::string path = "/home/someone/tarvo/build/videomail/mailgate/bin/../lib/librv_pocket.so";
  const struct {
    const char* what;
    int screenWidth;
    const char* title;
    std::string text;
  } cases[] = {
      {"the login box", 1024, "Tarvo Sight Lite", "Login failed."},
      {"a long title on a handheld", 240, "Tarvo Sight Lite 1.0 - Capture Server Settings", "Saved."},
      {"a library's path on a handheld", 240, "Can't register ActiveX.", path},
      {"a library's path on the desktop", 1024, "Can't register ActiveX.", path + path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetScreenSize(c.screenWidth, 320);
    ScriptedUser user;
    RECT box{}, label{}, caption{}, close{};
    Ink titleInk, textInk;
    int lineHeight = 0;
    user.WhenIdle([&] {
      HWND dialog = GetActiveWindow();
      HWND text = GetDlgItem(dialog, 0xFFFF);
      GetWindowRect(dialog, &box);
      GetWindowRect(text, &label);
      {
        Desktop& d = TheDesktop();
        std::lock_guard<std::mutex> lock(d.lock);
        const FrameLayout l = LayoutFrame(*d.Find(dialog));
        caption = l.caption, close = l.closeButton;
      }
      titleInk = InkIn(dialog, RECT{caption.left, caption.top, close.left, caption.bottom},
                       GetSysColor(COLOR_ACTIVECAPTION));
      const RECT textPart{label.left - box.left, label.top - box.top, label.right - box.left, label.bottom - box.top};
      textInk = InkIn(dialog, textPart, GetSysColor(COLOR_BTNFACE));
      HDC dc = GetDC(text);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(text, WM_GETFONT, 0, 0)));
      TEXTMETRIC tm;
      GetTextMetrics(dc, &tm);
      lineHeight = tm.tmHeight;
      SelectObject(dc, old);
      ReleaseDC(text, dc);
      user.Press(VK_RETURN);
    });
    MessageBoxRequest request;
    request.text = c.text;
    request.caption = c.title;
    request.flags = MB_OK;
    EXPECT_EQ(ShowMessageBoxDialog(request), IDOK);
    SetScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
    EXPECT_LE(box.right, c.screenWidth);
    ASSERT_GE(titleInk.rightmostColumn, 0) << "the title is drawn";
    EXPECT_LT(titleInk.rightmostColumn, close.left - 1) << "the title keeps clear of the close button";
    // The text stays inside its label, inside the box; a path wider than that goes on below.
    EXPECT_LE(label.right, box.right);
    ASSERT_GE(textInk.lowestRow, 0) << "the text is drawn";
    if (c.text.find(' ') == std::string::npos && c.text.size() > 40) {
      EXPECT_GE(textInk.lowestRow - (label.top - box.top), lineHeight) << "the path goes on on a second line";
    }
  }
}

TEST(MessageBoxes, EachBoxIsOneLineOnStandardError) {
  const struct {
    const char* caption;
    const char* text;
    std::string line;  // after "program: "
  } cases[] = {
      {"Tarvo Sight Lite", "Login failed.", "Tarvo Sight Lite: Login failed."},
      {"", "Can't register ActiveX.", "Can't register ActiveX."},
      {nullptr, "Login failed.", "Error: Login failed."},
      {"Removing contact list item...", "There are some unreaded messages.\nWould you like to delete?",
       "Removing contact list item...: There are some unreaded messages. Would you like to delete?"},
      // A caption with its own colon keeps one.
      {"Status:", "Can't connect.", "Status: Can't connect."},
      {"Status: ", "Can't connect.", "Status: Can't connect."},
  };
  ScriptedUser user;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    MessageBox(nullptr, c.text, c.caption, MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) + ": " + c.line + "\n");
  }
}
