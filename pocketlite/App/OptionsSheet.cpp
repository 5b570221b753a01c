/*
 * Loads two settings pages from the client's profile as they are constructed and writes them back
 * when the sheet is applied. In between, DoDataExchange moves values between the members and the
 * controls, and OnCommand marks a page as modified when a watched control changes. Each OnApply
 * tests and stores the members, not the controls, so the exchange must have run before it. The
 * sheet owns both pages and keeps itself above the input panel.
 */
#include "pocketlite/App/OptionsSheet.h"

#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ui/Ui.h"
#include "pocketlite/App/ContactListDialog.h"
#include "pocketlite/App/ResourceIds.h"
#include "pocketlite/Link/ClientProfile.h"

namespace PocketLite {

using namespace platform;

std::string DefaultVideoMailAddress() { return std::string("http://") + kDefaultServerAddress + "/tarvoce"; }

// Each read passes a fallback for a setting the profile lacks, so the members hold usable values
// before the page has a window.
CServerOptionsPage::CServerOptionsPage() : CPropertyPage(IDD_SERVER_PAGE) {
  const AppProfile profile = ClientProfile();
  m_nPort = profile.GetInt(kSettingsSection, kPortSetting, kDefaultServerPort);
  m_ServerAddress = profile.GetString(kSettingsSection, kServerSetting, kDefaultServerAddress);
  m_nAutoConnect = profile.GetInt(kSettingsSection, kAutoConnectSetting, 1);
  m_VideoMail = profile.GetString(kSettingsSection, kVideoMailSetting, DefaultVideoMailAddress());
}

// Filling the edits can raise EN_CHANGE, which OnCommand answers with SetModified(TRUE). The mark
// is therefore cleared after the base call, or an untouched page could count as changed.
BOOL CServerOptionsPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SetModified(FALSE);
  return TRUE;
}

void CServerOptionsPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_SERVER_ADDRESS, m_ServerAddress);
  DDX_Text(dx, IDC_SERVER_PORT, m_nPort);
  // A range check has to follow the exchange of its own control directly, because a failure puts
  // the focus back on the control exchanged last. Ports 1 and 65535 pass; 0 and 65536 are refused.
  DDV_MinMaxInt(dx, m_nPort, 1, 65535);
  DDX_Check(dx, IDC_SERVER_AUTOCONNECT, m_nAutoConnect);
  DDX_Text(dx, IDC_SERVER_VMAIL, m_VideoMail);
}

BOOL CServerOptionsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  // The defaults go into the members and the controls together, so a later exchange does not bring
  // the old texts back. The auto-connect choice is left alone, and the profile is unchanged until
  // OnApply.
  if (id == IDC_SERVER_DEFAULT && code == BN_CLICKED) {
    m_nPort = kDefaultServerPort;
    m_ServerAddress = kDefaultServerAddress;
    m_VideoMail = DefaultVideoMailAddress();
    SetDlgItemInt(m_hWnd, IDC_SERVER_PORT, static_cast<UINT>(m_nPort), FALSE);
    SetDlgItemText(m_hWnd, IDC_SERVER_ADDRESS, m_ServerAddress.c_str());
    SetDlgItemText(m_hWnd, IDC_SERVER_VMAIL, m_VideoMail.c_str());
    return TRUE;
  }
  // The notification code is tested along with the id, since an edit reports EN_CHANGE while a
  // check box reports BN_CLICKED. The message still goes on to the base class.
  if (((id == IDC_SERVER_ADDRESS || id == IDC_SERVER_PORT) && code == EN_CHANGE) ||
      (id == IDC_SERVER_AUTOCONNECT && code == BN_CLICKED))
    SetModified(TRUE);
  return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL CServerOptionsPage::OnApply() {
  // The test comes before the first write, so a refused page leaves the stored settings as they
  // were.
  if (m_ServerAddress.empty()) {
    platform::MessageBox(m_hWnd, "Server address must be non-empty.", AfxGetAppName(), MB_OK | MB_ICONSTOP);
    GetDlgItem(IDC_SERVER_ADDRESS)->SetFocus();
    return FALSE;
  }
  const AppProfile profile = ClientProfile();
  profile.WriteInt(kSettingsSection, kPortSetting, m_nPort);
  profile.WriteInt(kSettingsSection, kAutoConnectSetting, m_nAutoConnect);
  profile.WriteString(kSettingsSection, kServerSetting, m_ServerAddress);
  profile.WriteString(kSettingsSection, kVideoMailSetting, m_VideoMail);
  return CPropertyPage::OnApply();
}

CUserOptionsPage::CUserOptionsPage() : CPropertyPage(IDD_USER_PAGE) {
  const AppProfile profile = ClientProfile();
  m_Email = profile.GetString(kSettingsSection, kEmailSetting, "");
  m_nShowAlways = profile.GetInt(kSettingsSection, kShowAlwaysSetting, 0);
  // With the option on, the page starts with a blank password, and OnApply then insists on one
  // being typed.
  m_Password = m_nShowAlways == 0 ? profile.GetString(kSettingsSection, kPasswordSetting, "") : std::string();
  m_nState = static_cast<uint32_t>(profile.GetInt(kSettingsSection, kStateSetting, kStatusAvailable));
}

// The status is stored here rather than in OnApply, so it is written whether the sheet was applied
// or cancelled. Whatever m_nState holds at destruction replaces the stored value.
CUserOptionsPage::~CUserOptionsPage() {
  ClientProfile().WriteInt(kSettingsSection, kStateSetting, static_cast<int>(m_nState));
}

void CUserOptionsPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_USER_EMAIL, m_Email);
  DDX_Text(dx, IDC_USER_PASSWORD, m_Password);
  DDX_Check(dx, IDC_USER_SHOWALWAYS, m_nShowAlways);
}

BOOL CUserOptionsPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (((id == IDC_USER_EMAIL || id == IDC_USER_PASSWORD) && code == EN_CHANGE) ||
      (id == IDC_USER_SHOWALWAYS && code == BN_CLICKED))
    SetModified(TRUE);
  return CPropertyPage::OnCommand(wParam, lParam);
}

BOOL CUserOptionsPage::OnApply() {
  // The fields are tested in turn and the first empty one gets the focus. Both tests precede the
  // writes, so nothing is stored by halves.
  if (m_Email.empty()) {
    platform::MessageBox(m_hWnd, "E-mail must be non-empty.", AfxGetAppName(), MB_OK | MB_ICONSTOP);
    GetDlgItem(IDC_USER_EMAIL)->SetFocus();
    return FALSE;
  }
  // A password is required even when it will not be stored; it then stays in m_Password for this
  // run.
  if (m_Password.empty()) {
    platform::MessageBox(m_hWnd, "Password must be non-empty.", AfxGetAppName(), MB_OK | MB_ICONSTOP);
    GetDlgItem(IDC_USER_PASSWORD)->SetFocus();
    return FALSE;
  }
  const AppProfile profile = ClientProfile();
  profile.WriteInt(kSettingsSection, kShowAlwaysSetting, m_nShowAlways);
  profile.WriteString(kSettingsSection, kEmailSetting, m_Email);
  // The password is kept only when the connection dialog is not shown every time.
  profile.WriteString(kSettingsSection, kPasswordSetting, m_nShowAlways ? "" : m_Password);
  return CPropertyPage::OnApply();
}

// The order of the AddPage calls sets the order of the tabs, whatever the order of the members.
// The sheet gets pointers to its own members, which live as long as it does.
COptionsSheet::COptionsSheet(CWnd* parent) : CPropertySheet("TarvoCam Lite Settings", parent) {
  AddPage(&m_UserPage);
  AddPage(&m_ServerPage);
}

BOOL COptionsSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  ce::SHINITDLGINFO info;
  // The mask tells SHInitDialog that dwFlags is filled in. This call makes the sheet full screen,
  // so fitting it above the panel has to come afterwards.
  info.dwMask = ce::SHIDIM_FLAGS;
  info.hDlg = m_hWnd;
  info.dwFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIZEDLGFULLSCREEN;
  ce::SHInitDialog(&info);
  // Full screen, the tabs and OK/Cancel along the bottom would lie under a raised input panel:
  // the sheet ends above it (also when it was up already and no notice comes).
  ce::FitAboveInputPanel(m_hWnd);
  return TRUE;
}

LRESULT COptionsSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The input panel rose or fell: the sheet ends above it or takes its height back, and its
  // WM_SIZE lays the tabs, buttons and page out again.
  if (message == WM_SETTINGCHANGE && wParam == ce::SPI_SETSIPINFO) {
    ce::FitAboveInputPanel(m_hWnd);
    return 0;
  }
  return CPropertySheet::WindowProc(message, wParam, lParam);
}

}  // namespace PocketLite
