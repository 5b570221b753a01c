#pragma once
// Focus, activation, mouse capture, the keyboard's and the mouse's state, cursors and system
// metrics, shaped as the platform's.
//
// Rules reproduced:
// - SetFocus sends WM_KILLFOCUS to the window losing the focus and WM_SETFOCUS to the one
//   gaining it; focusing a window of an inactive top-level window activates that one first.
// - A click on an inactive top-level window sends WM_MOUSEACTIVATE and activates it
//   (WM_ACTIVATE; DefWindowProc then focuses the window). A click on a disabled one reaches
//   nothing, and activates the enabled window it owns in front (its modal box), if any.
// - GetKeyState is the state as of the last input message taken from the thread's queue;
//   GetAsyncKeyState the state now.
// - The cursor position is virtual: SetCursorPos and GetCursorPos agree at once.
// - A second button press within GetDoubleClickTime and SM_CXDOUBLECLK pixels of the first, on
//   the same window, arrives as a double click only when the window's class has CS_DBLCLKS
//   (checked at that moment); otherwise as another press.
#include "platform/win32/Keys.h"
#include "platform/win32/Types.h"
#include "platform/win32/WindowStyles.h"

namespace platform {

HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();

// Mouse input goes to the capture window, wherever the pointer is, until ReleaseCapture (which
// sends WM_CAPTURECHANGED to it).
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

// High bit set: the key is down; low bit: toggled (Caps Lock).
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetKeyboardState(BYTE* state256);
// The character a key gives with the keyboard state (the US layout): 1 and *out, or 0.
int ToAscii(UINT vk, UINT scanCode, const BYTE* state256, WORD* out, UINT flags);

BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* p);
// LoadCursor(nullptr, IDC_...) gives the system cursors, other names the module's cursor
// resources (shared, as LoadIcon's icons).
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
// The former cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The new display count; the cursor shows while it is 0 or more.
int ShowCursor(BOOL show);
// The wait cursor of long operations, counted: it shows from the first Begin to the last End,
// whatever WM_SETCURSOR would choose meanwhile; End puts the former cursor back.
void BeginWaitCursor();
void EndWaitCursor();

UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT ms);
// SM_ values of WindowStyles.h; 0 for others.
int GetSystemMetrics(int index);

}  // namespace platform
