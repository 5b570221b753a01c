/*
 * Makes Xlib calls on the connection SDL itself uses. Each function given an SDL window first goes
 * through XDisplayOf, whose null means the window is not on X; it then does nothing, or answers 0
 * or false. Requests that change a window are flushed at once, while XPretendUnmapped sends the
 * server nothing and only edits the local event queue.
 */
#include "platform/ui/sdl/XWindows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {
namespace {

Display* XDisplayOf(SDL_Window* window, Window* xwindow) {
  SDL_SysWMinfo info;
  // SDL checks this version before it fills info, so it must be set ahead of the query.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  if (xwindow != nullptr) *xwindow = info.info.x11.window;
  return info.info.x11.display;
}

}  // namespace

unsigned long XWindowOf(SDL_Window* window) {
  Window xwindow = 0;
  return XDisplayOf(window, &xwindow) != nullptr ? xwindow : 0;
}

bool XWindowManagerRuns(SDL_Window* window) {
  Display* display = XDisplayOf(window, nullptr);
  if (display == nullptr) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;  // the atom exists once a manager has named itself
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Success alone proves little: a missing property, or one of another type, also gives Success,
  // but with no items.
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data) == Success &&
                     type == XA_WINDOW && items == 1;
  // Xlib can hand over a buffer even when the checks above fail, so it is freed whatever found
  // says.
  if (data != nullptr) XFree(data);
  return found;
}

void XSetOwnerWindow(SDL_Window* window, unsigned long owner) {
  Window xwindow = 0;
  Display* display = XDisplayOf(window, &xwindow);
  if (display == nullptr) return;
  if (owner != 0)
    XSetTransientForHint(display, xwindow, owner);
  else
    XDeleteProperty(display, xwindow, XA_WM_TRANSIENT_FOR);
  // Xlib buffers requests; unflushed, the change could wait for a later call on this connection.
  XFlush(display);
}

bool XRaiseWithoutActivating(SDL_Window* window) {
  Window xwindow = 0;
  Display* display = XDisplayOf(window, &xwindow);
  if (display == nullptr) return false;
  XRaiseWindow(display, xwindow);
  XFlush(display);
  return true;
}

void XPretendUnmapped(SDL_Window* window) {
  Window xwindow = 0;
  Display* display = XDisplayOf(window, &xwindow);
  if (display == nullptr) return;
  XEvent e{};
  e.xunmap.type = UnmapNotify;
  e.xunmap.display = display;
  e.xunmap.event = xwindow;
  e.xunmap.window = xwindow;
  XPutBackEvent(display, &e);
}

unsigned long ReadXDestroyed(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return 0;
  const XEvent& e = message->msg.x11.event;
  return e.type == DestroyNotify ? e.xdestroywindow.window : 0;
}

}  // namespace platform
