// Kept apart from the backend: Xlib's header defines macros (None, Status, Bool, KeyPress...) that
// clash with the window layer's names.
#include "platform/ui/sdl/XErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace platform {
namespace {

XErrorHandler g_previous = nullptr;

int FilterXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

}  // namespace

void InstallXErrorFilter() {
  const XErrorHandler current = XSetErrorHandler(FilterXError);
  if (current != FilterXError) g_previous = current;
}

}  // namespace platform
