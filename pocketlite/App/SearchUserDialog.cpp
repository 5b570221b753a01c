/*
 * Runs a modeless search whose answer comes back separately from the request. Search checks the
 * typed address and hands it to the main dialog, which reports through ShowResult. That shows the
 * profile and, if the user can be added, keeps the id, along with the record itself when it is
 * new. Add gives both back to the main dialog. The main dialog is held by reference and must
 * outlive this one.
 */
#include "pocketlite/App/SearchUserDialog.h"

#include <algorithm>

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ui/Ui.h"
#include "pocketlite/App/ClientApp.h"
#include "pocketlite/App/ContactListDialog.h"
#include "pocketlite/App/ProfileText.h"
#include "pocketlite/App/ResourceIds.h"

namespace PocketLite {

using namespace platform;

// The user part is judged first, so it is the one reported when both are wrong. In the domain
// "a.b" the first dot is at 1 and passes; ".b" (dot at 0), "ab" (no dot) and "a." (dot at the end)
// fail. The test for an empty domain must stay ahead of back(), which needs at least one
// character.
EmailFault CheckEmailParts(const std::string& user, const std::string& domain) {
  if (user.empty() || user.find('@') != std::string::npos) return EmailFault::UserPart;
  const size_t dot = domain.find('.');
  if (domain.empty() || domain.find('@') != std::string::npos || dot == std::string::npos || dot == 0 ||
      domain.back() == '.')
    return EmailFault::DomainPart;
  return EmailFault::None;
}

CSearchUserDialog::CSearchUserDialog(CContactListDialog& main) : m_Main(main) {
  m_nIDTemplate = IDD_SEARCH_USER;
  m_pParentWnd = &main;
}

CSearchUserDialog::~CSearchUserDialog() {
  if (m_hWnd != nullptr) DestroyWindow();
}

bool CSearchUserDialog::Open() {
  if (!Create(IDD_SEARCH_USER, &m_Main)) return false;
  ShowWindow(SW_SHOW);
  return true;
}

BOOL CSearchUserDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_SearchButton.SubclassDlgItem(IDC_SEARCH_BUTTON, this);
  m_SearchButton.SetIcon(m_Main.Icon(IDI_SEARCH));
  m_AddButton.SubclassDlgItem(IDC_SEARCH_ADD, this);
  m_AddButton.SetIcon(m_Main.Icon(IDI_ADD));
  ce::SHINITDLGINFO info;
  info.dwMask = ce::SHIDIM_FLAGS;
  info.hDlg = m_hWnd;
  info.dwFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIZEDLGFULLSCREEN;
  ce::SHInitDialog(&info);
  // The bottom is measured after the full-screen sizing and before the dialog is fitted above the
  // panel. Until it is set, LayOut returns at once, so an earlier WM_SIZE does not move the
  // result.
  RECT result;
  GetDlgItem(IDC_SEARCH_RESULT)->GetWindowRect(&result);
  ScreenToClient(&result);
  m_nResultBottom = result.bottom;
  // Raised for this dialog, the panel goes down with it. The dialog ends above it (also when it
  // was up already and no notice comes).
  ce::SHSipPreference(m_hWnd, ce::SIP_UP);
  ce::FitAboveInputPanel(m_hWnd);
  SetDlgItemText(m_hWnd, IDC_SEARCH_AT, "@");
  m_AddButton.EnableWindow(FALSE);
  return TRUE;
}

BOOL CSearchUserDialog::PreTranslateMessage(MSG* msg) {
  // Enter in the edits is not a press of the default button.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    char cls[16] = "";
    GetClassName(msg->hwnd, cls, sizeof(cls));
    // Returning TRUE swallows the key. Passed on, Enter could end in OnOK, which closes the
    // dialog.
    if (std::string(cls) == WC_EDIT) return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

LRESULT CSearchUserDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGCHANGE) {
    // The input panel rose or fell: the dialog ends above it, and WM_SIZE lays the result out.
    if (wParam != ce::SPI_SETSIPINFO) return 1;
    ce::FitAboveInputPanel(m_hWnd);
    return 0;
  }
  const LRESULT answer = CDialog::WindowProc(message, wParam, lParam);
  if (message == WM_SIZE) LayOut();
  return answer;
}

void CSearchUserDialog::LayOut() {
  CWnd* result = GetDlgItem(IDC_SEARCH_RESULT);
  // The size is worked out from the stored bottom, not the current one, so the result grows back
  // when the panel falls. With left 4, top 100 and a stored bottom of 280, a client height of 200
  // gives a bottom of min(280, 196) = 196 and a height of 96; a client height of 320 gives 280 and
  // 180. A negative height becomes 0.
  if (result == nullptr || m_nResultBottom == 0) return;
  RECT client, r;
  GetClientRect(&client);
  result->GetWindowRect(&r);
  ScreenToClient(&r);
  // Below it the same gap as the template leaves at its left.
  const LONG bottom = std::min(m_nResultBottom, client.bottom - r.left);
  result->MoveWindow(r.left, r.top, r.right - r.left, std::max<LONG>(0, bottom - r.top));
}

// Both ways of closing destroy the window, because the base versions end a modal dialog and this
// one is modeless. The object itself remains, so ShowResult checks for a window.
void CSearchUserDialog::OnOK() { DestroyWindow(); }
void CSearchUserDialog::OnCancel() { DestroyWindow(); }

BOOL CSearchUserDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SEARCH_BUTTON) {
    Search();
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SEARCH_ADD) {
    Add();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CSearchUserDialog::Search() {
  const std::string user = GetDlgItem(IDC_SEARCH_USER_PART)->GetWindowText();
  const std::string domain = GetDlgItem(IDC_SEARCH_DOMAIN_PART)->GetWindowText();
  const EmailFault fault = CheckEmailParts(user, domain);
  if (fault != EmailFault::None) {
    platform::MessageBox(m_hWnd, LoadStringText(ClientModule(), IDS_UNKNOWN_EMAIL).c_str(), AfxGetAppName(),
                         MB_OK | MB_ICONSTOP);
    GetDlgItem(fault == EmailFault::UserPart ? IDC_SEARCH_USER_PART : IDC_SEARCH_DOMAIN_PART)->SetFocus();
    return;
  }
  // If the main dialog does not take the search, the previous result stays as it is.
  if (!m_Main.SearchUser(user + "@" + domain)) return;
  SetDlgItemText(m_hWnd, IDC_SEARCH_RESULT, "Searching...");
  // The earlier find is kept until ShowResult forgets it; the disabled button stops it from being
  // added meanwhile.
  m_AddButton.EnableWindow(FALSE);
}

void CSearchUserDialog::ForgetFound() {
  m_pOwned.reset();
  m_nFoundId = 0;
}

void CSearchUserDialog::ShowResult(CContactRecord* record, bool isNew) {
  // Ownership of a new record is taken before the first return, so each early exit frees it.
  std::unique_ptr<CContactRecord> incoming(isNew ? record : nullptr);
  ForgetFound();
  if (m_hWnd == nullptr) return;
  if (record == nullptr) {
    SetDlgItemText(m_hWnd, IDC_SEARCH_RESULT, "User not found.");
    return;
  }
  SetDlgItemText(m_hWnd, IDC_SEARCH_RESULT, ProfileText(*record).c_str());
  // Someone already on the list is shown but cannot be added. A known contact marked NotInList
  // goes on to be kept by its id alone, with m_pOwned empty.
  if (!isNew && !record->NotInList() && m_Main.Contacts().count(record->UserId()) != 0) return;
  if (!isNew && m_Main.Contacts().count(record->UserId()) == 0) return;  // the own record
  m_nFoundId = record->UserId();
  m_pOwned = std::move(incoming);
  m_AddButton.EnableWindow(TRUE);
}

void CSearchUserDialog::Add() {
  if (m_nFoundId == 0) return;
  // A new record goes to the main dialog; an existing contact outside the list is held there
  // already (or made anew there when it was deleted since).
  if (!m_Main.AddFoundUser(m_nFoundId, m_pOwned)) return;
  // Reached only when the main dialog accepted the user. Otherwise the id and the enabled button
  // stay, and Add can be pressed again.
  ForgetFound();
  m_AddButton.EnableWindow(FALSE);
}

}  // namespace PocketLite
