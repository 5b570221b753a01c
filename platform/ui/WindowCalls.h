#pragma once
// Window classes and windows, shaped as the platform's: integer handles, window procedures,
// styles, a parent and child tree with a z-order, properties and subclassing. Text is UTF-8.
//
// Rules reproduced:
// - A handle carries a generation: once a window is destroyed, its handle is refused by every
//   call (IsWindow answers FALSE, posts fail or are dropped) even after a new window took its
//   slot.
// - A window belongs to the thread that created it; its procedure runs only on that thread.
//   Calls that would run another thread's procedure (SendMessage, DestroyWindow, SetWindowPos,
//   ShowWindow...) fail with ERROR_WINDOW_OF_OTHER_THREAD; post instead.
// - Creation sends WM_NCCREATE (DefWindowProc takes the text from it), WM_CREATE (-1 destroys
//   the window and CreateWindowEx answers null), then WM_SIZE and WM_MOVE; WS_VISIBLE shows it.
//   A new child goes to the bottom of its siblings' z-order, a new top-level window to the top.
// - Destruction destroys the owned windows first, sends WM_DESTROY to the window and then to its
//   children, WM_NCDESTROY to the children and then to the window, and drops its timers.
// - WM_MOVE and WM_SIZE are sent only when the position or the client size really changes.
// - Class names and property names compare without regard to ASCII case. A class registered
//   twice fails with ERROR_CLASS_ALREADY_EXISTS.
// - Hit testing passes over disabled children (the window beneath, or the parent, gets the
//   click); disabling the window with the focus takes the focus away.
#include <string>

#include "platform/win32/Messages.h"
#include "platform/win32/Types.h"
#include "platform/win32/WindowStyles.h"

namespace platform {

struct WNDCLASSEX {
  UINT cbSize = sizeof(WNDCLASSEX);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  // A brush, a system colour index + 1, or null (the window paints its own background).
  HBRUSH hbrBackground = nullptr;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};

// --- Classes ---

// The class's atom, or 0 (GetLastError tells why).
ATOM RegisterClassEx(const WNDCLASSEX* wc);
ATOM RegisterClass(const WNDCLASS* wc);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoEx(HINSTANCE instance, LPCSTR className, WNDCLASSEX* out);
// The class name of a window; the bytes copied (without the terminating zero).
int GetClassName(HWND window, char* buffer, int size);
// GCL_STYLE, GCLP_HBRBACKGROUND, GCLP_HCURSOR, GCLP_HICON, GCLP_WNDPROC, GCL_CBWNDEXTRA of the
// window's class; Set answers the former value. Changes apply to every window of the class.
ULONG_PTR GetClassLongPtr(HWND window, int index);
ULONG_PTR SetClassLongPtr(HWND window, int index, LONG_PTR value);

// --- Creation and destruction ---

// menuOrId is a child's id (cast to HMENU) or a top-level window's menu. param reaches
// WM_NCCREATE and WM_CREATE as CREATESTRUCT::lpCreateParams.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, HINSTANCE instance, void* param);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menuOrId, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// For class frameworks: called on the calling thread with each window it creates, once the
// window has its handle and before it gets WM_NCCREATE, so that the framework can subclass it
// from its first message (the platform's creation hook). Null removes it; the former hook.
using WindowCreationHook = void (*)(HWND window, void* context);
struct CreationHookSlot {
  WindowCreationHook hook = nullptr;
  void* context = nullptr;
};
CreationHookSlot SetWindowCreationHook(CreationHookSlot slot);

// --- Procedures ---

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls a procedure (one kept from subclassing, say) for a window.
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// --- Long values, properties and text ---

// GWLP_WNDPROC (setting it subclasses the window), GWL_STYLE, GWL_EXSTYLE, GWLP_ID,
// GWLP_USERDATA, GWLP_HINSTANCE, GWLP_HWNDPARENT, or a byte offset into the class's window
// extra bytes (multiples of sizeof(LONG_PTR) fit). Set answers the former value; 0 and
// ERROR_INVALID_INDEX (1413) for an index outside.
LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);
inline LONG GetWindowLong(HWND window, int index) {
  return static_cast<LONG>(GetWindowLongPtr(window, index));
}
inline LONG SetWindowLong(HWND window, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(window, index, value));
}

BOOL SetProp(HWND window, LPCSTR name, HANDLE value);
HANDLE GetProp(HWND window, LPCSTR name);
// The value removed, or null.
HANDLE RemoveProp(HWND window, LPCSTR name);

// Through WM_SETTEXT and WM_GETTEXT, so subclassed windows see them.
BOOL SetWindowText(HWND window, LPCSTR text);
// Copies up to size - 1 bytes (never a partial UTF-8 sequence) and a zero; the bytes copied.
int GetWindowText(HWND window, char* buffer, int size);
int GetWindowTextLength(HWND window);
// The window's text as a string (our convenience over WM_GETTEXTLENGTH and WM_GETTEXT).
std::string GetWindowString(HWND window);

// --- Tree ---

// The window that stands for the screen: the parent of top-level windows for coordinate
// mapping; it has no procedure of ours.
HWND GetDesktopWindow();
// A child's parent, or a top-level window's owner.
HWND GetParent(HWND window);
HWND SetParent(HWND child, HWND newParent);
// GW_CHILD (the topmost child), GW_HWNDNEXT and GW_HWNDPREV (down and up the z-order),
// GW_HWNDFIRST, GW_HWNDLAST, GW_OWNER.
HWND GetWindow(HWND window, UINT relation);
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
HWND GetAncestor(HWND window, UINT flags);
BOOL IsChild(HWND parent, HWND window);
// The first direct child with that id, or null.
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
// Every descendant, parents before their children, topmost first; stops when the procedure
// answers FALSE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);

// --- Visibility, state and geometry ---

// The former visibility (TRUE when it was visible). SW_MINIMIZE and SW_RESTORE switch the
// minimised state; showing commands other than SW_SHOWNA and SW_SHOWNOACTIVATE activate a
// top-level window.
BOOL ShowWindow(HWND window, int command);
// TRUE when the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
// Sends WM_ENABLE on a change; TRUE when the window was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// Position and size in the parent's client coordinates (screen coordinates for top-level
// windows), z-order and showing, with the SWP_ flags.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The window's rectangle in screen coordinates, frame included.
BOOL GetWindowRect(HWND window, RECT* r);
// The client area: (0, 0) to its width and height.
BOOL GetClientRect(HWND window, RECT* r);
BOOL ClientToScreen(HWND window, POINT* p);
BOOL ScreenToClient(HWND window, POINT* p);
// Maps points from one window's client coordinates to another's (null: the screen); answers
// the horizontal offset in the low word and the vertical one in the high word.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
// Grows a client rectangle to the window rectangle the styles give it.
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle);
BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu);

// The deepest visible, enabled window under a screen point whose region holds it (windows that
// answer HTTRANSPARENT are passed over); null over no window.
HWND WindowFromPoint(POINT screen);
// The direct child under a client point (hidden and disabled ones too), the parent itself when
// no child is there, null outside the parent.
HWND ChildWindowFromPoint(HWND parent, POINT client);

}  // namespace platform
