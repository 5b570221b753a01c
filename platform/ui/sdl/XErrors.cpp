// Kept apart from the backend: Xlib's header defines macros (None, Status, Bool, KeyPress...) that
// clash with the window layer's names.
#include "platform/ui/sdl/XErrors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

namespace platform {
namespace {

XErrorHandler g_previous = nullptr;

// The X windows the backend showed lately, written by one thread and read by Xlib's handler,
// which may run on any thread that reads from a connection: a ring of atomics, no lock.
constexpr size_t kOwnWindowsKept = 256;
std::array<std::atomic<unsigned long>, kOwnWindowsKept> g_own{};
std::atomic<size_t> g_nextOwn{0};

bool IsOwn(unsigned long xwindow) {
  return xwindow != 0 && std::any_of(g_own.begin(), g_own.end(), [&](const std::atomic<unsigned long>& w) {
           return w.load(std::memory_order_relaxed) == xwindow;
         });
}

int FilterXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  if (error->error_code == BadMatch && error->request_code == X_SetInputFocus) return 0;
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) && IsOwn(error->resourceid)) return 0;
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

}  // namespace

void InstallXErrorFilter() {
  const XErrorHandler current = XSetErrorHandler(FilterXError);
  if (current != FilterXError) g_previous = current;
}

void NoteOwnXWindow(unsigned long xwindow) {
  if (xwindow == 0 || IsOwn(xwindow)) return;
  g_own[g_nextOwn.fetch_add(1) % kOwnWindowsKept].store(xwindow, std::memory_order_relaxed);
}

}  // namespace platform
