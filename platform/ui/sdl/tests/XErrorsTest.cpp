// The X error filter in Xlib's handler slot, called as Xlib calls it: a BadWindow answer to an
// event send and a BadMatch answer to a focus request are dropped; every other error reaches the
// handler that was there before.
#include <gtest/gtest.h>

#include "platform/ui/sdl/XErrors.h"

// After the test framework: Xlib's macros (None among them) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

int g_passed = 0;
int CountingHandler(Display*, XErrorEvent*) {
  ++g_passed;
  return 0;
}

TEST(XErrorFilter, DropsOnlyTheAnswersThatTellOfAWindowGoneOrUnmappedMeanwhile) {
  const XErrorHandler original = XSetErrorHandler(CountingHandler);
  platform::InstallXErrorFilter();
  platform::InstallXErrorFilter();  // a second start of the display keeps one filter in front
  const XErrorHandler filter = XSetErrorHandler(original);
  ASSERT_NE(filter, CountingHandler);
  struct Case {
    unsigned char error, request;
    int passed;
  } cases[] = {
      {BadWindow, X_SendEvent, 0},
      {BadWindow, X_DestroyWindow, 1},
      {BadAccess, X_SendEvent, 1},
      {BadValue, X_CreateWindow, 1},
      // The focus asked for a window the manager unmapped (minimised) after SDL saw it mapped;
      // the server names no window in this answer, so whose it is cannot be told.
      {BadMatch, X_SetInputFocus, 0},
      {BadMatch, X_ConfigureWindow, 1},
      {BadWindow, X_SetInputFocus, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.error} << "/" << int{c.request});
    XErrorEvent error{};
    error.type = 0;
    error.error_code = c.error;
    error.request_code = c.request;
    g_passed = 0;
    filter(nullptr, &error);
    EXPECT_EQ(g_passed, c.passed);
  }
}

// A window of ours that another client destroyed: what the backend still asked of it before it
// heard of the destruction is answered with BadWindow or BadDrawable, which must not end the
// program. The same errors about a window that is not ours still reach the earlier handler.
TEST(XErrorFilter, DropsBadWindowAndBadDrawableAboutOwnWindowsOnly) {
  const XErrorHandler original = XSetErrorHandler(CountingHandler);
  platform::InstallXErrorFilter();
  const XErrorHandler filter = XSetErrorHandler(original);
  constexpr unsigned long kOwn = 0x2a00007, kOther = 0x1c00003;
  platform::NoteOwnXWindow(kOwn);
  struct Case {
    unsigned char error, request;
    unsigned long resource;
    int passed;
  } cases[] = {
      {BadWindow, X_ConfigureWindow, kOwn, 0},
      {BadWindow, X_SetInputFocus, kOwn, 0},
      {BadDrawable, X_PutImage, kOwn, 0},
      {BadWindow, X_ConfigureWindow, kOther, 1},
      {BadDrawable, X_PutImage, kOther, 1},
      {BadMatch, X_ConfigureWindow, kOwn, 1},
      {BadAlloc, X_CreatePixmap, kOwn, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.error} << "/" << int{c.request} << " on " << std::hex << c.resource);
    XErrorEvent error{};
    error.error_code = c.error;
    error.request_code = c.request;
    error.resourceid = c.resource;
    g_passed = 0;
    filter(nullptr, &error);
    EXPECT_EQ(g_passed, c.passed);
  }
}

}  // namespace
