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
// changes. FALSE for another value. The panel belongs to the window that raised it (the
// top-level window of the focus, else the active window): when that window is destroyed while
// the panel is up, the panel goes down and every window hears of it, as the shell does for a
// window that goes without lowering what it raised.
BOOL SipShowIM(DWORD state);

// The shell's per-window request: SIP_UP raises the panel for `window` (its top-level window
// becomes the panel's holder, as above), SIP_DOWN and SIP_FORCEDOWN lower it, SIP_UNCHANGED does
// nothing. FALSE for a window that does not exist or another state.
enum SIPSTATE { SIP_UP = 0, SIP_DOWN = 1, SIP_FORCEDOWN = 2, SIP_UNCHANGED = 3 };
BOOL SHSipPreference(HWND window, SIPSTATE state);

// Keeps a top-level window's bottom edge above the raised panel: while the panel covers the
// window's lower part the window is shortened to end at the panel's top edge, and once the panel
// is down it gets back the height it gave up. Windows call it when they hear WM_SETTINGCHANGE
// with SPI_SETSIPINFO, so that buttons along their bottom stay within reach; their WM_SIZE then
// lays them out again. FALSE for a window that does not exist.
BOOL FitAboveInputPanel(HWND window);
// The bottom edge (screen coordinates) the window has with the panel down: its own bottom, or
// the one it gave up to fit above the raised panel. 0 for a window that does not exist.
LONG FullWindowBottom(HWND window);
BOOL SipGetInfo(SIPINFO* info);
// The shell's form of both: SPI_GETSIPINFO fills the record, SPI_SETSIPINFO applies its flags.
BOOL SHSipInfo(UINT action, UINT param, SIPINFO* info, UINT winIni);
bool InputPanelUp();
// The panel's window once it was first raised, else null.
HWND InputPanelWindow();

}  // namespace platform::ce
