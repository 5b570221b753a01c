#pragma once
// Soft-key menu bars: the bar across the bottom of the handheld's screen. A window that makes
// one gets its menu's top-level entries as keys: an entry with a popup opens it upwards, any
// other sends its command to the window. Every bar has the input panel's key in its middle.
// The bar goes with its window. The bar in front is that of the window the title strip shows (the
// screen's empty bar for a window without one, a dialog over the window that made a bar); a
// window under a modal dialog takes no keys from its bar.
#include "platform/ui/Ui.h"

namespace platform::ce {

inline constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
inline constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;

struct SHMENUBARINFO {
  DWORD cbSize = sizeof(SHMENUBARINFO);
  HWND hwndParent = nullptr;
  DWORD dwFlags = 0;
  UINT nToolBarId = 0;  // the menu resource
  HINSTANCE hInstRes = nullptr;
  int nBmpId = 0;
  int cBmpImages = 0;
  HWND hwndMB = nullptr;  // out: the bar
};

// Makes the bar of hwndParent from menu nToolBarId of hInstRes (none with SHCMBF_EMPTYBAR).
// FALSE when the window or the menu does not exist.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The bar's menu (null for an empty bar).
HMENU MenuBarMenu(HWND bar);
// The window the bar was made for (null for the screen's own empty bar).
HWND MenuBarOwner(HWND bar);

// The window procedure of bars, the screen's own empty bar included.
LRESULT SoftKeyBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::ce
