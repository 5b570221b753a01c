#pragma once
// What the backend asks the X server about its windows beside SDL: the X window that shows an SDL
// window, whether a window manager runs, and which window another client destroyed. Kept apart
// from the backend for the same reason as XErrors.cpp: Xlib's macros.

struct SDL_SysWMmsg;
struct SDL_Window;

namespace platform {

// The X window of an SDL window; 0 when it is not on an X display.
unsigned long XWindowOf(SDL_Window* window);

// Whether a window manager runs on the display that shows window (it names itself on the root
// window, as every current manager does). Without one nothing iconifies a window asked to
// minimise, so the backend hides it instead.
bool XWindowManagerRuns(SDL_Window* window);

// Names owner as the X window that window belongs to (WM_TRANSIENT_FOR), or, with 0, no longer
// names one. A window manager keeps the window in front of its owner and minimises and restores
// it with the owner; without a manager the hint does nothing.
void XSetOwnerWindow(SDL_Window* window, unsigned long owner);

// Puts window in front of every other window without asking for it to be activated: SDL's raise
// also asks the window manager to activate the window, and a manager then gives the keyboard to
// whichever window was raised last, an owned window over its owner. Under a manager the request
// reaches it as a restacking, which it grants (keeping owned windows over their owners) without
// moving the keyboard; without one the server raises the window. False when window is not on an X
// display (the caller raises it some other way).
bool XRaiseWithoutActivating(SDL_Window* window);

// The X window that an X event says was destroyed; 0 for every other event.
unsigned long ReadXDestroyed(const SDL_SysWMmsg* message);

// Lets SDL destroy its window after another client destroyed the X window under it. SDL hides a
// window it destroys and, when the server does not answer that the window is unmapped, waits for
// the server's word that it was unmapped, which never comes for a window that is gone: the word is
// put in front of the connection's queue, where SDL finds it at once (or, when it does not wait,
// passes over it as an event about a window it no longer knows).
void XPretendUnmapped(SDL_Window* window);

}  // namespace platform
