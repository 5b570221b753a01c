// Dialogs from the test program's templates as a person drives them: Enter and Escape by dialog
// kind, the close box, the focus a dialog starts with, Tab order, groups and mnemonics, and the
// owner kept from input while a modal dialog runs, and active again after it, also when the
// dialog is raised by a window whose own dialog stands in front.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/gdi/Screen.h"
#include "platform/ui/framework/Framework.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;
using platform::Testing::TestWindow;

namespace {

// A dialog procedure that records the commands it gets. A dialog of the plain kind ends with
// IDOK, IDCANCEL and its default button's id; one of the main-dialog kind (whose OK and Cancel
// handlers do nothing) ends only when told.
struct Probe {
  bool endsOnOkAndCancel = true;
  BOOL focusFirst = TRUE;
  std::vector<int> commands;
  std::function<void(HWND)> onInit;
};

INT_PTR ProbeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    auto* p = reinterpret_cast<Probe*>(lParam);
    if (p->onInit) p->onInit(dialog);
    return p->focusFirst;
  }
  auto* p = reinterpret_cast<Probe*>(GetWindowLongPtr(dialog, DWLP_USER));
  if (p == nullptr || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  p->commands.push_back(id);
  if (p->endsOnOkAndCancel && (id == IDOK || id == IDCANCEL || id == 2012)) EndDialog(dialog, id);
  return TRUE;
}

INT_PTR RunModal(int templateId, HWND owner, Probe& probe) {
  return DialogBoxParam(nullptr, MAKEINTRESOURCE(static_cast<WORD>(templateId)), owner, ProbeProc,
                        reinterpret_cast<LPARAM>(&probe));
}

int FocusId() { return GetDlgCtrlID(GetFocus()); }

}  // namespace

TEST(Dialogs, EnterAndEscapeByDialogKind) {
  const struct {
    const char* what;
    int templateId;
    bool mainKind;
    std::vector<UINT> keys;  // pressed one step after another
    INT_PTR result;
    std::vector<int> commands;
  } cases[] = {
      {"Enter presses the default push button", 136, false, {VK_RETURN}, 2012, {2012}},
      {"Escape sends IDCANCEL", 136, false, {VK_ESCAPE}, IDCANCEL, {IDCANCEL}},
      {"Enter sends IDOK when no button is the default", 150, false, {VK_RETURN}, IDOK, {IDOK}},
      {"Escape sends IDCANCEL with no Cancel button", 150, false, {VK_ESCAPE}, IDCANCEL, {IDCANCEL}},
      {"Enter presses the focused push button",
       136,
       false,
       {VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN, VK_ESCAPE},
       IDCANCEL,
       {2008, IDCANCEL}},
      {"a main dialog stays open on Enter and Escape",
       136,
       true,
       {VK_RETURN, VK_ESCAPE},
       77,
       {2012, IDCANCEL}},
  };
  for (const auto& c : cases) {
    ScriptedUser user;
    Probe probe;
    probe.endsOnOkAndCancel = !c.mainKind;
    for (UINT key : c.keys) user.WhenIdle([&user, key] { user.Press(key); });
    if (c.mainKind) user.WhenIdle([] { EndDialog(GetActiveWindow(), 77); });
    EXPECT_EQ(RunModal(c.templateId, nullptr, probe), c.result) << c.what;
    EXPECT_EQ(probe.commands, c.commands) << c.what;
    EXPECT_FALSE(user.Stalled()) << c.what;
  }
}

TEST(Dialogs, TheCloseBoxSendsIdCancelUnlessTheCancelButtonIsDisabled) {
  ScriptedUser user;
  Probe probe;
  user.WhenIdle(
      [&user] { user.ClickScreen(platform::Testing::FramePartCentre(GetActiveWindow(), &FrameLayout::closeButton)); });
  EXPECT_EQ(RunModal(136, nullptr, probe), IDCANCEL);

  Probe disabled;
  disabled.onInit = [](HWND dialog) { EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE); };
  user.WhenIdle(
      [&user] { user.ClickScreen(platform::Testing::FramePartCentre(GetActiveWindow(), &FrameLayout::closeButton)); });
  user.WhenIdle([&user] { user.Press(VK_ESCAPE); });
  user.WhenIdle([] { EndDialog(GetActiveWindow(), 5); });
  EXPECT_EQ(RunModal(136, nullptr, disabled), 5);
  EXPECT_TRUE(disabled.commands.empty());
}

TEST(Dialogs, ModalDialogsKeepInputFromTheirOwnerAndModelessOnesHideOnEnd) {
  ScriptedUser user;
  TestWindow owner(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 500, 400});
  user.Pump();
  Probe probe;
  bool ownerEnabled = true;
  int clicksDuring = -1;
  user.WhenIdle([&] {
    ownerEnabled = IsWindowEnabled(owner.hwnd) != FALSE;
    owner.log.clear();
    user.ClickAt(owner.hwnd, POINT{5, 5});  // a corner the centred dialog does not cover
  });
  user.WhenIdle([&] {
    clicksDuring = owner.Count(WM_LBUTTONDOWN);
    user.Press(VK_ESCAPE);
  });
  EXPECT_EQ(RunModal(136, owner.hwnd, probe), IDCANCEL);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_EQ(clicksDuring, 0);
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
  EXPECT_EQ(GetActiveWindow(), owner.hwnd);

  Probe modeless;
  HWND dialog = CreateDialogParam(nullptr, MAKEINTRESOURCE(150), owner.hwnd, ProbeProc,
                                  reinterpret_cast<LPARAM>(&modeless));
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  user.Pump();
  user.Press(VK_RETURN);
  EXPECT_EQ(modeless.commands, std::vector<int>{IDOK});
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_FALSE(IsWindowVisible(dialog));
  DestroyWindow(dialog);
}

// On a handheld's small screen (240 x 320) whose window a window manager moved onto the rest of a
// larger display, a centred dialog of that window opens over it, not pulled back onto the small
// screen: centred, and kept within the screen and the window (this one, wider than the window,
// ends at the window's right edge).
TEST(Dialogs, ACentredDialogOfAWindowMovedBeyondTheScreenOpensOverIt) {
  SetScreenSize(240, 320);
  TestWindow owner(WS_POPUP | WS_VISIBLE, RECT{300, 200, 540, 468});
  Probe probe;
  HWND dialog =
      CreateDialogParam(nullptr, MAKEINTRESOURCE(136), owner.hwnd, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  RECT r;
  GetWindowRect(dialog, &r);
  DestroyWindow(dialog);
  SetScreenSize(kDefaultScreenWidth, kDefaultScreenHeight);
  EXPECT_EQ(r.right, 540);
  EXPECT_NEAR((r.top + r.bottom) / 2, 334, 1);
}

TEST(Dialogs, FocusTabOrderGroupsAndMnemonics) {
  ScriptedUser user;
  Probe probe;
  HWND dialog =
      CreateDialogParam(nullptr, MAKEINTRESOURCE(150), nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  user.Pump();
  // TRUE from WM_INITDIALOG: the first tab stop, an edit, has the focus and its text selected.
  EXPECT_EQ(FocusId(), 100);
  DWORD from = 9, to = 9;
  SendDlgItemMessage(dialog, 100, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 5u);

  // Tab passes over the radio button and the button without WS_TABSTOP, and wraps.
  const int forward[] = {101, 102, 100, 101};
  for (int expected : forward) {
    user.Press(VK_TAB);
    EXPECT_EQ(FocusId(), expected);
  }
  {
    auto shift = user.Hold(VK_SHIFT);
    user.Press(VK_TAB);
  }
  EXPECT_EQ(FocusId(), 100);

  // The arrows move within the group of radio buttons and check the one they reach.
  CheckRadioButton(dialog, 102, 103, 102);
  SetFocus(GetDlgItem(dialog, 102));
  user.Press(VK_RIGHT);
  EXPECT_EQ(FocusId(), 103);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 103), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 102), BST_UNCHECKED);

  // Mnemonics: with Alt from an edit, or alone from a button; a check box is focused and
  // clicked, a push button only clicked.
  SetFocus(GetDlgItem(dialog, 100));
  {
    auto alt = user.Hold(VK_MENU);
    user.Press('C');
  }
  EXPECT_EQ(FocusId(), 101);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 101), BST_CHECKED);
  probe.commands.clear();
  user.Press('G');
  EXPECT_EQ(probe.commands, (std::vector<int>{104}));
  EXPECT_EQ(FocusId(), 101);
  // Typing into the edit is typing, not mnemonics.
  SetFocus(GetDlgItem(dialog, 100));
  SendDlgItemMessage(dialog, 100, EM_SETSEL, 5, 5);
  user.Type("go");
  EXPECT_EQ(GetDlgItemString(dialog, 100), "startgo");
  DestroyWindow(dialog);

  // A label's mnemonic focuses the control after it: the combo box's edit.
  Probe login;
  login.focusFirst = FALSE;
  HWND dialog2 =
      CreateDialogParam(nullptr, MAKEINTRESOURCE(136), nullptr, ProbeProc, reinterpret_cast<LPARAM>(&login));
  ShowWindow(dialog2, SW_SHOW);
  user.Pump();
  {
    auto alt = user.Hold(VK_MENU);
    user.Press('P');
  }
  EXPECT_EQ(FocusId(), 2010);
  {
    auto alt = user.Hold(VK_MENU);
    user.Press('E');
  }
  EXPECT_EQ(GetParent(GetFocus()), GetDlgItem(dialog2, 2009));
  DestroyWindow(dialog2);
}

TEST(Dialogs, TemplatesAreLaidOutInFixedDialogUnits) {
  ScriptedUser user;
  Probe probe;
  HWND dialog =
      CreateDialogParam(nullptr, MAKEINTRESOURCE(136), nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, 203 * kDialogBaseUnitX / 4 + (203 * kDialogBaseUnitX % 4 >= 2 ? 1 : 0));
  EXPECT_EQ(client.bottom, (79 * kDialogBaseUnitY + 4) / 8);
  RECT ok{13, 58, 63, 72};
  MapDialogRect(dialog, &ok);
  RECT shown;
  GetWindowRect(GetDlgItem(dialog, 2012), &shown);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&shown), 2);
  EXPECT_TRUE(EqualRect(&ok, &shown));
  // The password edit got the sunken edge in place of its border; the combo box is one line high.
  EXPECT_TRUE(GetWindowLongPtr(GetDlgItem(dialog, 2010), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_FALSE(GetWindowLongPtr(GetDlgItem(dialog, 2010), GWL_STYLE) & WS_BORDER);
  RECT combo;
  GetWindowRect(GetDlgItem(dialog, 2009), &combo);
  EXPECT_LT(RectHeight(combo), 30);
  DestroyWindow(dialog);
}

// A dialog's units follow its own font, as the platform measures them: 4 horizontal units are the
// average width of the 52 letters, rounded, and 8 vertical units the font's cell height. The
// 8-point dialog face gives the 6 x 13 pixels the layouts were drawn for.
TEST(Dialogs, DialogUnitsFollowTheDialogsFont) {
  SIZE eightPoint{};
  for (const int points : {8, 12}) {
    SCOPED_TRACE(testing::Message() << points << " points");
    DialogTemplate t;
    t.cx = 100;
    t.cy = 50;
    t.pointSize = points;
    Probe probe;
    HWND dialog = CreateDialogIndirectParam(nullptr, &t, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
    ASSERT_NE(dialog, nullptr);
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(dialog, WM_GETFONT, 0, 0)));
    SIZE letters;
    GetTextExtentPoint32(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    RECT units{0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    EXPECT_EQ(units.right, (letters.cx + 26) / 52);
    EXPECT_EQ(units.bottom, tm.tmHeight);
    if (points == 8) {
      eightPoint = SIZE{units.right, units.bottom};
      EXPECT_EQ(units.right, kDialogBaseUnitX);
      EXPECT_EQ(units.bottom, kDialogBaseUnitY);
    } else {
      EXPECT_GT(units.right, eightPoint.cx);
      EXPECT_GT(units.bottom, eightPoint.cy);
    }
    DestroyWindow(dialog);
  }
}

// A box or modal dialog belongs to the dialog in front: raised by a main window while one of its
// dialogs is in front (a search dialog, say), it disables that dialog, not the main window, and
// after it closes that dialog is active again, not the main window behind it. Without a dialog in
// front the owner itself is disabled and active again, whichever way the modal dialog was made.
TEST(Dialogs, ABoxBelongsToTheDialogInFrontWhichIsActiveAgainAfterIt) {
  enum class Shown { kMessageBox, kDialogBox, kFrameworkDialog };
  const struct {
    const char* what;
    Shown shown;
    bool dialogInFront;
  } cases[] = {
      {"a message box", Shown::kMessageBox, false},
      {"a dialog box", Shown::kDialogBox, false},
      {"a framework dialog", Shown::kFrameworkDialog, false},
      {"a message box over a dialog in front", Shown::kMessageBox, true},
      {"a dialog box over a dialog in front", Shown::kDialogBox, true},
      {"a framework dialog over a dialog in front", Shown::kFrameworkDialog, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    TestWindow main(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 500, 400});
    Probe modeless;
    HWND front = main.hwnd;
    if (c.dialogInFront) {
      front = CreateDialogParam(nullptr, MAKEINTRESOURCE(150), main.hwnd, ProbeProc,
                                reinterpret_cast<LPARAM>(&modeless));
      ASSERT_NE(front, nullptr);
      ShowWindow(front, SW_SHOW);
    }
    user.Pump();
    ASSERT_EQ(GetActiveWindow(), front);
    HWND boxOwner = nullptr;
    bool frontEnabled = true, mainEnabled = false;
    user.WhenIdle([&] {
      HWND box = GetActiveWindow();
      boxOwner = GetWindow(box, GW_OWNER);
      frontEnabled = IsWindowEnabled(front) != FALSE;
      mainEnabled = IsWindowEnabled(main.hwnd) != FALSE;
      user.Press(VK_RETURN);
    });
    switch (c.shown) {
      case Shown::kMessageBox: {
        MessageBoxRequest request;
        request.owner = main.hwnd;
        request.text = "You are now not connected.";
        request.flags = MB_OK | MB_ICONSTOP;
        EXPECT_EQ(ShowMessageBoxDialog(request), IDOK);
        break;
      }
      case Shown::kDialogBox: {
        Probe probe;
        EXPECT_EQ(RunModal(150, main.hwnd, probe), IDOK);
        break;
      }
      case Shown::kFrameworkDialog: {
        CDialog dialog(150, CWnd::FromHandle(main.hwnd));
        EXPECT_EQ(dialog.DoModal(), IDOK);
        break;
      }
    }
    EXPECT_FALSE(user.Stalled());
    EXPECT_EQ(boxOwner, front);
    EXPECT_FALSE(frontEnabled);
    if (c.dialogInFront) {
      EXPECT_TRUE(mainEnabled);
    }
    EXPECT_TRUE(IsWindowEnabled(front));
    EXPECT_EQ(GetActiveWindow(), front);
    if (c.dialogInFront) DestroyWindow(front);
  }
}

// A box asked for by a main window while its dialog is in front is told to that dialog, also
// when a responder answers it (the scripted user here, the automation endpoint in a program).
TEST(Dialogs, AnAnsweredBoxIsToldTheDialogInFrontAsItsOwner) {
  ScriptedUser user;
  TestWindow main(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 500, 400});
  Probe modeless;
  HWND front = CreateDialogParam(nullptr, MAKEINTRESOURCE(150), main.hwnd, ProbeProc,
                                 reinterpret_cast<LPARAM>(&modeless));
  ASSERT_NE(front, nullptr);
  ShowWindow(front, SW_SHOW);
  user.Pump();
  EXPECT_EQ(MessageBox(main.hwnd, "You are now not connected.", "Tarvo Sight Lite", MB_OK), IDOK);
  // A window on its own owns its boxes; no owner stays none.
  TestWindow other(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 200, 100});
  EXPECT_EQ(MessageBox(other.hwnd, "Saved.", "Tarvo Sight Lite", MB_OK), IDOK);
  EXPECT_EQ(MessageBox(nullptr, "Saved.", "Tarvo Sight Lite", MB_OK), IDOK);
  const std::vector<MessageBoxRequest> boxes = user.MessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].owner, front);
  EXPECT_EQ(boxes[1].owner, other.hwnd);
  EXPECT_EQ(boxes[2].owner, nullptr);
  DestroyWindow(front);
}

// A window that opens over a modal dialog and closes again gives the dialog back the keyboard:
// the dialog is active again with the focus on the control that had it, so what a person types
// next goes on where it stopped, whoever owned the window that came and went: a box of the
// dialog's own, a box of another window (an incoming call's question), that window shown and
// hidden around its box, an unowned window, a popup of the dialog's, another modal dialog. A
// topmost tool window stands in front of them all, as a handheld's input panel does: it is not
// where typing goes, so it never takes the keyboard in the dialog's place.
TEST(Dialogs, ADialogHasTheKeyboardBackAfterAWindowOverItCloses) {
  enum class Over { kOwnBox, kOtherWindowsBox, kShownOwnersBoxThenHidden, kUnowned, kOwnedPopup, kModalOfOther };
  const struct {
    const char* what;
    Over over;
  } cases[] = {
      {"a box owned by the dialog", Over::kOwnBox},
      {"a box owned by another window", Over::kOtherWindowsBox},
      {"a box over its owner, which then hides", Over::kShownOwnersBoxThenHidden},
      {"an unowned window destroyed", Over::kUnowned},
      {"a popup owned by the dialog hidden", Over::kOwnedPopup},
      {"a modal dialog of another window", Over::kModalOfOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    TestWindow main(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, RECT{0, 0, 500, 400});
    TestWindow other(WS_OVERLAPPED | WS_CAPTION, RECT{100, 100, 400, 300});  // hidden, like a call window
    HWND panel = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, platform::Testing::kPlainClass, "", WS_POPUP,
                                0, 300, 500, 100, main.hwnd, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    SetWindowPos(panel, HWND_TOPMOST, 0, 300, 500, 100, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    user.Pump();
    HWND dialog = nullptr, field = nullptr, active = nullptr, focus = nullptr;
    char typed[32] = {};
    const auto boxOwnedBy = [&user](HWND owner) {
      user.WhenIdle([&user] { user.Press(VK_RETURN); });
      MessageBoxRequest request;
      request.owner = owner;
      request.text = "Accept invitation?";
      request.flags = MB_YESNO;
      ShowMessageBoxDialog(request);
    };
    const auto comeAndGo = [&] {
      switch (c.over) {
        case Over::kOwnBox: boxOwnedBy(dialog); break;
        case Over::kOtherWindowsBox: boxOwnedBy(other.hwnd); break;
        case Over::kShownOwnersBoxThenHidden:
          ShowWindow(other.hwnd, SW_SHOW);
          boxOwnedBy(other.hwnd);
          ShowWindow(other.hwnd, SW_HIDE);
          break;
        case Over::kUnowned: {
          HWND window = CreateWindowEx(0, platform::Testing::kPlainClass, "", WS_POPUP | WS_VISIBLE, 20, 20,
                                       100, 50, nullptr, nullptr, nullptr, nullptr);
          DestroyWindow(window);
          break;
        }
        case Over::kOwnedPopup: {
          HWND popup = CreateWindowEx(0, platform::Testing::kPlainClass, "", WS_POPUP, 20, 20, 100, 50, dialog,
                                      nullptr, nullptr, nullptr);
          ShowWindow(popup, SW_SHOW);
          ShowWindow(popup, SW_HIDE);
          DestroyWindow(popup);
          break;
        }
        case Over::kModalOfOther: {
          Probe inner;
          user.WhenIdle([&user] { user.Press(VK_ESCAPE); });
          RunModal(150, other.hwnd, inner);
          break;
        }
      }
    };
    Probe probe;
    user.WhenIdle([&] {
      dialog = GetActiveWindow();
      field = GetDlgItem(dialog, 2010);
      user.Click(field);  // the second field: not where the dialog starts
      user.Type("ab");
    });
    user.WhenIdle([&] {
      comeAndGo();
      user.WhenIdle([&] { user.Type("cd"); });
      user.WhenIdle([&] {
        active = GetActiveWindow();
        focus = GetFocus();
        GetDlgItemText(dialog, 2010, typed, sizeof typed);
        EndDialog(dialog, IDOK);
      });
    });
    EXPECT_EQ(RunModal(136, main.hwnd, probe), IDOK);
    EXPECT_FALSE(user.Stalled());
    EXPECT_EQ(active, dialog);
    EXPECT_EQ(focus, field);
    EXPECT_STREQ(typed, "abcd");
    DestroyWindow(panel);
  }
}
