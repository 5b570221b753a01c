#pragma once
// Where the pointer was on the screen when the X server made a pointer event. SDL hands mouse
// events over with points in their window only, and its idea of the pointer on the screen
// (SDL_GetGlobalMouseState) is a copy it refreshes only when the input devices report raw motion
// or a button: a pointer moved by warping it (as test drivers and remote desktops move it) makes
// no raw motion, so the copy stays where the last button went down or up while the pointer moves,
// and a drag read from it would never move. Asking the server at the time the event is handled
// answers where the pointer is by then, which may be a step further on. Each X pointer event
// carries its own screen point, and SDL hands the X event over (as SDL_SYSWMEVENT, when asked to)
// just before the mouse events it makes of it; that point is kept here. Kept apart from the
// backend for the same reason as XErrors.cpp: Xlib's macros.

struct SDL_SysWMmsg;

namespace platform {

class XPointer {
 public:
  // Keeps the screen point of an X pointer event (motion, a button, the pointer entering or
  // leaving a window); other messages leave the last point as it was.
  void Note(const SDL_SysWMmsg* message);

  // The screen point of the last pointer event noted; false before the first.
  bool Last(int* x, int* y) const;

 private:
  bool noted_ = false;
  int x_ = 0;
  int y_ = 0;
};

}  // namespace platform
