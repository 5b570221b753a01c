/*
 * Moves values between the shared settings and the edit fields and buttons of the settings pages,
 * and tells the parent window what happened. A page fills its members from TheSettings() when
 * constructed. An Apply click goes through OnCommand to the page's Store, which pulls the controls
 * in with UpdateData(TRUE), writes the settings and, on success, lets OnApply post to the parent.
 * Cancel goes the other way: Reload overwrites unsaved edits with the stored values. The local
 * page can also test whether the relay is reachable, and for that it may change the stored port
 * for a while and restart the relay.
 */
#include "zprlite/App/SettingsPages.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/base/Log.h"
#include "platform/ui/Ui.h"
#include "platform/ui/framework/DataExchange.h"
#include "relay/Web/AvailabilityProbe.h"
#include "zprlite/App/App.h"
#include "zprlite/App/AppMessages.h"
#include "zprlite/App/LoginDlg.h"

namespace ZPRLite {

using namespace platform;

namespace {

constexpr int kIconId = 128;
// Control ids, which have to match the dialog templates: Apply is shared by the pages, then one
// line each for the local, public, capture and security page.
constexpr int kApplyId = 1007;
constexpr int kLocalPortId = 1011, kPublicButtonId = 1008, kCheckId = 2014, kIpListId = 2013;
constexpr int kHostId = 1016, kPublicPortId = 1017, kLocalButtonId = 1015, kDefaultId = 1018;
constexpr int kBandwidthListId = 2003, kFpsId = 2004, kColorId = 2005, kAudioId = 1023;
constexpr int kViewerPasswordId = 1019, kAdminPasswordId = 1020, kUseViewerPasswordId = 1022;

// The four octets of an address in network order, as they are written.
void Octets(uint32_t address, uint8_t out[4]) { std::memcpy(out, &address, 4); }

// A negative result means the addresses could not be read. An address source set in the
// application's options takes the place of the machine's own table.
int ReadAddresses(std::vector<uint32_t>* addresses) {
  const CApp* app = GetApp();
  if (app != nullptr && app->Options().addressTable) return app->Options().addressTable(addresses);
  return ReadMachineAddresses(addresses);
}

// Without an application object the relay's default limit applies.
uint32_t AvailabilityLimit() {
  const CApp* app = GetApp();
  return app != nullptr ? app->Options().availabilityLimitMs : ZPRRelay::kAvailabilityLimitMs;
}

void RestartRelay() {
  if (CApp* app = GetApp()) app->RestartServer();
}

}  // namespace

// Both start as 0, which is WM_NULL, a message that windows ignore; the real numbers have to be
// assigned before the parent can recognise a post from a page.
UINT CCommonDlg::s_uiApply = 0;
UINT CCommonDlg::s_uiMove = 0;

CCommonDlg::CCommonDlg(UINT templateId, CWnd* parent) : CSkinDlg(templateId, 0, parent) {
  m_hIcon = LoadIcon(nullptr, MAKEINTRESOURCE(kIconId));
}

void CCommonDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, kApplyId, m_btnApply);
  DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CCommonDlg::OnInitDialog() {
  CSkinDlg::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  return TRUE;
}

// The message is posted, not sent, so the parent handles it after this command has returned. The
// template id in wParam tells it which page was applied.
void CCommonDlg::OnApply() {
  if (CWnd* parent = GetParent()) parent->PostMessage(s_uiApply, static_cast<WPARAM>(TemplateId()), 0);
}

// Reload comes before the base class closes the page, so abandoned edits are gone when the page is
// next shown.
void CCommonDlg::OnCancel() {
  Reload();
  CSkinDlg::OnCancel();
}

BOOL CCommonDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    const int id = LOWORD(wParam);
    if (id == kApplyId) {
      // When validation fails nothing is posted, so the parent does not act on rejected values;
      // the click still counts as handled.
      if (Store()) OnApply();
      return TRUE;
    }
    // What the page does not claim, Cancel for instance, falls through to the base class.
    if (OnPageCommand(id)) return TRUE;
  }
  return CSkinDlg::OnCommand(wParam, lParam);
}

LRESULT CCommonDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base class handles the message first, so the parent is told of a move only after the page
  // has processed it.
  const LRESULT result = CSkinDlg::WindowProc(message, wParam, lParam);
  if (message == WM_MOVE)
    if (CWnd* parent = GetParent()) parent->PostMessage(s_uiMove, static_cast<WPARAM>(TemplateId()), 0);
  return result;
}

// --- Local relay page ---

CBroadcastLocalDlg::CBroadcastLocalDlg(CWnd* parent) : CCommonDlg(kLocalPageId, parent) {
  m_nPort = TheSettings().GetLocalServerPort();
}

void CBroadcastLocalDlg::DoDataExchange(CDataExchange* dx) {
  CCommonDlg::DoDataExchange(dx);
  DDX_Control(dx, kPublicButtonId, m_btnPublic);
  DDX_Control(dx, kCheckId, m_btnCheck);
  DDX_Control(dx, kIpListId, m_btnIpList);
  DDX_Text(dx, kLocalPortId, m_nPort);
  DDV_MinMaxInt(dx, m_nPort, kMinPort, kMaxPort);
}

void CBroadcastLocalDlg::Reload() {
  m_nPort = TheSettings().GetLocalServerPort();
  // Before the window is created there are no controls to fill; the member alone is refreshed.
  if (m_hWnd != nullptr) UpdateData(FALSE);
}

bool CBroadcastLocalDlg::Store() {
  const int before = m_nPort;
  // A port outside kMinPort to kMaxPort ends here, before the setter, so the settings keep their
  // former value.
  if (!UpdateData(TRUE)) return false;
  m_bChanged = m_nPort != before ? 1 : 0;
  TheSettings().SetLocalServerPort(m_nPort);
  return true;
}

bool CBroadcastLocalDlg::OnPageCommand(int id) {
  if (id == kPublicButtonId) {
    // The parent is asked to switch pages only when the port is valid. Nothing is stored by
    // switching.
    if (UpdateData(TRUE))
      if (CWnd* parent = GetParent()) parent->PostMessage(s_uiBroadcastPublicSettings);
    return true;
  }
  if (id == kIpListId) {
    OnIpList();
    return true;
  }
  if (id == kCheckId) {
    OnCheckAvailability();
    return true;
  }
  return false;
}

void CBroadcastLocalDlg::OnIpList() {
  std::vector<uint32_t> addresses;
  if (ReadAddresses(&addresses) < 0) {
    AfxMessageBox(kNoAddressListText, MB_OK | MB_ICONERROR);
    return;
  }
  std::string text = kAddressListHead;
  for (uint32_t address : addresses) {
    uint8_t o[4];
    Octets(address, o);
    // Loopback addresses are left out, since another machine cannot use them to reach this one.
    if (o[0] == 127) continue;
    text += std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." +
            std::to_string(o[3]) + ";\n";
  }
  AfxMessageBox(text.c_str(), MB_OK);
}

void CBroadcastLocalDlg::OnCheckAvailability() {
  // The text is read straight from the control, so a check leaves m_nPort alone. strtoul stops at
  // the first character that is no digit, hence the test on end: "80a" leaves it at "a" and is
  // refused, as are 19 and 65536 by the range.
  const std::string entered = GetDlgItem(kLocalPortId)->GetWindowText();
  char* end = nullptr;
  const unsigned long port = std::strtoul(entered.c_str(), &end, 10);
  if (entered.empty() || end == nullptr || *end != '\0' || port < static_cast<unsigned long>(kMinPort) ||
      port > static_cast<unsigned long>(kMaxPort)) {
    AfxMessageBox(kInvalidPortText, MB_OK);
    return;
  }
  // The relay has to run on the entered port to be tested there. A port not yet applied is
  // therefore put into the settings for the length of the test, and the relay is restarted.
  const int saved = TheSettings().GetLocalServerPort();
  const bool differs = static_cast<int>(port) != saved;
  if (differs) {
    TheSettings().SetLocalServerPort(static_cast<int>(port));
    RestartRelay();
  }
  // The tester is the default public server, not the one chosen on the public page, at one port
  // above its default.
  std::string tester = TheSettings().GetPublicServerHostDefault() + ":" +
                       std::to_string(TheSettings().GetPublicServerPortDefault() + 1);
  std::vector<uint32_t> addresses;
  const bool haveTable = ReadAddresses(&addresses) >= 0;
  // No return here: the saved port still has to be put back below.
  if (!haveTable) AfxMessageBox(kNoAddressListText, MB_OK | MB_ICONERROR);
  BeginWaitCursor();
  std::string text = kAvailableHead;
  int reachable = 0;
  for (uint32_t address : addresses) {
    if (!haveTable) break;
    uint8_t o[4];
    Octets(address, o);
    if (o[0] == 127) continue;
    const std::string host = std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) +
                             "." + std::to_string(o[3]);
    // The test goes to the port above the entered one, while the list shows the entered one: for
    // 8000 it tries 8001 and reports 8000. Addresses are tried one after another, each with its
    // own time limit, and a result of 0 means reachable.
    const std::string target = host + ":" + std::to_string(port + 1);
    if (ZPRRelay::AvailabilityTest::DoTest(target.c_str(), tester.c_str(), AvailabilityLimit()) != 0)
      continue;
    ++reachable;
    text += host + ":" + std::to_string(port) + ";\n";
  }
  // Undoes the temporary port. This must stay ahead of the return below, or a failed address read
  // would leave the untested port stored and the relay running with it.
  if (differs) {
    TheSettings().SetLocalServerPort(saved);
    RestartRelay();
  }
  EndWaitCursor();
  if (!haveTable) return;
  if (reachable > 0)
    MessageBox(m_hWnd, text.c_str(), kAvailableCaption, MB_OK);
  else
    AfxMessageBox(kNotAvailableText, MB_OK);
}

// --- Public relay page ---

CBroadcastPublicDlg::CBroadcastPublicDlg(CWnd* parent) : CCommonDlg(kPublicPageId, parent) {
  m_strHost = TheSettings().GetPublicServerHost();
  m_nPort = TheSettings().GetPublicServerPort();
}

void CBroadcastPublicDlg::DoDataExchange(CDataExchange* dx) {
  CCommonDlg::DoDataExchange(dx);
  DDX_Control(dx, kLocalButtonId, m_btnLocal);
  DDX_Control(dx, kDefaultId, m_btnDefault);
  DDX_Text(dx, kHostId, m_strHost);
  DDX_Text(dx, kPublicPortId, m_nPort);
  DDV_MinMaxInt(dx, m_nPort, kMinPort, kMaxPort);
  // Runs only when saving and only if no earlier field failed, so the user gets one message box
  // for one attempt. PrepareEditCtrl names the field at fault before Fail marks the exchange as
  // failed.
  if (dx->m_bSaveAndValidate && !dx->Failed() && !IsListValue(m_strHost)) {
    dx->PrepareEditCtrl(kHostId);
    AfxMessageBox(kBadCharacterText, MB_OK | MB_ICONEXCLAMATION);
    dx->Fail();
  }
}

void CBroadcastPublicDlg::Reload() {
  m_strHost = TheSettings().GetPublicServerHost();
  m_nPort = TheSettings().GetPublicServerPort();
  if (m_hWnd != nullptr) UpdateData(FALSE);
}

// Changes only the members and the controls; the defaults reach the settings with Apply, and
// Cancel drops them.
void CBroadcastPublicDlg::OnDefault() {
  m_nPort = TheSettings().GetPublicServerPortDefault();
  m_strHost = TheSettings().GetPublicServerHostDefault();
  if (m_hWnd != nullptr) UpdateData(FALSE);
}

bool CBroadcastPublicDlg::Store() {
  // The stored values are taken before the setters run, because m_bChanged compares the new values
  // with them.
  const int port = TheSettings().GetPublicServerPort();
  const std::string host = TheSettings().GetPublicServerHost();
  if (!UpdateData(TRUE)) return false;
  m_bChanged = (m_nPort != port || m_strHost != host) ? 1 : 0;
  TheSettings().SetPublicServerPort(m_nPort);
  TheSettings().SetPublicServerHost(m_strHost);
  return true;
}

bool CBroadcastPublicDlg::OnPageCommand(int id) {
  if (id == kLocalButtonId) {
    if (UpdateData(TRUE))
      if (CWnd* parent = GetParent()) parent->PostMessage(s_uiBroadcastLocalSettings);
    return true;
  }
  if (id == kDefaultId) {
    OnDefault();
    return true;
  }
  return false;
}

// --- Capture page ---

CCaptureSettingsDlg::CCaptureSettingsDlg(CWnd* parent) : CCommonDlg(kCapturePageId, parent) { Load(); }

void CCaptureSettingsDlg::Load() {
  m_bColor = TheSettings().GetUseColor();
  m_bAudio = TheSettings().GetUseAudio();
  m_strFps = TheSettings().GetFPS();
  m_nBandwidth = TheSettings().GetBandwidth();
}

void CCaptureSettingsDlg::DoDataExchange(CDataExchange* dx) {
  CCommonDlg::DoDataExchange(dx);
  DDX_Control(dx, kBandwidthListId, m_lstBandwidth);
  DDX_Control(dx, kColorId, m_btnColor);
  DDX_Control(dx, kAudioId, m_btnAudio);
  DDX_Text(dx, kFpsId, m_strFps);
}

BOOL CCaptureSettingsDlg::OnInitDialog() {
  CCommonDlg::OnInitDialog();
  m_btnColor.SetToggle(1, 0);
  m_btnAudio.SetToggle(1, 0);
  // The data exchange carries only the frame rate text, so the list and the two toggle buttons are
  // filled by Reload, once the base class has attached the controls.
  Reload();
  return TRUE;
}

void CCaptureSettingsDlg::FillList() {
  m_lstBandwidth.ResetContent();
  int selected = -1;
  for (size_t i = 0; i < std::size(kBandwidths); ++i) {
    m_lstBandwidth.AddString(kBandwidths[i].label);
    if (kBandwidths[i].value == m_nBandwidth) selected = static_cast<int>(i);
  }
  // A stored bandwidth missing from the table selects the first row. With 33600 stored, the page
  // shows 9600; the settings keep 33600 until Apply, where Store sees 9600 differ from 33600 and
  // sets m_bChanged.
  if (selected < 0) {
    m_nBandwidth = kBandwidths[0].value;
    selected = 0;
  }
  m_lstBandwidth.SetCurSel(selected);
}

void CCaptureSettingsDlg::Reload() {
  Load();
  if (m_hWnd == nullptr) return;
  FillList();
  m_btnColor.SetDown(m_bColor != 0 ? 1 : 0);
  m_btnAudio.SetDown(m_bAudio != 0 ? 1 : 0);
  UpdateData(FALSE);
}

bool CCaptureSettingsDlg::Store() {
  if (!UpdateData(TRUE)) return false;
  // Rows were added in table order, so the row number is the index into kBandwidths. No selection,
  // a negative row, gives the first entry.
  const int row = m_lstBandwidth.GetCurSel();
  const int bandwidth = row >= 0 && row < static_cast<int>(std::size(kBandwidths)) ? kBandwidths[row].value
                                                                                   : kBandwidths[0].value;
  const int color = m_btnColor.IsDown();
  const int audio = m_btnAudio.IsDown();
  CSettings& settings = TheSettings();
  // Has to come before the setters: afterwards the settings would equal the new values and no
  // change would be seen.
  m_bChanged = (m_strFps != settings.GetFPS() || audio != settings.GetUseAudio() ||
                color != settings.GetUseColor() || bandwidth != settings.GetBandwidth())
                   ? 1
                   : 0;
  m_bColor = color;
  m_bAudio = audio;
  m_nBandwidth = bandwidth;
  settings.SetFPS(m_strFps);
  settings.SetUseAudio(audio);
  settings.SetUseColor(color);
  settings.SetBandwidth(bandwidth);
  return true;
}

bool CCaptureSettingsDlg::OnPageCommand(int id) {
  if (id == kColorId || id == kAudioId) {
    CSkinButton& button = id == kColorId ? m_btnColor : m_btnAudio;
    // The click handler flips the button itself. Until Store reads IsDown, the button alone holds
    // the new choice, which is why Cancel has to set it back through Reload.
    button.SetDown(button.IsDown() != 0 ? 0 : 1);
    return true;
  }
  return false;
}

// --- Security page ---

CSecuritySettingsDlg::CSecuritySettingsDlg(CWnd* parent) : CCommonDlg(kSecurityPageId, parent) { Load(); }

void CSecuritySettingsDlg::Load() {
  m_strViewerPassword = TheSettings().GetViewerPassword();
  m_strAdminPassword = TheSettings().GetAdminPassword();
  m_bUseViewerPassword = TheSettings().GetUseViewerPassword();
}

void CSecuritySettingsDlg::DoDataExchange(CDataExchange* dx) {
  CCommonDlg::DoDataExchange(dx);
  DDX_Control(dx, kUseViewerPasswordId, m_btnUseViewerPassword);
  DDX_Text(dx, kViewerPasswordId, m_strViewerPassword);
  DDX_Text(dx, kAdminPasswordId, m_strAdminPassword);
  if (dx->m_bSaveAndValidate && !dx->Failed()) {
    // Checks the viewer password first and stops at the first refused value, so a single box
    // appears and the field at fault is the one prepared.
    for (int id : {kViewerPasswordId, kAdminPasswordId}) {
      if (IsListValue(id == kViewerPasswordId ? m_strViewerPassword : m_strAdminPassword)) continue;
      dx->PrepareEditCtrl(id);
      AfxMessageBox(kBadCharacterText, MB_OK | MB_ICONEXCLAMATION);
      dx->Fail();
      return;
    }
  }
}

BOOL CSecuritySettingsDlg::OnInitDialog() {
  CCommonDlg::OnInitDialog();
  m_btnUseViewerPassword.SetToggle(1, 0);
  // The passwords reach their fields through the data exchange, but the toggle is not part of it
  // and is set by hand from the value loaded in the constructor.
  m_btnUseViewerPassword.SetDown(m_bUseViewerPassword != 0 ? 1 : 0);
  return TRUE;
}

void CSecuritySettingsDlg::Reload() {
  Load();
  if (m_hWnd == nullptr) return;
  m_btnUseViewerPassword.SetDown(m_bUseViewerPassword != 0 ? 1 : 0);
  UpdateData(FALSE);
}

bool CSecuritySettingsDlg::Store() {
  if (!UpdateData(TRUE)) return false;
  const int use = m_btnUseViewerPassword.IsDown();
  CSettings& settings = TheSettings();
  // Compared before the setters overwrite the old values, as on the capture page.
  m_bChanged = (m_strViewerPassword != settings.GetViewerPassword() ||
                m_strAdminPassword != settings.GetAdminPassword() || use != settings.GetUseViewerPassword())
                   ? 1
                   : 0;
  m_bUseViewerPassword = use;
  settings.SetViewerPassword(m_strViewerPassword);
  settings.SetAdminPassword(m_strAdminPassword);
  settings.SetUseViewerPassword(use);
  return true;
}

bool CSecuritySettingsDlg::OnPageCommand(int id) {
  if (id != kUseViewerPasswordId) return false;
  m_btnUseViewerPassword.SetDown(m_btnUseViewerPassword.IsDown() != 0 ? 0 : 1);
  return true;
}

// The base OnCancel, which would end the dialog, is deliberately not called.
void CAboutDlg::OnCancel() { ZPRKernel::LogBridge::ShowConfig(m_hWnd); }

}  // namespace ZPRLite
