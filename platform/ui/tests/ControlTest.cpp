// The standard controls as a person uses them: edits (digits only, password, read-only, typing
// over a selection, limits, multi-line lines and scrolling), buttons (double clicks, owner
// drawing, auto radio groups), the combo box (finding ignoring case, edit changes by the user
// only, choosing from the list), the list box (owner-drawn heights, item from point, multiple
// selection), the status bar, the slider and the toolbar; and controls that show their parent's
// background through them drawing cleanly after each change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Screen.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::Centre;
using platform::Testing::SelectionText;
using platform::Testing::TestWindow;

namespace {

struct Notice {
  int id;
  WORD code;
};

// A top-level window holding controls, recording the notifications they send it.
struct Host {
  TestWindow window{WS_POPUP | WS_VISIBLE, RECT{50, 50, 450, 350}};
  std::vector<Notice> notices;
  std::vector<DRAWITEMSTRUCT> drawn;
  std::vector<UINT> heights;  // answers to WM_MEASUREITEM, by item
  Host() {
    window.hook = [this](UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      if (m == WM_COMMAND) notices.push_back(Notice{LOWORD(wParam), HIWORD(wParam)});
      if (m == WM_DRAWITEM) drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      if (m == WM_MEASUREITEM) {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (mi->itemID < heights.size()) mi->itemHeight = heights[mi->itemID];
        return TRUE;
      }
      if (m == WM_HSCROLL) notices.push_back(Notice{-1, LOWORD(wParam)});
      return std::nullopt;
    };
  }
  HWND Make(const char* cls, DWORD style, RECT r, int id, const char* text = "") {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, window.hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                          nullptr, nullptr);
  }
  int Count(int id, WORD code) const {
    int n = 0;
    for (const Notice& x : notices) n += x.id == id && x.code == code;
    return n;
  }
};

}  // namespace

TEST(Edits, TypingFollowsTheStyleAndTheSelection) {
  const struct {
    const char* what;
    DWORD style;
    const char* start;
    int selFrom, selTo;
    const char* typed;
    UINT key;  // pressed after typing (0: none)
    const char* result;
  } cases[] = {
      {"digits only refuses other characters", ES_NUMBER, "", 0, 0, "12a3-4", 0, "1234"},
      {"a password keeps the real text", ES_PASSWORD, "", 0, 0, "s3cret", 0, "s3cret"},
      {"read-only refuses typing", ES_READONLY, "fixed", 5, 5, "xyz", VK_BACK, "fixed"},
      {"typing replaces the selection", 0, "hello", 1, 3, "X", 0, "hXlo"},
      {"Backspace removes the selection", 0, "hello", 0, 2, "", VK_BACK, "llo"},
      {"Backspace removes one character", 0, "héllo", 3, 3, "", VK_BACK, "hllo"},
      {"Delete removes the next character", 0, "hello", 0, 0, "", VK_DELETE, "ello"},
      {"upper case", ES_UPPERCASE, "", 0, 0, "Jo", 0, "JO"},
  };
  for (const auto& c : cases) {
    ScriptedUser user;
    Host host;
    HWND edit = host.Make(WC_EDIT, ES_AUTOHSCROLL | c.style, RECT{10, 10, 200, 30}, 7, c.start);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(c.selFrom), c.selTo);
    host.notices.clear();
    user.Type(c.typed);
    if (c.key != 0) user.Press(c.key);
    EXPECT_EQ(GetWindowString(edit), c.result) << c.what;
    const bool changed = std::string(c.result) != c.start;
    EXPECT_EQ(host.Count(7, EN_CHANGE) > 0, changed) << c.what;
  }
}

TEST(Edits, PasswordsShowStarsAndLimitsRefuseMore) {
  ScriptedUser user;
  Host host;
  HWND password = host.Make(WC_EDIT, ES_PASSWORD, RECT{10, 10, 200, 30}, 1);
  SetFocus(password);
  user.Type("abc");
  EXPECT_EQ(SendMessage(password, EM_GETPASSWORDCHAR, 0, 0), '*');
  EXPECT_NE(DumpWindowTree(host.window.hwnd).find("Edit id=1 \"***\""), std::string::npos);

  HWND limited = host.Make(WC_EDIT, 0, RECT{10, 40, 200, 60}, 2);
  SendMessage(limited, EM_LIMITTEXT, 3, 0);
  SetFocus(limited);
  host.notices.clear();
  user.Type("abcd");
  EXPECT_EQ(GetWindowString(limited), "abc");
  EXPECT_EQ(host.Count(2, EN_MAXTEXT), 1);
  // Shift with the arrows selects; typing then replaces what it selected.
  {
    auto shift = user.Hold(VK_SHIFT);
    user.Press(VK_LEFT);
    user.Press(VK_LEFT);
  }
  user.Type("Z");
  EXPECT_EQ(GetWindowString(limited), "aZ");
}

// A centred edit places its text in the middle of its text area, and a text wider than the area
// keeps its middle: it is cut on both sides, not drawn from the left and cut on the right. A text
// whose ends are letters and whose middle is blanks shows no ink at all when it overflows.
TEST(Edits, ACentredTextThatOverflowsIsCutOnBothSides) {
  ScriptedUser user;
  Host host;
  const std::string blanks(24, ' ');
  const struct {
    const char* what;
    std::string text;
    bool inked;
  } cases[] = {
      {"fits", "W", true},
      {"overflows", "WW" + blanks + "WW", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND edit = host.Make(WC_EDIT, ES_CENTER | ES_READONLY | WS_BORDER, RECT{10, 10, 50, 30}, 3, c.text.c_str());
    user.Pump();
    std::shared_ptr<Surface> pixels = CaptureWindow(edit);
    ASSERT_TRUE(pixels);
    int inkLeft = -1, inkRight = -1;
    // Inside the border.
    for (int y = 2; y < pixels->Height() - 2; ++y)
      for (int x = 2; x < pixels->Width() - 2; ++x) {
        const COLORREF p = pixels->Pixel(x, y);
        if (GetRValue(p) + GetGValue(p) + GetBValue(p) >= 300) continue;
        if (inkLeft < 0 || x < inkLeft) inkLeft = x;
        inkRight = std::max(inkRight, x);
      }
    EXPECT_EQ(inkLeft >= 0, c.inked) << "ink from " << inkLeft << " to " << inkRight;
    if (c.inked) {
      EXPECT_LE(std::abs((inkLeft + inkRight) - (pixels->Width() - 1)), 3) << "not centred";
    }
    DestroyWindow(edit);
  }
}

TEST(Edits, MultiLineEditsCountTheirLinesAndScroll) {
  ScriptedUser user;
  Host host;
  // Narrow and without ES_AUTOHSCROLL: words wrap to the width.
  HWND wrapped = host.Make(WC_EDIT, ES_MULTILINE, RECT{10, 10, 70, 100}, 1, "one two three four five six");
  EXPECT_GT(SendMessage(wrapped, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessage(wrapped, EM_LINEINDEX, 1, 0) > 0, true);

  HWND history = host.Make(WC_EDIT, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL,
                           RECT{80, 10, 300, 50}, 2);
  SetFocus(history);
  user.Type("first");
  user.Press(VK_RETURN);
  user.Type("second");
  EXPECT_EQ(GetWindowString(history), "first\r\nsecond");
  SetWindowText(history, "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
  const LRESULT lines = SendMessage(history, EM_GETLINECOUNT, 0, 0);
  EXPECT_EQ(lines, 8);
  EXPECT_EQ(SendMessage(history, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessage(history, EM_LINESCROLL, 0, lines);
  const LRESULT first = SendMessage(history, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(first, 4);  // the last line shows
  EXPECT_EQ(GetScrollPos(history, SB_VERT), first);
  // The line scrolled to is drawn at the top: the first visible line's text, "N".
  EXPECT_EQ(SendMessage(history, EM_LINEINDEX, static_cast<WPARAM>(first), 0),
            static_cast<LRESULT>(first) * 3);
}

namespace {

// How a test asks an edit to copy, cut or paste: by message, or by a key a person presses.
enum class ClipboardWay {
  CopyMessage,
  CutMessage,
  PasteMessage,
  CtrlC,
  CtrlX,
  CtrlV,
  CtrlInsert,
  ShiftDelete,
  ShiftInsert
};

void AskEdit(ScriptedUser& user, HWND edit, ClipboardWay way) {
  const auto withKey = [&](UINT modifier, UINT key) {
    auto held = user.Hold(modifier);
    user.Press(key);
  };
  switch (way) {
    case ClipboardWay::CopyMessage: SendMessage(edit, WM_COPY, 0, 0); break;
    case ClipboardWay::CutMessage: SendMessage(edit, WM_CUT, 0, 0); break;
    case ClipboardWay::PasteMessage: SendMessage(edit, WM_PASTE, 0, 0); break;
    case ClipboardWay::CtrlC: withKey(VK_CONTROL, 'C'); break;
    case ClipboardWay::CtrlX: withKey(VK_CONTROL, 'X'); break;
    case ClipboardWay::CtrlV: withKey(VK_CONTROL, 'V'); break;
    case ClipboardWay::CtrlInsert: withKey(VK_CONTROL, VK_INSERT); break;
    case ClipboardWay::ShiftDelete: withKey(VK_SHIFT, VK_DELETE); break;
    case ClipboardWay::ShiftInsert: withKey(VK_SHIFT, VK_INSERT); break;
  }
}

}  // namespace

// The edit control copies, cuts and pastes through the desktop's clipboard (headless, the
// backend's in-process one) by message and by the keys a person uses. A password lets nothing
// out; a read-only edit copies but keeps its text; a paste is typed as the keyboard would type it.
TEST(Edits, CopyCutAndPasteGoThroughTheClipboard) {
  constexpr DWORD kMulti = ES_MULTILINE | ES_WANTRETURN;
  const struct {
    const char* what;
    DWORD style;
    const char* start;
    int selFrom, selTo;
    const char* clipboard;  // before the step
    ClipboardWay way;
    const char* text;  // the edit's text after it
    const char* clipboardAfter;
  } cases[] = {
      {"a copy takes the selection", 0, "hello", 1, 3, "before", ClipboardWay::CtrlC, "hello", "el"},
      {"a copy without a selection leaves the clipboard", 0, "hello", 2, 2, "before",
       ClipboardWay::CopyMessage, "hello", "before"},
      {"Ctrl+Insert copies", 0, "hello", 0, 5, "before", ClipboardWay::CtrlInsert, "hello", "hello"},
      {"a cut takes the selection away", 0, "hello", 0, 2, "before", ClipboardWay::CtrlX, "llo", "he"},
      {"Shift+Delete cuts", 0, "hello", 3, 5, "before", ClipboardWay::ShiftDelete, "hel", "lo"},
      {"a cut without a selection does nothing", 0, "hello", 5, 5, "before", ClipboardWay::CutMessage,
       "hello", "before"},
      {"a paste replaces the selection", 0, "hello", 1, 4, "ey", ClipboardWay::CtrlV, "heyo", "ey"},
      {"a paste without a selection goes in at the caret", 0, "hello", 5, 5, " you",
       ClipboardWay::ShiftInsert, "hello you", " you"},
      {"a paste of nothing changes nothing", 0, "hello", 0, 5, "", ClipboardWay::PasteMessage, "hello", ""},
      {"a password copies nothing", ES_PASSWORD, "s3cret", 0, 6, "before", ClipboardWay::CtrlC, "s3cret",
       "before"},
      {"a password cuts nothing", ES_PASSWORD, "s3cret", 0, 6, "before", ClipboardWay::ShiftDelete, "s3cret",
       "before"},
      {"a password takes a paste", ES_PASSWORD, "s3", 2, 2, "cret", ClipboardWay::CtrlV, "s3cret", "cret"},
      {"read-only copies", ES_READONLY, "fixed", 0, 3, "before", ClipboardWay::CopyMessage, "fixed", "fix"},
      {"read-only copies on a cut but keeps its text", ES_READONLY, "fixed", 0, 3, "before",
       ClipboardWay::CtrlX, "fixed", "fix"},
      {"read-only takes no paste", ES_READONLY, "fixed", 0, 5, "other", ClipboardWay::CtrlV, "fixed",
       "other"},
      {"a single line takes the first line", 0, "", 0, 0, "one\ntwo", ClipboardWay::CtrlV, "one", "one\ntwo"},
      {"a multi-line edit takes every line", kMulti, "", 0, 0, "one\ntwo\r\nthree", ClipboardWay::CtrlV,
       "one\r\ntwo\r\nthree", "one\ntwo\r\nthree"},
      {"a multi-line copy gives X's line ends", kMulti, "a\r\nb", 0, 4, "", ClipboardWay::CtrlC, "a\r\nb",
       "a\nb"},
      {"control characters are left out", 0, "", 0, 0, "a\x01\tb\x7f", ClipboardWay::CtrlV, "ab",
       "a\x01\tb\x7f"},
      {"digits only refuses other characters", ES_NUMBER, "1", 1, 1, "2a", ClipboardWay::CtrlV, "1", "2a"},
      {"digits only takes digits", ES_NUMBER, "1", 1, 1, "23", ClipboardWay::CtrlV, "123", "23"},
      {"upper case", ES_UPPERCASE, "", 0, 0, "Jo", ClipboardWay::CtrlV, "JO", "Jo"},
  };
  for (const auto& c : cases) {
    ScriptedUser user;
    Host host;
    HWND edit = host.Make(WC_EDIT, ES_AUTOHSCROLL | c.style, RECT{10, 10, 200, 60}, 7, c.start);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(c.selFrom), c.selTo);
    PutSelectionText(SelectionKind::Clipboard, c.clipboard);
    host.notices.clear();
    AskEdit(user, edit, c.way);
    EXPECT_EQ(GetWindowString(edit), c.text) << c.what;
    EXPECT_EQ(SelectionText(SelectionKind::Clipboard), c.clipboardAfter) << c.what;
    EXPECT_EQ(host.Count(7, EN_CHANGE) > 0, std::string(c.text) != c.start) << c.what;
  }
}

// A paste longer than the limit leaves room for goes in cut to it, with EN_MAXTEXT; one that
// finds no room changes nothing. A cut never splits a line end or a character.
TEST(Edits, APasteIsCutToTheLimit) {
  const struct {
    const char* what;
    DWORD style;
    size_t limit;
    const char* start;
    const char* clipboard;
    const char* text;
  } cases[] = {
      {"cut to the room left", 0, 5, "abc", "defgh", "abcde"},
      {"no room", 0, 3, "abc", "d", "abc"},
      {"not inside a character", 0, 5, "abc", "d\xC3\xA9", "abcd"},
      {"not inside a line end", ES_MULTILINE, 5, "abc", "d\ne", "abcd"},
  };
  for (const auto& c : cases) {
    ScriptedUser user;
    Host host;
    HWND edit = host.Make(WC_EDIT, ES_AUTOHSCROLL | c.style, RECT{10, 10, 200, 60}, 7, c.start);
    SendMessage(edit, EM_LIMITTEXT, c.limit, 0);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 3, 3);
    PutSelectionText(SelectionKind::Clipboard, c.clipboard);
    host.notices.clear();
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowString(edit), c.text) << c.what;
    EXPECT_EQ(host.Count(7, EN_MAXTEXT), 1) << c.what;
  }
}

// As on an X desktop, what a person selects in an edit becomes the primary selection, and a
// middle click pastes the primary selection where it points; a password's selection stays inside.
TEST(Edits, WhatAPersonSelectsBecomesThePrimarySelection) {
  ScriptedUser user;
  Host host;
  HWND name = host.Make(WC_EDIT, ES_AUTOHSCROLL, RECT{10, 10, 200, 30}, 1, "Ada Lovelace");
  HWND password = host.Make(WC_EDIT, ES_PASSWORD | ES_AUTOHSCROLL, RECT{10, 40, 200, 60}, 2, "s3cret");
  HWND target = host.Make(WC_EDIT, ES_AUTOHSCROLL, RECT{10, 70, 200, 90}, 3, "");
  PutSelectionText(SelectionKind::Primary, "");
  PutSelectionText(SelectionKind::Clipboard, "clipboard");
  // Shift with a key.
  SetFocus(name);
  user.Press(VK_HOME);
  {
    auto shift = user.Hold(VK_SHIFT);
    user.Press(VK_END);
  }
  EXPECT_EQ(SelectionText(SelectionKind::Primary), "Ada Lovelace");
  // A program's own selection is no person's.
  SendMessage(name, EM_SETSEL, 0, 3);
  EXPECT_EQ(SelectionText(SelectionKind::Primary), "Ada Lovelace");
  // A double click selects a word.
  user.DoubleClickScreen(POINT{Centre(name).x + 20, Centre(name).y});
  const std::string word = SelectionText(SelectionKind::Primary);
  EXPECT_TRUE(word == "Ada" || word == "Lovelace") << word;
  // A drag across the password selects in it but offers nothing.
  RECT r;
  GetWindowRect(password, &r);
  user.Drag(POINT{r.left + 3, (r.top + r.bottom) / 2}, POINT{r.right - 3, (r.top + r.bottom) / 2});
  EXPECT_NE(SendMessage(password, EM_GETSEL, 0, 0), 0);
  EXPECT_EQ(SelectionText(SelectionKind::Primary), word);
  // The middle click pastes the primary selection, not the clipboard.
  user.ClickAt(target, POINT{5, 5}, kMiddleButton);
  EXPECT_EQ(GetWindowString(target), word);
  EXPECT_EQ(GetFocus(), target);
  // Not into a read-only edit.
  SendMessage(target, EM_SETREADONLY, TRUE, 0);
  user.ClickAt(target, POINT{5, 5}, kMiddleButton);
  EXPECT_EQ(GetWindowString(target), word);
}

TEST(Buttons, DoubleClicksAndOwnerDrawing) {
  ScriptedUser user;
  Host host;
  HWND push = host.Make(WC_BUTTON, BS_PUSHBUTTON, RECT{10, 10, 100, 40}, 1, "Push");
  HWND owner = host.Make(WC_BUTTON, BS_OWNERDRAW, RECT{10, 50, 100, 80}, 2, "Owner");
  const ULONG_PTR classStyle = GetClassLongPtr(push, GCL_STYLE);
  const struct {
    const char* what;
    HWND button;
    bool dropDoubleClicks;
    int clicks, doubles;
  } cases[] = {
      {"a push button takes the second press as a press", push, false, 2, 0},
      {"an owner-drawn button reports the double click", owner, false, 1, 1},
      {"the class without double clicks gives two clicks", owner, true, 2, 0},
  };
  for (const auto& c : cases) {
    SetClassLongPtr(c.button, GCL_STYLE,
                    static_cast<LONG_PTR>(c.dropDoubleClicks ? classStyle & ~CS_DBLCLKS : classStyle));
    host.notices.clear();
    user.DoubleClick(c.button);
    const int id = GetDlgCtrlID(c.button);
    EXPECT_EQ(host.Count(id, BN_CLICKED), c.clicks) << c.what;
    EXPECT_EQ(host.Count(id, BN_DOUBLECLICKED), c.doubles) << c.what;
    user.AdvanceClock(1000);  // the next case's first press is not the second of a double click
  }
  SetClassLongPtr(push, GCL_STYLE, static_cast<LONG_PTR>(classStyle));

  // The owner draws the button's states: selected while pressed, focused, disabled.
  host.drawn.clear();
  user.MoveMouse(platform::Testing::Centre(owner));
  InjectInput(InputEvent{
      .kind = InputEvent::Kind::ButtonDown, .screen = platform::Testing::Centre(owner), .button = kLeftButton});
  user.Pump();
  ASSERT_FALSE(host.drawn.empty());
  EXPECT_EQ(host.drawn.back().itemState & (ODS_SELECTED | ODS_FOCUS), ODS_SELECTED | ODS_FOCUS);
  InjectInput(InputEvent{
      .kind = InputEvent::Kind::ButtonUp, .screen = platform::Testing::Centre(owner), .button = kLeftButton});
  user.Pump();
  EXPECT_EQ(host.drawn.back().itemState & ODS_SELECTED, 0u);
  EnableWindow(owner, FALSE);
  UpdateWindow(owner);
  EXPECT_TRUE(host.drawn.back().itemState & ODS_DISABLED);

  // A push button made owner-drawn at run time is drawn by its parent from then on.
  host.drawn.clear();
  SendMessage(push, BM_SETSTYLE, BS_OWNERDRAW, TRUE);
  ASSERT_FALSE(host.drawn.empty());
  EXPECT_EQ(host.drawn.back().CtlID, 1u);
}

TEST(Buttons, AutoRadioButtonsClearTheirGroup) {
  ScriptedUser user;
  Host host;
  HWND a = host.Make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 10, 100, 30}, 1, "A");
  HWND b = host.Make(WC_BUTTON, BS_AUTORADIOBUTTON, RECT{10, 30, 100, 50}, 2, "B");
  HWND other = host.Make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 60, 100, 80}, 3, "Other group");
  SendMessage(other, BM_SETCHECK, BST_CHECKED, 0);
  user.Click(a);
  user.Click(b);
  EXPECT_EQ(SendMessage(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessage(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_NE(DumpWindowTree(host.window.hwnd).find("\"B\" style=0x50000009 visible focus [checked]"),
            std::string::npos)
      << DumpWindowTree(host.window.hwnd);
}

TEST(ComboBoxes, FindIgnoringCaseAndTellOnlyTheUsersEdits) {
  ScriptedUser user;
  Host host;
  HWND combo =
      host.Make(WC_COMBOBOX, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, RECT{10, 10, 210, 120}, 2009);
  for (const char* name : {"JOHN", "jones", "mary"})
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("jo")), 0);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, 0, reinterpret_cast<LPARAM>("jo")),
            1);  // searches after the start
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("john")),
            0);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("jo")),
            CB_ERR);
  RECT r;
  GetWindowRect(combo, &r);
  EXPECT_LT(RectHeight(r), 40);  // one line high; the template height is the dropped height

  // A parent that completes typed names from the list, as a history combo box does.
  host.window.hook = [&](UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_COMMAND || HIWORD(wParam) != CBN_EDITCHANGE) return std::nullopt;
    host.notices.push_back(Notice{LOWORD(wParam), CBN_EDITCHANGE});
    const std::string typed = GetWindowString(combo);
    const LRESULT found =
        SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(typed.c_str()));
    if (found < 0 || typed.empty()) return 0;
    char item[32];
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(found), reinterpret_cast<LPARAM>(item));
    SetWindowText(combo, item);
    SendMessage(combo, CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(typed.size()), static_cast<WORD>(-1)));
    return 0;
  };
  user.Click(combo);
  user.Type("jo");
  EXPECT_EQ(GetWindowString(combo), "JOHN");
  DWORD from = 0, to = 0;
  SendMessage(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 2u);
  EXPECT_EQ(to, 4u);
  EXPECT_EQ(host.Count(2009, CBN_EDITCHANGE), 2);  // 'j' and 'o'; the completions told nothing

  host.notices.clear();
  SendMessage(combo, CB_SETCURSEL, 2, 0);
  SetWindowText(combo, "other");
  EXPECT_EQ(host.Count(2009, CBN_EDITCHANGE), 0);
}

TEST(ComboBoxes, ChoosingFromTheDroppedList) {
  ScriptedUser user;
  Host host;
  HWND combo = host.Make(WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 10, 210, 150}, 2003);
  for (const char* label : {"GSM (9.6 kbit/s)", "Dial-up (28.8 kbit/s)", "DSL, Cable (64 kbit/s)"})
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  SendMessage(combo, CB_SETITEMDATA, 2, 64000);
  user.Click(combo);
  ASSERT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  RECT dropped;
  SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  // The list lies below the combo box; its third item is chosen with a click.
  RECT face;
  GetWindowRect(combo, &face);
  const int itemHeight = static_cast<int>(SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
  host.notices.clear();
  user.ClickScreen(POINT{face.left + 20, face.bottom + 1 + itemHeight * 2 + itemHeight / 2});
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 2, 0), 64000);
  EXPECT_EQ(GetWindowString(combo), "DSL, Cable (64 kbit/s)");
  EXPECT_EQ(host.Count(2003, CBN_SELCHANGE), 1);
  EXPECT_EQ(host.Count(2003, CBN_CLOSEUP), 1);
  // Up chooses the item before it without dropping the list; a press outside closes it.
  user.Press(VK_UP);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  user.Click(combo);
  user.ClickAt(host.window.hwnd, POINT{390, 290});
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
}

// On a handheld's small screen (240 x 320) whose window a window manager moved onto the rest of a
// larger display, a combo box drops its list below itself where the window has room for it, as
// the window's menus and boxes open at the window, rather than flipping it above the box because
// the small screen ends higher up.
TEST(ComboBoxes, TheListOfAWindowMovedBeyondTheScreenDropsWhereTheWindowHasRoom) {
  SetScreenSize(240, 320);
  ScriptedUser user;
  TestWindow moved(WS_POPUP | WS_VISIBLE, RECT{300, 200, 540, 468});
  HWND combo = CreateWindowEx(0, WC_COMBOBOX, "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 100, 200, 150,
                              moved.hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
  for (const char* label : {"one", "two", "three", "four"})
    SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  user.Click(combo);
  const bool dropped = SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
  RECT face{}, list{};
  GetWindowRect(combo, &face);
  {
    Desktop& d = TheDesktop();
    std::lock_guard<std::mutex> lock(d.lock);
    for (HWND h : d.topLevels)
      if (d.Get(h).cls->name == kComboListClass && d.Shown(d.Get(h))) list = d.Get(h).rect;
  }
  user.Press(VK_ESCAPE);
  SetScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(list.top, face.bottom);
  EXPECT_EQ(list.left, face.left);
}

TEST(ListBoxes, OwnerDrawnHeightsItemRectanglesAndItemsFromPoints) {
  ScriptedUser user;
  Host host;
  host.heights = {10, 20, 30};
  HWND list = host.Make(WC_LISTBOX, LBS_OWNERDRAWVARIABLE | LBS_NOTIFY, RECT{10, 10, 210, 110}, 1021);
  for (int i = 0; i < 3; ++i) SendMessage(list, LB_ADDSTRING, 0, 100 + i);  // data, no strings
  const int tops[] = {0, 10, 30, 60};
  for (int i = 0; i < 3; ++i) {
    RECT r;
    ASSERT_EQ(SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)), 1);
    EXPECT_EQ(r.top, tops[i]);
    EXPECT_EQ(r.bottom, tops[i + 1]);
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0), 100 + i);
  }
  const struct {
    int y;
    LRESULT expected;
  } points[] = {{5, MAKELONG(0, 0)},
                {15, MAKELONG(1, 0)},
                {59, MAKELONG(2, 0)},
                {90, MAKELONG(2, 0)},
                {200, MAKELONG(2, 1)}};
  for (const auto& p : points)
    EXPECT_EQ(SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, static_cast<WORD>(p.y))), p.expected)
        << p.y;
  // A click selects the item under it; the owner then draws it selected.
  host.drawn.clear();
  user.ClickAt(list, POINT{50, 40});
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(host.Count(1021, LBN_SELCHANGE), 1);
  bool drewSelected = false;
  for (const DRAWITEMSTRUCT& d : host.drawn)
    drewSelected = drewSelected || (d.itemID == 2 && (d.itemState & ODS_SELECTED));
  EXPECT_TRUE(drewSelected);
}

TEST(ListBoxes, MultipleSelectionTogglesAndFindsIgnoringCase) {
  ScriptedUser user;
  Host host;
  HWND list =
      host.Make(WC_LISTBOX, LBS_MULTIPLESEL | LBS_NOTIFY | LBS_HASSTRINGS, RECT{10, 10, 210, 110}, 1048);
  for (const char* name : {"Modem", "ISDN", "LAN"})
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  RECT second;
  SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  user.ClickAt(list, POINT{20, (second.top + second.bottom) / 2});
  user.Press(VK_DOWN);
  user.Press(VK_SPACE);
  int items[3] = {};
  ASSERT_EQ(SendMessage(list, LB_GETSELITEMS, 3, reinterpret_cast<LPARAM>(items)), 2);
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[1], 2);
  user.ClickAt(list, POINT{20, (second.top + second.bottom) / 2});
  EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("isdn")),
            1);
  EXPECT_NE(DumpWindowTree(list).find("[selected=2]"), std::string::npos);
}

TEST(StatusBars, DockAtTheBottomWithMeasuredParts) {
  ScriptedUser user;
  Host host;
  HWND bar = host.Make(STATUSCLASSNAME, CCS_BOTTOM, RECT{0, 0, 10, 10}, 2000);
  RECT r, parent;
  GetWindowRect(bar, &r);
  GetWindowRect(host.window.hwnd, &parent);
  EXPECT_EQ(r.left, parent.left);
  EXPECT_EQ(r.right, parent.right);
  EXPECT_EQ(r.bottom, parent.bottom);
  EXPECT_GT(RectHeight(r), 12);

  RECT single;
  ASSERT_TRUE(SendMessage(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&single)));
  EXPECT_EQ(single.right, RectWidth(r));  // one part to the end
  const int w = static_cast<int>(single.right);
  const int rights[] = {w - 150, w - 110, w - 70, w - 30, -1};
  SendMessage(bar, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(rights));
  RECT part;
  SendMessage(bar, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part));
  EXPECT_EQ(part.right, w - 70);
  EXPECT_GT(part.left, w - 110);
  SendMessage(bar, SB_SETTEXT, 0 | SBT_NOBORDERS, reinterpret_cast<LPARAM>("Cannot bind: -2 ...\n"));
  SendMessage(bar, SB_SETTEXT, 2, reinterpret_cast<LPARAM>("Local"));
  char text[32];
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(SendMessage(bar, SB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)))),
            SBT_NOBORDERS);
  EXPECT_STREQ(text, "Cannot bind: -2 ...\n");
  EXPECT_NE(DumpWindowTree(bar).find("[Cannot bind: -2 ... |  | Local |  | ]"), std::string::npos)
      << DumpWindowTree(bar);
  user.Pump();
  // A bordered part shows its sunken edge; the borderless one does not.
  POINT origin{0, 0};
  MapWindowPoints(bar, host.window.hwnd, &origin, 1);
  EXPECT_EQ(platform::Testing::Shown(host.window.hwnd, origin.x + part.left, origin.y + part.top + 5),
            GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(platform::Testing::Shown(host.window.hwnd, origin.x, origin.y + part.top + 5), GetSysColor(COLOR_BTNFACE));
}

TEST(Sliders, KeysAndTheThumbTellTheParent) {
  ScriptedUser user;
  Host host;
  HWND slider = host.Make(TRACKBAR_CLASS, TBS_AUTOTICKS, RECT{10, 10, 210, 40}, 3);
  SendMessage(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  SetFocus(slider);
  host.notices.clear();
  user.Press(VK_RIGHT);
  EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 1);
  ASSERT_EQ(host.notices.size(), 2u);
  EXPECT_EQ(host.notices[0].code, TB_LINEDOWN);
  EXPECT_EQ(host.notices[1].code, TB_ENDTRACK);
  SendMessage(slider, TBM_SETPOS, TRUE, 5);
  RECT r;
  GetWindowRect(slider, &r);
  host.notices.clear();
  user.Drag(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2 - 5},
            POINT{r.right - 5, (r.top + r.bottom) / 2 - 5});
  EXPECT_EQ(SendMessage(slider, TBM_GETPOS, 0, 0), 10);
  ASSERT_GE(host.notices.size(), 3u);
  EXPECT_EQ(host.notices.front().code, TB_THUMBTRACK);
  EXPECT_EQ(host.notices[host.notices.size() - 2].code, TB_THUMBPOSITION);
  EXPECT_EQ(host.notices.back().code, TB_ENDTRACK);
}

TEST(Toolbars, TextButtonsSendTheirCommands) {
  ScriptedUser user;
  Host host;
  HWND bar = host.Make(TOOLBARCLASSNAME, TBSTYLE_FLAT, RECT{0, 0, 10, 10}, 2000);
  SendMessage(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  const LRESULT first =
      SendMessage(bar, TB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Online.\0Send Picture\0"));
  TBBUTTON buttons[2];
  buttons[0].idCommand = 109, buttons[0].fsStyle = BTNS_CHECK, buttons[0].fsState = TBSTATE_ENABLED,
  buttons[0].iString = first;
  buttons[1].idCommand = 129, buttons[1].fsState = 0, buttons[1].iString = first + 1;
  SendMessage(bar, TB_ADDBUTTONS, 2, reinterpret_cast<LPARAM>(buttons));
  SendMessage(bar, TB_AUTOSIZE, 0, 0);
  RECT r;
  SendMessage(bar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  user.ClickAt(bar, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  EXPECT_EQ(host.Count(109, BN_CLICKED), 1);
  EXPECT_TRUE(SendMessage(bar, TB_ISBUTTONCHECKED, 109, 0));
  SendMessage(bar, TB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
  user.ClickAt(bar, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  EXPECT_EQ(host.Count(129, BN_CLICKED), 0);  // disabled
  SendMessage(bar, TB_ENABLEBUTTON, 129, TRUE);
  user.ClickAt(bar, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  EXPECT_EQ(host.Count(129, BN_CLICKED), 1);
}

namespace {

// A window painting a striped pattern that its controls show through: it answers their colour
// messages with a hollow brush and transparent text, draws its owner-drawn labels as text alone,
// and paints only in WM_PAINT (its erase does nothing), as the setup wizard's pages do.
struct PatternedHost {
  TestWindow window{WS_POPUP | WS_VISIBLE, RECT{50, 50, 450, 350}};
  PatternedHost() {
    window.hook = [this](UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      switch (m) {
        case WM_ERASEBKGND: return TRUE;
        case WM_PAINT: Paint(); return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
          SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
          return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        case WM_DRAWITEM: {
          const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
          SetBkMode(item.hDC, TRANSPARENT);
          SetTextColor(item.hDC, GetSysColor(IsWindowEnabled(item.hwndItem) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
          const std::string text = GetWindowString(item.hwndItem);
          RECT r = item.rcItem;
          DrawText(item.hDC, text.c_str(), -1, &r, DT_SINGLELINE);
          return TRUE;
        }
        default: return std::nullopt;
      }
    };
    InvalidateRect(window.hwnd, nullptr, TRUE);
  }
  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window.hwnd, &ps);
    HBRUSH light = CreateSolidBrush(RGB(200, 220, 240)), dark = CreateSolidBrush(RGB(150, 180, 210));
    for (int x = 0; x < 400; x += 3) {
      RECT stripe{x, 0, x + 3, 300};
      FillRect(dc, &stripe, (x / 3) % 2 ? dark : light);
    }
    DeleteObject(light);
    DeleteObject(dark);
    EndPaint(window.hwnd, &ps);
  }
  HWND Make(const char* cls, DWORD style, const char* text) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 20, 20, 220, 24, window.hwnd,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(7)), nullptr, nullptr);
  }
};

// A check box whose own procedure draws it as a caption over the parent, as skinned controls
// do: no erase, transparent text, a mark of text while checked.
WNDPROC g_plainButtonProc = nullptr;
LRESULT CaptionOnlyButtonProc(HWND w, UINT m, WPARAM wParam, LPARAM lParam) {
  if (m == WM_ERASEBKGND) return 1;
  if (m != WM_PAINT) return CallWindowProc(g_plainButtonProc, w, m, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  SetBkMode(dc, TRANSPARENT);
  const std::string text =
      (SendMessage(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? "[x] " : "[ ] ") + GetWindowString(w);
  RECT r{0, 0, 220, 24};
  DrawText(dc, text.c_str(), -1, &r, DT_SINGLELINE);
  EndPaint(w, &ps);
  return 0;
}

std::vector<COLORREF> PixelsOf(HWND control) {
  std::vector<COLORREF> pixels;
  std::shared_ptr<Surface> shown = CaptureWindow(control);
  if (!shown) return pixels;
  for (int y = 0; y < shown->Height(); ++y)
    for (int x = 0; x < shown->Width(); ++x) pixels.push_back(shown->Pixel(x, y));
  return pixels;
}

}  // namespace

// A control drawn over its parent's background (a hollow brush from the parent, drawing left to
// the parent, or a procedure of its own that does not erase) has that background painted again
// under it whenever its text, state, check or position changes, so nothing of its former drawing
// stays: text drawn again over itself would thicken and a disabled label's white shadow would
// stay after it is enabled. Each control goes through the states 1, 2, 1, 2, ... from its first
// state 0; after seven changes it shows exactly what it showed after the first.
TEST(SeeThroughControls, AChangeRepaintsTheParentsBackgroundUnderTheControl) {
  static const char* const kLabels[3] = {"Recordings are kept on the server", "Recordings are kept",
                                         "Recorded only"};
  const auto setText = [](HWND w, int state) { SetWindowText(w, kLabels[state]); };
  const auto enable = [](HWND w, int state) { EnableWindow(w, state == 1 ? TRUE : FALSE); };
  const auto disableFirst = [](HWND w, int state) { EnableWindow(w, state == 2 ? TRUE : FALSE); };
  const auto check = [](HWND w, int state) { SendMessage(w, BM_SETCHECK, state == 1 ? BST_CHECKED : BST_UNCHECKED, 0); };
  const auto slide = [](HWND w, int state) { SendMessage(w, TBM_SETPOS, TRUE, state * 40); };
  const struct {
    const char* what;
    const char* cls;
    DWORD style;
    bool ownProcedure;
    std::function<void(HWND, int)> change;
  } cases[] = {
      {"a label's text", WC_STATIC, SS_LEFT, false, setText},
      {"a label enabled after being disabled", WC_STATIC, SS_LEFT, false, enable},
      {"a label disabled", WC_STATIC, SS_LEFT, false, disableFirst},
      {"a centred label's text", WC_STATIC, SS_CENTER, false, setText},
      {"an owner-drawn label enabled and disabled", WC_STATIC, SS_OWNERDRAW, false, enable},
      {"a check box's check", WC_BUTTON, BS_AUTOCHECKBOX, false, check},
      {"a check box enabled and disabled", WC_BUTTON, BS_AUTOCHECKBOX, false, enable},
      {"a radio button's check", WC_BUTTON, BS_AUTORADIOBUTTON, false, check},
      {"a group box's caption", WC_BUTTON, BS_GROUPBOX, false, setText},
      {"a read-only edit's text", WC_EDIT, ES_READONLY, false, setText},
      {"a slider's position", TRACKBAR_CLASS, 0, false, slide},
      {"a check box drawing itself, checked", WC_BUTTON, BS_AUTOCHECKBOX, true, check},
      {"a check box drawing itself, enabled", WC_BUTTON, BS_AUTOCHECKBOX, true, enable},
  };
  constexpr int kChanges = 7;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    PatternedHost host;
    HWND control = host.Make(c.cls, c.style, kLabels[0]);
    ASSERT_NE(control, nullptr);
    if (c.cls == std::string(TRACKBAR_CLASS)) SendMessage(control, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    if (c.ownProcedure)
      g_plainButtonProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtr(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CaptionOnlyButtonProc)));
    c.change(control, 0);
    user.Pump();
    c.change(control, 1);
    user.Pump();
    const std::vector<COLORREF> afterOne = PixelsOf(control);
    ASSERT_FALSE(afterOne.empty());
    for (int i = 2; i <= kChanges; ++i) {
      c.change(control, i % 2 == 0 ? 2 : 1);
      user.Pump();
    }
    const std::vector<COLORREF> afterMany = PixelsOf(control);
    ASSERT_EQ(afterMany.size(), afterOne.size());
    size_t differ = 0;
    for (size_t i = 0; i < afterOne.size(); ++i) differ += afterOne[i] != afterMany[i];
    EXPECT_EQ(differ, 0u) << "pixels that differ after " << kChanges << " changes";
    DestroyWindow(control);
  }
}
