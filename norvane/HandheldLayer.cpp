/*
 * Runs the shared viewer on a handheld screen by filling a profile of settings and callbacks for
 * the viewer code to use. RunNorvane sets the order: screen, profile, connection request, viewer,
 * release. The connection handle, its flag and the menu bar handle are file globals, through which
 * the captureless callbacks share state with the other functions. A refused connection does not
 * stop the run; it only leads to a message box from a later callback.
 */
#include "norvane/HandheldLayer.h"

#include "deskviewer/App/MainWindow.h"
#include "deskviewer/App/Viewer.h"
#include "platform/ce/ConnectionManager.h"
#include "platform/ce/HandheldScreen.h"
#include "platform/ce/InputPanel.h"
#include "platform/ce/SoftKeyBar.h"
#include "platform/ui/Ui.h"
#include "shared/DebugPrint.h"

namespace Norvane {

using namespace platform;

namespace {

// Full-screen dialog flags: the Connect dialog sized to the screen with the panel down, the
// About dialog also with the Done button.
constexpr DWORD kConnectDialogFlags = ce::SHIDIF_SIZEDLGFULLSCREEN | ce::SHIDIF_SIPDOWN;
constexpr DWORD kAboutDialogFlags = ce::SHIDIF_DONEBUTTON | ce::SHIDIF_SIZEDLGFULLSCREEN | ce::SHIDIF_SIPDOWN;

HANDLE g_hConnection = nullptr;
HWND g_hMenuBar = nullptr;
bool g_bConnected = false;

void InitDialog(HWND dialog, DWORD flags) {
  ce::SHINITDLGINFO info;
  info.dwMask = ce::SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = flags;
  ce::SHInitDialog(&info);
}

// The main window fills the part of the work area that the input panel leaves visible.
void FitToWorkArea(HWND window) {
  RECT area = ce::WorkArea();
  ce::SIPINFO sip;
  // The panel can only shorten the area: with a work area from 26 to 294 and the screen visible
  // down to 214, the window becomes 188 high. A lowered panel or a failed query leaves the whole
  // work area.
  if (ce::SipGetInfo(&sip) && (sip.fdwFlags & ce::SIPF_ON) && sip.rcVisibleDesktop.bottom < area.bottom)
    area.bottom = sip.rcVisibleDesktop.bottom;
  MoveWindow(window, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

}  // namespace

bool EstablishConnection(uint32_t timeoutMs) {
  ce::CONNMGR_DESTINATION_INFO destination{};
  // The listing only feeds the trace and ends at the first index that does not give S_OK; the
  // request below names its destination by GUID.
  for (int index = 0; ce::ConnMgrEnumDestinations(index, &destination) == S_OK; ++index)
    Shared::DebugPrint("%s\n", destination.szDescription);
  ce::CONNMGR_CONNECTIONINFO request;
  request.dwParams = ce::CONNMGR_PARAM_GUIDDESTNET;
  request.dwPriority = ce::CONNMGR_PRIORITY_HIPRIBKGND;
  request.guidDestNet = ce::IID_DestNetInternet;
  DWORD status = 0;
  if (ce::ConnMgrEstablishConnectionSync(&request, &g_hConnection, timeoutMs, &status) != S_OK) {
    // A null handle keeps ReleaseConnection from giving back what was not granted.
    g_hConnection = nullptr;
    g_bConnected = false;
    return false;
  }
  g_bConnected = true;
  return true;
}

void ReleaseConnection() {
  if (g_hConnection != nullptr) ce::ConnMgrReleaseConnection(g_hConnection, 0);
  g_hConnection = nullptr;
  g_bConnected = false;
}

bool ConnectionEstablished() { return g_bConnected; }

void HideInputPanel() {
  ce::SIPINFO info;
  if (!ce::SHSipInfo(ce::SPI_GETSIPINFO, 0, &info, 0)) return;
  // The block just read is written back with one flag cleared, so its other fields keep their
  // values.
  info.fdwFlags &= ~ce::SIPF_ON;
  ce::SHSipInfo(ce::SPI_SETSIPINFO, 0, &info, 0);
}

HWND CreateMenuBar(HWND window) {
  ce::SHMENUBARINFO info;
  info.hwndParent = window;
  info.nToolBarId = IDR_MENUBAR;
  if (!ce::SHCreateMenuBar(&info)) return nullptr;
  return info.hwndMB;
}

// The stored handle is not cleared when the bar is destroyed, so IsWindow decides whether it still
// counts.
HWND MenuBar() { return IsWindow(g_hMenuBar) ? g_hMenuBar : nullptr; }

DeskViewer::ViewerProfile HandheldProfile() {
  DeskViewer::ViewerProfile profile;
  profile.logName = "norvane";
  profile.handheld = true;
  profile.singleInstance = true;
  profile.connectAtStart = false;
  profile.channelOptions = false;
  profile.siteChannelFirst = true;
  profile.workArea = [] { return ce::WorkArea(); };
  profile.onMainWindowCreated = [](HWND window) {
    g_hMenuBar = CreateMenuBar(window);
    FitToWorkArea(window);
  };
  profile.afterMainWindow = [](HWND window) {
    if (!g_bConnected) MessageBox(window, kNoConnectionText, kNoConnectionTitle, MB_OK | MB_ICONWARNING);
  };
  profile.onConnectDialogInit = [](HWND dialog) {
    InitDialog(dialog, kConnectDialogFlags);
    HideInputPanel();
  };
  profile.onAboutDialogInit = [](HWND dialog) { InitDialog(dialog, kAboutDialogFlags); };
  // The shell's part of a settings change: the window follows the input panel up and down.
  profile.onSettingChange = [](HWND window, WPARAM wParam, LPARAM) {
    if (wParam == ce::SPI_SETSIPINFO) FitToWorkArea(window);
  };
  return profile;
}

int RunNorvane(const DeskViewer::CommandLine& commandLine, uint32_t connectionWaitMs) {
  ce::UseHandheldScreen();
  DeskViewer::SetProfile(HandheldProfile());
  // The result is dropped because g_bConnected carries it to the afterMainWindow callback; the
  // request must therefore come before RunViewer.
  EstablishConnection(connectionWaitMs);
  const int result = DeskViewer::RunViewer(commandLine);
  ReleaseConnection();
  return result;
}

}  // namespace Norvane
