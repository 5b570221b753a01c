#pragma once
// Where the pointer is on an X screen, for the backend's mouse events. SDL hands its mouse events
// over with points in their window only, and its idea of the pointer on the screen
// (SDL_GetGlobalMouseState) is a copy it refreshes only when the input devices report raw motion:
// a pointer moved by warping it, as test drivers and remote desktops move it, makes none, so the
// copy can still hold the place before the move. A point in the window is no better while a drag
// moves the window: an event the server made before a move can arrive after it, off by the move.
// So on X a button's point is the screen point its X event carries (SDL hands the X event over as
// SDL_SYSWMEVENT, when asked to, just before the button event it makes of it), and a motion's is
// where the server says the pointer is when the motion is handled: SDL makes its motions from
// XInput2 events, whose data it frees before the application could read it. Kept apart from the
// backend for the same reason as XErrors.cpp: Xlib's macros.

struct SDL_SysWMmsg;
struct SDL_Window;

namespace platform {

// The pointer's screen point now on the display that shows window; false when the window is not
// on an X display or the pointer is on another screen.
bool XPointerOnScreen(SDL_Window* window, int* x, int* y);

struct XButtonChange {
  enum class Kind { Other, Press, Release };
  Kind kind = Kind::Other;
  int x = 0;  // on the screen
  int y = 0;
  int button = 0;  // X's numbering: 1 left, 2 middle, 3 right (4 and up are wheel steps)
};

// The button going down or up that an X event tells; Kind::Other for every other event.
XButtonChange ReadXButtonChange(const SDL_SysWMmsg* message);

}  // namespace platform
