// A program told to stop (a signal) gets back to its main window whatever a person left open
// above it: EndModalLoops ends the boxes, dialogs, property sheets, tracked menus and mouse drags
// opened inside the main dialog's own loop, each as though dismissed and without a Cancel handler
// running, and leaves the main dialog running, to be closed as the program's Exit closes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/ThreadId.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/Resources.h"
#include "platform/ui/framework/Framework.h"
#include "platform/ui/scripted/ScriptedUser.h"
#include "platform/ui/tests/UiTestSupport.h"

using namespace platform;

namespace {

constexpr UINT kOpenInner = WM_APP + 1;
constexpr UINT kOpenBox = WM_APP + 2;

// A dialog whose Cancel handler must not run when it is ended from outside. With openBox it shows
// a box of its own once it runs, so that two loops stand above the main dialog.
class CancelCountingDialog : public CDialog {
 public:
  CancelCountingDialog() : CDialog(150) {}
  bool openBox = false;
  int cancels = 0;
  int boxAnswer = 0;
  BOOL OnInitDialog() override {
    if (openBox) PostMessage(kOpenBox);
    return CDialog::OnInitDialog();
  }
  void OnCancel() override {
    ++cancels;
    CDialog::OnCancel();
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kOpenBox) return CDialog::WindowProc(message, wParam, lParam);
    MessageBoxRequest box;
    box.owner = m_hWnd;
    box.text = "Save the changes?";
    box.flags = MB_YESNO;
    boxAnswer = ShowMessageBoxDialog(box);
    return 0;
  }
};

class CancelCountingPage : public CPropertyPage {
 public:
  explicit CancelCountingPage(UINT templateId) : CPropertyPage(templateId) {}
  int cancels = 0;
  void OnCancel() override { ++cancels; }
};

// The program's main dialog: Enter and Escape do nothing, a close ends it with IDOK (its Exit).
// kOpenInner runs what the case opens, inside its own loop.
class MainDialog : public CDialog {
 public:
  MainDialog() : CDialog(136) {}
  std::function<INT_PTR(HWND)> inner;
  INT_PTR innerResult = -99;
  void OnOK() override {}
  void OnCancel() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kOpenInner) {
      innerResult = inner(m_hWnd);
      return 0;
    }
    if (message == WM_CLOSE) {
      EndDialog(IDOK);
      return 0;
    }
    return CDialog::WindowProc(message, wParam, lParam);
  }
};

int g_templateCancels = 0;

// A dialog procedure that counts the Cancel commands it hears.
INT_PTR CountingProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) ++g_templateCancels;
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR ShowBox(HWND owner, UINT flags) {
  MessageBoxRequest box;
  box.owner = owner;
  box.text = "Connection lost.";
  box.caption = "Tarvo Sight Lite";
  box.flags = flags;
  return ShowMessageBoxDialog(box);
}

}  // namespace

TEST(ModalStop, EndsWhatIsOpenAboveTheMainDialogAsThoughDismissed) {
  static char module;
  HINSTANCE pages = reinterpret_cast<HINSTANCE>(&module);
  ASSERT_TRUE(RegisterResources(pages,
                                "dialog 300 0 0 100 60\n  caption \"Server\"\n  style WS_CHILD | DS_SETFONT\n"
                                "  edit 100 \"\" 5, 5, 80, 12\nend\n"));
  CancelCountingDialog dialog, boxOwner;
  boxOwner.openBox = true;
  CancelCountingPage page(300);
  page.m_hResource = pages;
  CPropertySheet sheet("Settings");
  sheet.AddPage(&page);
  bool dragReleased = true;
  const struct {
    const char* what;
    std::function<INT_PTR(HWND)> open;
    INT_PTR result;  // what the opener gets back
  } cases[] = {
      {"a box with only OK", [](HWND main) { return ShowBox(main, MB_OK | MB_ICONERROR); }, IDOK},
      {"a box with Cancel", [](HWND main) { return ShowBox(main, MB_YESNOCANCEL); }, IDCANCEL},
      {"a Yes/No box declines", [](HWND main) { return ShowBox(main, MB_YESNO | MB_ICONQUESTION); }, IDNO},
      {"Abort, Retry, Ignore aborts", [](HWND main) { return ShowBox(main, MB_ABORTRETRYIGNORE); }, IDABORT},
      {"a dialog from a template",
       [](HWND main) { return DialogBoxParam(nullptr, MAKEINTRESOURCE(150), main, CountingProc, 0); }, IDCANCEL},
      {"a framework dialog (the About box)", [&](HWND) { return dialog.DoModal(); }, IDCANCEL},
      {"a property sheet", [&](HWND) { return sheet.DoModal(); }, IDCANCEL},
      {"a tracked menu",
       [](HWND main) {
         HMENU popup = CreatePopupMenu();
         AppendMenu(popup, MF_STRING, 115, "Select Source AV&I File...");
         const INT_PTR chosen = TrackPopupMenu(popup, TPM_RETURNCMD, 200, 200, 0, main, nullptr);
         DestroyMenu(popup);
         return chosen;
       },
       0},
      {"a mouse drag",
       [&](HWND main) {
         dragReleased = TrackMouse(main, [](POINT) {}, nullptr);
         return INT_PTR{0};
       },
       0},
      {"a box over a dialog", [&](HWND) { return boxOwner.DoModal(); }, IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUser user;
    MainDialog main;
    main.inner = c.open;
    BOOL ended = FALSE;
    bool mainStayed = false;
    user.WhenIdle([&] { main.PostMessage(kOpenInner); });
    // The next wait is the innermost loop's.
    user.WhenIdle([&] { ended = EndModalLoops(GetCurrentThreadId(), main.m_hWnd); });
    user.WhenIdle([&] {
      mainStayed = IsWindowVisible(main.m_hWnd) != FALSE;
      main.PostMessage(WM_CLOSE);
    });
    EXPECT_EQ(main.DoModal(), IDOK) << "the main dialog closed as its Exit does";
    EXPECT_TRUE(ended);
    EXPECT_TRUE(mainStayed);
    EXPECT_EQ(main.innerResult, c.result);
    EXPECT_FALSE(user.Stalled());
  }
  EXPECT_EQ(g_templateCancels, 0);
  EXPECT_EQ(dialog.cancels, 0);
  EXPECT_EQ(page.cancels, 0);
  EXPECT_FALSE(dragReleased);
  EXPECT_EQ(boxOwner.boxAnswer, IDNO);
  EXPECT_EQ(boxOwner.cancels, 0);
}

// A window that runs no modal loop keeps nothing: the request is refused and the box stays. With
// nothing to keep, every loop of the thread ends, the main dialog's too. Loops opened later run
// as usual.
TEST(ModalStop, WithNothingToKeepEveryLoopEndsAndLaterOnesRunAsUsual) {
  ScriptedUser user;
  platform::Testing::TestWindow plain(WS_OVERLAPPED, RECT{0, 0, 50, 50});
  MainDialog main;
  main.inner = [](HWND owner) { return ShowBox(owner, MB_OKCANCEL); };
  BOOL refused = TRUE, ended = FALSE;
  bool boxStayed = false;
  user.WhenIdle([&] { main.PostMessage(kOpenInner); });
  user.WhenIdle([&] { refused = EndModalLoops(GetCurrentThreadId(), plain.hwnd); });
  user.WhenIdle([&] {
    boxStayed = GetActiveWindow() != main.m_hWnd;
    ended = EndModalLoops(GetCurrentThreadId(), nullptr);
  });
  EXPECT_EQ(main.DoModal(), IDCANCEL);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(boxStayed);
  EXPECT_TRUE(ended);
  EXPECT_EQ(main.innerResult, IDCANCEL);

  user.WhenIdle([&] { user.Press(VK_RETURN); });
  EXPECT_EQ(ShowBox(nullptr, MB_OKCANCEL), IDOK);
  EXPECT_FALSE(user.Stalled());
}

// A box the main dialog's own initialisation opens (its capture control failed, say) stands above
// the main dialog too, before the main dialog's loop has begun.
TEST(ModalStop, ReachesABoxOpenedWhileTheMainDialogIsMade) {
  class FailingMainDialog : public MainDialog {
   public:
    INT_PTR boxAnswer = 0;
    BOOL OnInitDialog() override {
      boxAnswer = ShowBox(m_hWnd, MB_OKCANCEL | MB_ICONERROR);
      return MainDialog::OnInitDialog();
    }
  };
  ScriptedUser user;
  FailingMainDialog main;
  BOOL ended = FALSE;
  user.WhenIdle([&] { ended = EndModalLoops(GetCurrentThreadId(), main.m_hWnd); });
  user.WhenIdle([&] { main.PostMessage(WM_CLOSE); });
  EXPECT_EQ(main.DoModal(), IDOK);
  EXPECT_TRUE(ended);
  EXPECT_EQ(main.boxAnswer, IDCANCEL);
  EXPECT_FALSE(user.Stalled());
}
