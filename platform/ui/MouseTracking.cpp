/*
 * Runs a modal message loop that holds the mouse capture until the left button goes up or
 * something else ends the drag.
 */
#include "platform/ui/MouseTracking.h"

#include "platform/ui/InputCalls.h"
#include "platform/ui/MessageCalls.h"

namespace platform {

bool TrackMouse(HWND window, const std::function<void(POINT)>& onMove, POINT* releasedAt) {
  SetCapture(window);
  bool released = false;
  MSG msg;
  ModalLoopScope loop;
  // A window procedure run by the dispatch below can take the capture away, so it is looked at
  // again each round.
  while (GetCapture() == window && !loop.Ended()) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
      onMove(msg.pt);
      continue;
    }
    if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) {
      // Reports the release point as a last move, so onMove has seen the final position.
      onMove(msg.pt);
      if (releasedAt != nullptr) *releasedAt = msg.pt;
      released = true;
      break;
    }
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == VK_ESCAPE) break;
    // Other keys and clicks are eaten while the mouse is tracked.
    if ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
        (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MOUSELAST) ||
        (msg.message >= WM_NCLBUTTONDOWN && msg.message <= WM_NCXBUTTONDBLCLK))
      continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // A capture that has passed to another window is left alone.
  if (GetCapture() == window) ReleaseCapture();
  return released;
}

}  // namespace platform
