/*
 * Runs dialogs made from templates, either modal with a message loop of their own or modeless.
 * CreateFromTemplate binds the object to its window through a creation hook, and
 * FrameworkDialogProc then hands WM_INITDIALOG to OnInitDialog. For a modal dialog EndDialog only
 * records the result and sets ended_; DoModal sees that, leaves its loop and destroys the window.
 * The owner is enabled again before the dialog is hidden or destroyed.
 */
#include "platform/ui/framework/Dialog.h"

#include "platform/ui/Activation.h"
#include "platform/ui/Resources.h"

namespace platform {

INT_PTR FrameworkDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* object = reinterpret_cast<CDialog*>(lParam);
  if (object == nullptr) return TRUE;
  // Done before OnInitDialog, so that the loop already knows its dialog if the initialisation
  // opens a box.
  if (object->modalLoop_ != nullptr) object->modalLoop_->SetDialog(dialog);
  return object->OnInitDialog();
}

HWND CDialog::CreateFromTemplate(HWND parent) {
  // Holding the set keeps the template that found points to alive through the creation.
  std::shared_ptr<const ResourceSet> set = FindResources(m_hResource);
  if (!set) return nullptr;
  const auto found = set->dialogs.find(NameKey(static_cast<int>(m_nIDTemplate)));
  if (found == set->dialogs.end()) return nullptr;
  // The object takes the dialog from its first message on.
  const CreationHookSlot previous = SetWindowCreationHook(CreationHookSlot{BindOnCreation, this});
  HWND dialog = CreateDialogIndirectParam(m_hResource, &found->second, parent, FrameworkDialogProc,
                                          reinterpret_cast<LPARAM>(this));
  // Put back at once, so that windows created later are not bound to this object.
  SetWindowCreationHook(previous);
  return dialog;
}

INT_PTR CDialog::DoModal() {
  if (m_hWnd != nullptr) return kDialogNotMade;
  HWND owner = m_pParentWnd != nullptr ? OwnerInFront(m_pParentWnd->m_hWnd) : GetActiveWindow();
  modal_ = true;
  ended_ = false;
  result_ = IDCANCEL;
  // On the thread's list of loops before the dialog is made, so that EndModalLoops keeping this
  // dialog also reaches a box its initialisation opens.
  ModalLoopScope loop;
  modalLoop_ = &loop;
  HWND dialog = CreateFromTemplate(owner);
  // Points at a local of this call and is needed only while WM_INITDIALOG is handled.
  modalLoop_ = nullptr;
  if (dialog == nullptr) return kDialogNotMade;
  // OnInitDialog may already have called EndDialog; then the owner is not disabled, the dialog is
  // not shown and the loop is skipped. An owner that was disabled beforehand is not recorded, so
  // it stays disabled afterwards.
  const bool disable = !ended_ && owner != nullptr && platform::IsWindowEnabled(owner);
  if (disable) {
    platform::EnableWindow(owner, FALSE);
    m_hDisabledOwner = owner;
  }
  if (!ended_) platform::ShowWindow(dialog, SW_SHOW);
  MSG msg;
  while (!ended_ && platform::IsWindow(dialog)) {
    // Ended from outside (a program told to stop): dismissed without OnCancel.
    if (loop.Ended()) {
      result_ = IDCANCEL;
      break;
    }
    // Temporary window objects are dropped only when the queue is empty, just before GetMessage
    // waits.
    if (!platform::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) DeleteTempMap();
    if (!platform::GetMessage(&msg, nullptr, 0, 0)) {
      // WM_QUIT is posted again so that the loop outside this one also gets it.
      platform::PostQuitMessage(static_cast<int>(msg.wParam));
      result_ = ModalLoop::kQuitResult;
      break;
    }
    if (!WalkPreTranslateTree(dialog, &msg)) {
      platform::TranslateMessage(&msg);
      platform::DispatchMessage(&msg);
    }
  }
  // The owner comes back before the dialog goes, so that it is the one activated.
  EnableDisabledOwner();
  if (platform::IsWindow(dialog)) platform::DestroyWindow(dialog);
  modal_ = false;
  return result_;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
  if (m_hWnd != nullptr) return FALSE;
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  modal_ = false;
  return CreateFromTemplate(parent != nullptr ? parent->m_hWnd : nullptr) != nullptr ? TRUE : FALSE;
}

// For a modal dialog the window still exists on return, since DoModal destroys it. The result is
// stored before ended_ is set, and a later call made before the loop leaves replaces it.
void CDialog::EndDialog(int result) {
  result_ = result;
  if (!modal_) {
    platform::EndDialog(m_hWnd, result);
    return;
  }
  ended_ = true;
  // Hiding the active dialog activates its owner, which must be enabled by then.
  EnableDisabledOwner();
  platform::ShowWindow(m_hWnd, SW_HIDE);
  platform::PostMessage(nullptr, WM_NULL, 0, 0);  // wakes the modal loop
}

// Both EndDialog and DoModal call this; clearing the handle makes the second call do nothing.
void CDialog::EnableDisabledOwner() {
  if (m_hDisabledOwner != nullptr && platform::IsWindow(m_hDisabledOwner)) platform::EnableWindow(m_hDisabledOwner, TRUE);
  m_hDisabledOwner = nullptr;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Only keyboard messages go to IsDialogMessage; mouse and other messages are dispatched as
  // usual.
  if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  return platform::IsDialogMessage(m_hWnd, msg);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The base class goes first, so a command it handles never reaches OnOK or OnCancel.
  if (CWnd::OnCommand(wParam, lParam)) return TRUE;
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  if (LOWORD(wParam) == IDOK) {
    OnOK();
    return TRUE;
  }
  if (LOWORD(wParam) == IDCANCEL) {
    OnCancel();
    return TRUE;
  }
  return FALSE;
}

// With lParam 0, WM_NEXTDLGCTL moves relative to the focus: wParam 0 means the next control and 1
// the previous. GotoDlgCtrl passes TRUE, which makes wParam a window handle.
void CDialog::NextDlgCtrl() const { SendMessage(WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { SendMessage(WM_NEXTDLGCTL, 1, 0); }
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control != nullptr) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}
void CDialog::SetDefID(UINT id) { SendMessage(DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID, 0, 0)); }

}  // namespace platform
