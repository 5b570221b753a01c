#pragma once
// The class framework's dialog: a window object over a dialog from a template, modal (DoModal)
// or modeless (Create).
//
// Rules reproduced:
// - OnInitDialog loads the members into the controls (UpdateData(FALSE)) and answers TRUE, so
//   the first tab stop gets the focus.
// - The OK button and Enter call OnOK, which saves and validates (UpdateData(TRUE)) and ends the
//   dialog with IDOK only when that succeeded; Cancel, Escape and the close box call OnCancel,
//   which ends it with IDCANCEL. A dialog that overrides them with empty bodies stays open.
// - DoModal disables the owner (the dialog in front of the parent's top-level window, or that
//   window, else the active window) while it runs, gives it its input back before the dialog
//   hides, so that the owner is active again afterwards, and offers each message to the
//   pre-translate walk, where the dialog takes its keys through IsDialogMessage. EndDialog on a
//   modeless dialog hides it.
#include "platform/ui/framework/Wnd.h"

namespace platform {

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

  // The dialog's result (EndDialog's value), kDialogNotMade when it could not be made (also
  // while this object already has a window), ModalLoop::kQuitResult when WM_QUIT ended it, or
  // IDCANCEL without a call of OnCancel when EndModalLoops ended it.
  virtual INT_PTR DoModal();
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;
  HINSTANCE m_hResource = nullptr;  // the module of the template (null: the program)

 private:
  friend INT_PTR FrameworkDialogProc(HWND, UINT, WPARAM, LPARAM);
  HWND CreateFromTemplate(HWND parent);
  // Gives the owner that DoModal disabled its input back (once).
  void EnableDisabledOwner();
  bool modal_ = false;
  bool ended_ = false;
  INT_PTR result_ = 0;
  ModalLoopScope* modalLoop_ = nullptr;  // while DoModal runs
  HWND m_hDisabledOwner = nullptr;         // the owner DoModal disabled, until it is enabled again
};

// The dialog procedure of framework dialogs: WM_INITDIALOG goes to OnInitDialog.
INT_PTR FrameworkDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
