/*
 * Carries out the default action for a press on a window's frame, and drags windows along with the
 * mouse. Caption and button presses are not acted on directly but sent as WM_SYSCOMMAND, so the
 * window's own procedure can still refuse or replace them. TrackMouse runs until the press ends,
 * and the window may be destroyed meanwhile, so its handle is tested again before further use.
 */
#include "platform/ui/FrameInput.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/InputCalls.h"
#include "platform/ui/MenuTracking.h"
#include "platform/ui/MessageCalls.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ScrollBars.h"
#include "platform/ui/WindowCalls.h"
#include "platform/win32/Controls.h"
#include "platform/win32/Rects.h"

namespace platform {
namespace {

// A caption button pressed: drawn pressed while the mouse is over it; true when released on it.
bool TrackButton(HWND window, LRESULT part) {
  SetFramePressed(window, part);
  const bool released = TrackMouse(
      window,
      [&](POINT p) { SetFramePressed(window, NonClientHitTest(window, p) == part ? part : HTNOWHERE); },
      nullptr);
  // A release alone is not enough: framePressed still equals part only if the last move was over
  // the button, since the callback stores HTNOWHERE elsewhere. It must be read before the reset
  // below.
  const bool on = IsWindow(window) && released && WithWindow(window, false, [part](Desktop&, WindowState& w) {
                    return w.framePressed == part;
                  });
  if (IsWindow(window)) SetFramePressed(window, HTNOWHERE);
  return on;
}

}  // namespace

void PressFrame(HWND window, LRESULT hit, POINT screen) {
  const LPARAM at = MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
  switch (hit) {
    case HTCAPTION:
      // The low four bits of a system command are free for detail: SC_MOVE (0xF010) with HTCAPTION
      // (2) arrives as 0xF012, so receivers mask with 0xFFF0.
      if (!(GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD))
        SendMessage(window, WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION), at);
      break;
    case HTCLOSE:
      if (CloseBoxEnabled(window) && TrackButton(window, HTCLOSE))
        SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, at);
      break;
    case HTMINBUTTON:
      if (TrackButton(window, HTMINBUTTON)) SendMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, at);
      break;
    case HTSYSMENU: TrackSystemMenu(window); break;
    case HTMENU: SendMessage(window, WM_SYSCOMMAND, SC_MOUSEMENU, at); break;
    case HTVSCROLL: TrackScrollBar(window, SB_VERT, screen); break;
    case HTHSCROLL: TrackScrollBar(window, SB_HORZ, screen); break;
    default: break;
  }
}

void MoveWithMouse(HWND window, POINT start) {
  RECT original;
  if (!GetWindowRect(window, &original)) return;
  SendMessage(window, WM_ENTERSIZEMOVE, 0, 0);
  POINT last = start;
  const auto follow = [&](POINT p) {
    if (!IsWindow(window) || (p.x == last.x && p.y == last.y)) return;
    last = p;
    // Counted from the original rectangle, not the last one, so changes made by WM_MOVING handlers
    // do not add up. A press at (100, 50) now at (130, 45) takes a window from (10, 20) to (40,
    // 15).
    RECT r = original;
    OffsetRect(&r, p.x - start.x, p.y - start.y);
    SendMessage(window, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    SetWindowPos(window, nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  };
  const bool released = TrackMouse(window, follow, nullptr);
  if (!IsWindow(window)) return;
  if (!released)
    SetWindowPos(window, nullptr, original.left, original.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessage(window, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace platform
