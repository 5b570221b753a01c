#include "platform/ui/sdl/XPointer.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform {

void XPointer::Note(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& e = message->msg.x11.event;
  switch (e.type) {
    case MotionNotify:
      x_ = e.xmotion.x_root;
      y_ = e.xmotion.y_root;
      break;
    case ButtonPress:
    case ButtonRelease:
      x_ = e.xbutton.x_root;
      y_ = e.xbutton.y_root;
      break;
    case EnterNotify:
    case LeaveNotify:
      x_ = e.xcrossing.x_root;
      y_ = e.xcrossing.y_root;
      break;
    default: return;
  }
  noted_ = true;
}

bool XPointer::Last(int* x, int* y) const {
  if (!noted_) return false;
  *x = x_;
  *y = y_;
  return true;
}

}  // namespace platform
