/*
 * Finds the pointer's screen point on X in two ways, by asking the server now or by reading a
 * button event SDL passed on; off X, both report nothing found.
 */
#include "platform/ui/sdl/XPointer.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform {

bool XPointerOnScreen(SDL_Window* window, int* x, int* y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  Display* display = info.info.x11.display;
  Window root, child;
  int windowX, windowY;
  unsigned int buttons;
  // x and y may be written even when the answer is False, so they count only when this returns
  // true.
  return XQueryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX, &windowY,
                       &buttons) == True;
}

XButtonChange ReadXButtonChange(const SDL_SysWMmsg* message) {
  XButtonChange b;
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return b;
  const XEvent& e = message->msg.x11.event;
  // XEvent is a union: its xbutton part has meaning for these two types only.
  if (e.type != ButtonPress && e.type != ButtonRelease) return b;
  b.kind = e.type == ButtonPress ? XButtonChange::Kind::Press : XButtonChange::Kind::Release;
  b.x = e.xbutton.x_root;
  b.y = e.xbutton.y_root;
  b.button = static_cast<int>(e.xbutton.button);
  return b;
}

}  // namespace platform
