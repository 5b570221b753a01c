// The class framework as the programs use it: a page whose data exchange refuses a port out
// of range and stays open on the failing edit, a main dialog whose empty OK and Cancel keep it
// open, control objects bound by id with their class checked, owner drawing and edit changes
// reflected to the control objects, and the pre-translate walk from a control to its dialog.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/framework/Framework.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;

namespace {

constexpr int kPortEdit = 1011;

// A settings page: its port edit must hold 20 to 65535.
class PortPage : public CDialog {
 public:
  PortPage() : CDialog(131) {}
  int m_port = 8080;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, kPortEdit, m_port);
    DDV_MinMaxInt(dx, m_port, 20, 65535);
  }
};

// A main dialog: Enter and Escape do nothing.
class MainDialog : public CDialog {
 public:
  MainDialog() : CDialog(136) {}
  void OnOK() override {}
  void OnCancel() override {}
};

// A button that draws itself, made owner-drawn when it is bound, as a skinned button is.
class DrawnButton : public CButton {
 public:
  int draws = 0;
  void PreSubclassWindow() override { ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW); }
  void DrawItem(DRAWITEMSTRUCT* di) override {
    ++draws;
    FillRect(di->hDC, &di->rcItem, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
};

// A combo box that hears its own edit changes and sees key-downs before they are dispatched, as a
// history combo box does.
class HistoryCombo : public CComboBox {
 public:
  int changes = 0;
  int keyDowns = 0;
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == WM_COMMAND && HIWORD(wParam) == CBN_EDITCHANGE) {
      ++changes;
      return TRUE;
    }
    return CComboBox::OnChildNotify(message, wParam, lParam, result);
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN) ++keyDowns;
    return CComboBox::PreTranslateMessage(msg);
  }
};

class LoginDialog : public CDialog {
 public:
  LoginDialog() : CDialog(136) {}
  DrawnButton m_btnOK;
  HistoryCombo m_cbUserName;
  CEdit m_password;
  std::string m_strUserName;
  int parentSawEditChanges = 0;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 2012, m_btnOK);
    DDX_Control(dx, 2009, m_cbUserName);
    DDX_Control(dx, 2010, m_password);
    DDX_Text(dx, 2009, m_strUserName);
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (CDialog::OnCommand(wParam, lParam)) return TRUE;
    if (HIWORD(wParam) == CBN_EDITCHANGE) ++parentSawEditChanges;
    return FALSE;
  }
};

}  // namespace

TEST(Framework, AValidationFailureKeepsThePageOpenOnTheFailingEdit) {
  ScriptedUser user;
  AfxSetAppName("Tarvo Sight Lite 1.0");
  PortPage page;
  DWORD selFrom = 9, selTo = 9;
  int focusAfterFailure = 0;
  bool openAfterFailure = false;
  user.WhenIdle([&] {
    HWND edit = GetDlgItem(page.m_hWnd, kPortEdit);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, -1);
    user.Type("19");
    user.Press(VK_RETURN);
  });
  user.WhenIdle([&] {
    openAfterFailure = IsWindowVisible(page.m_hWnd) != FALSE;
    focusAfterFailure = GetDlgCtrlID(GetFocus());
    SendMessage(GetFocus(), EM_GETSEL, reinterpret_cast<WPARAM>(&selFrom), reinterpret_cast<LPARAM>(&selTo));
    SetDlgItemText(page.m_hWnd, kPortEdit, "");
    user.Press(VK_RETURN);
  });
  user.WhenIdle([&] {
    user.Type("8554");
    user.Press(VK_RETURN);
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_EQ(page.m_port, 8554);
  EXPECT_TRUE(openAfterFailure);
  EXPECT_EQ(focusAfterFailure, kPortEdit);
  EXPECT_EQ(selFrom, 0u);
  EXPECT_EQ(selTo, 2u);
  const std::vector<MessageBoxRequest> boxes = user.MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Please enter an integer between 20 and 65535.");
  EXPECT_EQ(boxes[0].caption, "Tarvo Sight Lite 1.0");
  EXPECT_EQ(boxes[0].flags, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes[1].text, "Please enter an integer.");
}

TEST(Framework, AMainDialogWithEmptyOkAndCancelStaysOpen) {
  ScriptedUser user;
  MainDialog dialog;
  bool openAfterKeys = false;
  user.WhenIdle([&] {
    user.Press(VK_RETURN);
    user.Press(VK_ESCAPE);
  });
  user.WhenIdle(
      [&] { user.ClickScreen(platform::Testing::FramePartCentre(dialog.m_hWnd, &FrameLayout::closeButton)); });
  user.WhenIdle([&] {
    openAfterKeys = IsWindowVisible(dialog.m_hWnd) != FALSE;
    dialog.EndDialog(3);
  });
  EXPECT_EQ(dialog.DoModal(), 3);
  EXPECT_TRUE(openAfterKeys);
  EXPECT_EQ(dialog.m_hWnd, nullptr);  // the object let go of its window
}

TEST(Framework, ControlObjectsAreBoundByIdWithTheirClassChecked) {
  ScriptedUser user;
  LoginDialog login;
  login.m_strUserName = "jo";
  ASSERT_TRUE(login.Create(136));
  ShowWindow(login.m_hWnd, SW_SHOW);
  user.Pump();
  EXPECT_EQ(CWnd::FromHandlePermanent(GetDlgItem(login.m_hWnd, 2012)), &login.m_btnOK);
  EXPECT_EQ(login.m_cbUserName.GetWindowText(), "jo");
  // Owner drawing comes back to the button object.
  EXPECT_GT(login.m_btnOK.draws, 0);
  EXPECT_EQ(platform::Testing::Shown(login.m_btnOK.m_hWnd, 2, 2), GetSysColor(COLOR_HIGHLIGHT));
  // Typing into the combo box: its object hears each change (the dialog does not) and sees each
  // key-down first.
  SetFocus(login.m_cbUserName.m_hWnd);
  user.Type("hn");
  EXPECT_EQ(login.m_cbUserName.changes, 2);
  EXPECT_EQ(login.m_cbUserName.keyDowns, 2);
  EXPECT_EQ(login.parentSawEditChanges, 0);
  // A button object bound to an edit is refused.
  CButton wrong;
  CDataExchange dx(&login, FALSE);
  DDX_Control(&dx, 2010 + 100, wrong);  // no such control
  EXPECT_TRUE(dx.Failed());
  CDataExchange dx2(&login, FALSE);
  login.m_password.UnsubclassWindow();
  DDX_Control(&dx2, 2010, wrong);
  EXPECT_TRUE(dx2.Failed());
  EXPECT_EQ(wrong.m_hWnd, nullptr);
  login.DestroyWindow();
  EXPECT_EQ(login.m_btnOK.m_hWnd, nullptr);
}

// A property sheet opens with OK, the button that applies the pages, as its default: drawn with
// the default frame and the one Enter presses while the focus is on a page's field.
TEST(Framework, APropertySheetOpensWithOkAsItsDefaultButton) {
  static char module;
  HINSTANCE resources = reinterpret_cast<HINSTANCE>(&module);
  ASSERT_TRUE(RegisterResources(resources,
                                "dialog 301 0 0 100 60\n  caption \"Server\"\n  style WS_CHILD | DS_SETFONT\n"
                                "  edit 100 \"\" 5, 5, 80, 12\nend\n"));
  ScriptedUser user;
  CPropertyPage page(301);
  page.m_hResource = resources;
  CPropertySheet sheet("Settings");
  sheet.AddPage(&page);
  std::vector<int> drawnDefault;
  LRESULT answered = 0;
  int focusId = -1;
  user.WhenIdle([&] {
    HWND window = sheet.m_hWnd;
    for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
      if (SendMessage(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) drawnDefault.push_back(GetDlgCtrlID(c));
    answered = SendMessage(window, DM_GETDEFID, 0, 0);
    focusId = GetDlgCtrlID(GetFocus());
    user.Press(VK_RETURN);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_FALSE(user.Stalled());
  EXPECT_EQ(drawnDefault, std::vector<int>{IDOK});
  EXPECT_EQ(answered, MAKELONG(IDOK, DC_HASDEFID));
  EXPECT_EQ(focusId, 100) << "the page's first field";
}
