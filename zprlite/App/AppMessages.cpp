/*
 * Holds the numbers of the program's registered window messages. They are 0, the value of WM_NULL,
 * until RegisterAppMessages fills them, so it has to run before a window compares or posts them.
 */
#include "zprlite/App/AppMessages.h"

#include "platform/ui/Ui.h"
#include "zprlite/App/SettingsPages.h"

namespace ZPRLite {

platform::UINT g_uiOnStartBroadcast = 0;
platform::UINT g_uiOnStopBroadcast = 0;
platform::UINT g_uiSettingsChanged = 0;
platform::UINT g_uiOnContinueBroadcast = 0;
platform::UINT s_uiBroadcastPublicSettings = 0;
platform::UINT s_uiBroadcastLocalSettings = 0;
platform::UINT s_uiCaptureSettings = 0;
platform::UINT s_uiSecuritySettings = 0;

// RegisterWindowMessage gives the same number for the same string throughout a session, so a
// second call leaves the variables unchanged. Two names that shared a string would become one
// message.
void RegisterAppMessages() {
  using platform::RegisterWindowMessage;
  g_uiOnStartBroadcast = RegisterWindowMessage("g_uiOnStartBroadcast");
  g_uiOnStopBroadcast = RegisterWindowMessage("g_uiOnStopBroadcast");
  g_uiSettingsChanged = RegisterWindowMessage("g_uiSettingsChanged");
  g_uiOnContinueBroadcast = RegisterWindowMessage("g_uiOnContinueBroadcast");
  s_uiBroadcastPublicSettings = RegisterWindowMessage("s_uiBroadcastPublicSettings");
  s_uiBroadcastLocalSettings = RegisterWindowMessage("s_uiBroadcastLocalSettings");
  s_uiCaptureSettings = RegisterWindowMessage("s_uiCaptureSettings");
  CCommonDlg::s_uiApply = RegisterWindowMessage("CCommonDlg::s_uiApply");
  CCommonDlg::s_uiMove = RegisterWindowMessage("CCommonDlg::s_uiMove");
  s_uiSecuritySettings = RegisterWindowMessage("s_uiSecuritySettings");
}

}  // namespace ZPRLite
