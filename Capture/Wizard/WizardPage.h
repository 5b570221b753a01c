#pragma once
// The base of the setup wizard's pages: a modal dialog from the resource pack whose one dialog
// procedure finds its page object through a process-wide stack of (window, page) pairs, since
// pages open as nested modal dialogs. A page ends itself with End(code), which runs OnEnd and
// then has the dialog procedure end the modal loop with the code.
#include "platform/ui/Ui.h"

namespace Capture {

// Control ids common to the pages, and the codes that end them.
inline constexpr int kNextId = 1001;
inline constexpr int kBackId = 1002;
inline constexpr int kForwardId = 1003;  // use on the channel list, Finish on the action page
inline constexpr int kOkId = 1;
inline constexpr int kCancelId = 2;

// The private message that ends a page's modal loop with its first parameter as the code.
inline constexpr platform::UINT kEndPageMessage = platform::WM_USER + 257;
// How many nested pages the stack holds; a page beyond them finds no object.
inline constexpr int kMaxOpenPages = 30;

class CWizardPage {
 public:
  // Show's answer when the page cannot be shown (no resource pack, no template).
  static constexpr platform::INT_PTR kShowFailed = -1;

  CWizardPage(platform::HWND parent, int templateId) : m_hParent(parent), m_TemplateId(templateId) {}
  virtual ~CWizardPage() = default;
  CWizardPage(const CWizardPage&) = delete;
  CWizardPage& operator=(const CWizardPage&) = delete;

  // Runs the page as a modal dialog; the end code, or kShowFailed.
  virtual platform::INT_PTR Show();
  virtual void OnInitDialog() {}
  virtual void OnEnd() {}
  // WM_PAINT paints the background, control 2 ends the page; everything else is the dialog
  // manager's (0).
  virtual platform::INT_PTR OnMessage(platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);
  virtual void End(int code);
  virtual void PaintBackground();

  platform::HWND Window() const { return m_hWnd; }
  platform::HWND Parent() const { return m_hParent; }
  int TemplateId() const { return m_TemplateId; }

  static platform::INT_PTR DialogProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);

 protected:
  platform::HWND Item(int id) const { return platform::GetDlgItem(m_hWnd, id); }
  // A message box owned by the page.
  int Message(const char* text, const char* caption, platform::UINT flags) const;
  // "text" under "Reminder" with the information icon, then the focus to control focusId.
  void Remind(const char* text, int focusId) const;

  platform::HWND m_hParent;
  int m_TemplateId;
  platform::HWND m_hWnd = nullptr;
};

// Holds the top-level window of a wizard's parent disabled from its first page to its last. Each
// page is a modal dialog of its own, which gives its owner back as it ends: without the hold the
// owner would take clicks and come to the front with the keyboard between one page and the next.
// As the hold ends the owner is enabled and made the active window again, as after one modal
// dialog. Nothing for a null parent, or an owner already disabled (another modal window in front
// of it gives it back).
class CWizardOwnerHold {
 public:
  explicit CWizardOwnerHold(platform::HWND parent);
  ~CWizardOwnerHold();
  CWizardOwnerHold(const CWizardOwnerHold&) = delete;
  CWizardOwnerHold& operator=(const CWizardOwnerHold&) = delete;

 private:
  platform::HWND m_hOwner = nullptr;  // the window this hold disabled, null for none
};

// The number of pages whose windows are in the stack (for tests).
int OpenPageCount();

// Each step page opens where the last one stood as it ended; a wizard's run starts afresh, its
// first page where its template puts it.
void ForgetPagePlace();

}  // namespace Capture
