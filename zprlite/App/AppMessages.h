#pragma once
// The program's registered window messages: the main dialog and the settings pages post and
// handle them. Each is registered by its name once, before the first window exists.
#include "platform/win32/Types.h"

namespace ZPRLite {

extern platform::UINT g_uiOnStartBroadcast;
extern platform::UINT g_uiOnStopBroadcast;
extern platform::UINT g_uiSettingsChanged;
extern platform::UINT g_uiOnContinueBroadcast;
extern platform::UINT s_uiBroadcastPublicSettings;
extern platform::UINT s_uiBroadcastLocalSettings;
extern platform::UINT s_uiCaptureSettings;
extern platform::UINT s_uiSecuritySettings;
// CCommonDlg::s_uiApply and CCommonDlg::s_uiMove live with the pages' common base.

// Registers all ten (idempotent).
void RegisterAppMessages();

}  // namespace ZPRLite
