// Button changes read from X events as SDL hands them over: each takes the event's own screen
// point (never its point in the window), and other events or other systems' messages make none.
#include <gtest/gtest.h>

#include "platform/ui/sdl/XPointer.h"

// After the test framework: Xlib's macros (None among them) would break its templates.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using platform::XButtonChange;
using Kind = XButtonChange::Kind;

// An X event of `type` at 5,6 in its window and at x, y on the screen.
SDL_SysWMmsg XMessage(int type, int x, int y, unsigned button = 0) {
  SDL_SysWMmsg m{};
  m.subsystem = SDL_SYSWM_X11;
  XEvent& e = m.msg.x11.event;
  e.type = type;
  switch (type) {
    case MotionNotify: e.xmotion.x = 5, e.xmotion.y = 6, e.xmotion.x_root = x, e.xmotion.y_root = y; break;
    case ButtonPress:
    case ButtonRelease:
      e.xbutton.x = 5, e.xbutton.y = 6, e.xbutton.x_root = x, e.xbutton.y_root = y;
      e.xbutton.button = button;
      break;
    case EnterNotify:
      e.xcrossing.x = 5, e.xcrossing.y = 6, e.xcrossing.x_root = x, e.xcrossing.y_root = y;
      break;
    default: break;
  }
  return m;
}

TEST(XPointer, AButtonChangeTakesItsScreenPointAndOtherEventsMakeNone) {
  struct Case {
    int type;
    unsigned button;
    Kind kind;
  } cases[] = {
      {ButtonPress, 3, Kind::Press},  {ButtonRelease, 1, Kind::Release}, {ButtonPress, 4, Kind::Press},
      {MotionNotify, 0, Kind::Other}, {EnterNotify, 0, Kind::Other},     {KeyPress, 0, Kind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const SDL_SysWMmsg m = XMessage(c.type, 300, 200, c.button);
    const XButtonChange b = platform::ReadXButtonChange(&m);
    EXPECT_EQ(b.kind, c.kind);
    if (c.kind == Kind::Other) continue;
    EXPECT_EQ(b.x, 300);
    EXPECT_EQ(b.y, 200);
    EXPECT_EQ(b.button, static_cast<int>(c.button));
  }

  SDL_SysWMmsg other = XMessage(ButtonPress, 50, 60, 1);
  other.subsystem = SDL_SYSWM_WAYLAND;
  EXPECT_EQ(platform::ReadXButtonChange(&other).kind, Kind::Other)
      << "another system's message is not an X event";
  EXPECT_EQ(platform::ReadXButtonChange(nullptr).kind, Kind::Other);
}

}  // namespace
