#pragma once
// The input panel: an on-screen keyboard of fixed height that rises from the soft-key bar.
// Raising or lowering it tells every top-level window through WM_SETTINGCHANGE with wParam
// SPI_SETSIPINFO, so that layouts shorten or grow; SipGetInfo tells how much is left visible.
// A tap on one of its keys types that character into the window with the focus.
#include "platform/ui/Ui.h"

namespace platform::ce {

inline constexpr int kInputPanelHeight = 80;
inline constexpr WPARAM SPI_SETSIPINFO = 224;
inline constexpr WPARAM SPI_GETSIPINFO = 225;
inline constexpr const char* kInputPanelClass = "SipWndClass";

inline constexpr DWORD SIPF_OFF = 0x00000000;
inline constexpr DWORD SIPF_ON = 0x00000001;

struct SIPINFO {
  DWORD cbSize = sizeof(SIPINFO);
  DWORD fdwFlags = 0;     // SIPF_ON while the panel is up
  RECT rcVisibleDesktop;  // the work area left above the panel
  RECT rcSipRect;         // where the panel is (or would be)
  DWORD dwImDataSize = 0;
  void* pvImData = nullptr;
};

// Raises (SIPF_ON) or lowers (SIPF_OFF) the panel; the notice goes out only when the state
// changes. FALSE for another value.
BOOL SipShowIM(DWORD state);
BOOL SipGetInfo(SIPINFO* info);
// The shell's form of both: SPI_GETSIPINFO fills the record, SPI_SETSIPINFO applies its flags.
BOOL SHSipInfo(UINT action, UINT param, SIPINFO* info, UINT winIni);
bool InputPanelUp();
// The panel's window once it was first raised, else null.
HWND InputPanelWindow();

}  // namespace platform::ce
