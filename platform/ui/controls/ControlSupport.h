#pragma once
// What the standard controls share: their state object kept in the window's extra bytes, the
// font a control draws with, the notifications they send their parent, the colours the parent
// gives them, text drawn with mnemonics and the embossed look of disabled text, and the note a
// control leaves for the window-tree dump.
#include <string>
#include <string_view>

#include "platform/gdi/Gdi.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/PaintCalls.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Dialogs.h"
#include "platform/win32/Rects.h"

namespace platform {

// Each control keeps a pointer to its state in its first extra value (cbWndExtra of its class
// is kControlExtraBytes): made at WM_NCCREATE, deleted at WM_NCDESTROY.
inline constexpr int kControlExtraBytes = static_cast<int>(sizeof(LONG_PTR));

template <class T>
T* ControlData(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtr(window, 0));
}
template <class T>
T* AttachControlData(HWND window) {
  T* data = new T();
  SetWindowLongPtr(window, 0, reinterpret_cast<LONG_PTR>(data));
  return data;
}
template <class T>
void DetachControlData(HWND window) {
  delete ControlData<T>(window);
  SetWindowLongPtr(window, 0, 0);
}

// A control's window procedure around handle, which gets the control's state: made before
// WM_NCCREATE reaches handle and freed after WM_NCDESTROY has. WM_GETFONT answers the state's
// font when it has one.
template <class T, LRESULT (*Handle)(HWND, T*, UINT, WPARAM, LPARAM)>
LRESULT ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  T* d = message == WM_NCCREATE ? AttachControlData<T>(window) : ControlData<T>(window);
  if (d == nullptr) return DefWindowProc(window, message, wParam, lParam);
  if constexpr (requires { d->font; }) {
    if (message == WM_GETFONT) return reinterpret_cast<LRESULT>(d->font);
  }
  const LRESULT result = Handle(window, d, message, wParam, lParam);
  if (message == WM_NCDESTROY) DetachControlData<T>(window);
  return result;
}

// Registers a control class (global, with kControlExtraBytes of extra values).
void RegisterControlClass(const char* name, WNDPROC proc, UINT style, HCURSOR cursor, HBRUSH background);

// The font a control draws with: the one WM_SETFONT gave it, else the default GUI font.
HFONT ControlFont(HFONT chosen);

// Sends WM_COMMAND with the control's id and code to its parent; the parent's answer.
LRESULT NotifyParent(HWND control, WORD code);

// Asks the parent for the control's colours (WM_CTLCOLOREDIT and its kind): sets the DC's text
// and background colours and answers the brush to fill with. A hollow brush leaves the parent's
// background showing, which the control's repaints then take care of (Repaint).
HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMessage);

// Notes that the parent draws the control (owner-drawn): what lies under its drawing is the
// parent's background.
void LeaveDrawingToParent(HWND control);

// Draws a control's text: '&' underlines the next character unless DT_NOPREFIX; a disabled
// control's text is embossed (highlight one pixel right and down under the grey text).
void DrawControlText(HDC dc, std::string_view text, RECT r, UINT format, bool enabled);

// A short description of the control's state for DumpWindowTree ("checked", "selected=2"...).
void SetDumpNote(HWND control, std::string note);

// Whether the window is enabled, has the focus, and the text it holds.
bool HasFocus(HWND window);

// Repaints the control at once (its own thread), as controls do when their state changes.
// A control drawn over its parent's background (a hollow brush, drawing left to the parent, or a
// window procedure other than its class's, whose drawing is not ours to know) has the parent
// paint that background under it first, so that nothing of its former drawing stays under the
// new one. A parent with WS_CLIPCHILDREN cannot paint there; the control alone repaints then.
void Repaint(HWND window);
// The same, left for the control's loop to paint.
void InvalidateControl(HWND window);

// A DC on the control with its font selected; releases both on destruction.
class ControlDC {
 public:
  ControlDC(HWND window, HFONT font);
  ~ControlDC();
  ControlDC(const ControlDC&) = delete;
  ControlDC& operator=(const ControlDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_;
};

// The text height of a font (its cell height).
int FontHeight(HFONT font);

}  // namespace platform
