// The screen point of X pointer events, as SDL hands them over: each pointer event's own root
// point is kept (never its point in the window), and other events or other systems' messages
// leave it alone.
#include <gtest/gtest.h>

#include "platform/ui/sdl/XPointer.h"

// After the test framework: Xlib's macros (None among them) would break its templates.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// An X event of `type` at 5,6 in its window and at x, y on the screen.
SDL_SysWMmsg XMessage(int type, int x, int y) {
  SDL_SysWMmsg m{};
  m.subsystem = SDL_SYSWM_X11;
  XEvent& e = m.msg.x11.event;
  e.type = type;
  switch (type) {
    case MotionNotify: e.xmotion.x = 5, e.xmotion.y = 6, e.xmotion.x_root = x, e.xmotion.y_root = y; break;
    case ButtonPress:
    case ButtonRelease: e.xbutton.x = 5, e.xbutton.y = 6, e.xbutton.x_root = x, e.xbutton.y_root = y; break;
    case EnterNotify:
    case LeaveNotify:
      e.xcrossing.x = 5, e.xcrossing.y = 6, e.xcrossing.x_root = x, e.xcrossing.y_root = y;
      break;
    default: break;
  }
  return m;
}

TEST(XPointer, KeepsTheScreenPointOfEachPointerEventAndOnlyThose) {
  platform::XPointer pointer;
  int x = -1, y = -1;
  EXPECT_FALSE(pointer.Last(&x, &y)) << "nothing noted yet";

  struct Case {
    int type;
    int x, y;          // the event's screen point
    int keptX, keptY;  // the point kept after it
  } cases[] = {
      {MotionNotify, 300, 200, 300, 200}, {ButtonPress, 310, 205, 310, 205},
      {Expose, 1, 1, 310, 205},           {MotionNotify, 320, 210, 320, 210},
      {KeyPress, 2, 2, 320, 210},         {ButtonRelease, 330, 215, 330, 215},
      {LeaveNotify, 900, 700, 900, 700},  {EnterNotify, 12, 14, 12, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const SDL_SysWMmsg m = XMessage(c.type, c.x, c.y);
    pointer.Note(&m);
    ASSERT_TRUE(pointer.Last(&x, &y));
    EXPECT_EQ(x, c.keptX);
    EXPECT_EQ(y, c.keptY);
  }

  SDL_SysWMmsg other = XMessage(MotionNotify, 50, 60);
  other.subsystem = SDL_SYSWM_WAYLAND;
  pointer.Note(&other);
  pointer.Note(nullptr);
  ASSERT_TRUE(pointer.Last(&x, &y));
  EXPECT_EQ(x, 12) << "another system's message is not an X event";
  EXPECT_EQ(y, 14);
}

}  // namespace
