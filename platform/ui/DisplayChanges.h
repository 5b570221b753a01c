#pragma once
// What the display did to a top-level window by itself: a window manager, or a person through
// it, moved, resized, minimised, restored, focused or closed it. A backend reports each change
// from its own thread; the window's thread then acts on it as on the same change the program
// makes itself (WM_MOVE and WM_SIZE, the system commands SC_MINIMIZE, SC_RESTORE and SC_CLOSE,
// activation), so that menus, drop-downs and boxes open where the window is now, and a click or
// a key lands on the control drawn under it. Every call is safe from any thread and never waits
// for the window's thread.
#include "platform/win32/Types.h"

namespace platform {

// The private message that carries a change to the window's thread; DispatchMessage acts on it
// before any window procedure could see it.
inline constexpr UINT kDisplayChangeMessage = 0x03E0;

enum class DisplayChange : WPARAM {
  Sized = 1,       // the display resized the window (lParam: width and height)
  Focused = 2,     // the display gave the window the keyboard
  KeyboardLeft = 3, // the display gave the keyboard to a window of another program
  Dismissed = 4     // the display closed a menu's popup or a drop-down list
};

// The window now stands at topLeft on the screen. Its rectangle changes at once, so that input
// that follows is routed by the new place; WM_MOVE follows on its thread. False when the window
// is gone, is not a top-level window, or already stands there.
bool DisplayMovedWindow(HWND window, POINT topLeft);

// The display made the window this size; its thread sizes it as SetWindowPos would (WM_SIZE and a
// repaint). Only a window with a sizing border (WS_THICKFRAME) takes a size; false for others.
bool DisplayResizedWindow(HWND window, SIZE size);

// The display minimised or restored the window: the window's own SC_MINIMIZE or SC_RESTORE, sent
// only when the window is not in that state already. An owned window reported minimised is taken
// as its owner minimised (a manager minimises owned windows with their owner): the owner gets
// SC_MINIMIZE and hides its owned windows until it is restored.
bool DisplayMinimizedWindow(HWND window);
bool DisplayRestoredWindow(HWND window);

// The display asked the window to close: the window's own SC_CLOSE, as from its close box. A
// window disabled under a modal dialog or box does not close; the window in front of it is
// activated instead, as a click on it would do. A menu's popup or a drop-down list is not
// destroyed under the menu or combo box that shows it: the menu ends, the list closes up, as
// after a click elsewhere.
bool DisplayClosedWindow(HWND window);

// The display gave the keyboard to the window: it becomes the active window, or, when a modal
// dialog or box in front of it disables it, that dialog or box does.
bool DisplayFocusedWindow(HWND window);

// The display gave the keyboard to another program: the active window is deactivated (its title
// bar drawn inactive, its focus dropped) until the display or a click gives it back.
bool DisplayKeyboardLeft();

// For DispatchMessage, on the window's thread.
LRESULT RunDisplayChange(const MSG& msg);

}  // namespace platform
