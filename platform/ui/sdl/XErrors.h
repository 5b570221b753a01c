#pragma once
// Xlib's answer to harmless X errors, which its default handler answers by ending the program.
// - SDL wakes its waiting thread by sending an X event to one of its windows over a second
//   connection; when the thread destroys that window first, the server answers the send with
//   BadWindow (the thread it was meant to wake is awake already).
// - Another client may destroy one of our windows (a window manager's last resort, a tool such as
//   xdotool); until the backend hears of it, what it draws into or asks of that window is answered
//   with BadWindow or BadDrawable. The backend names each X window it shows, and those answers
//   about its own windows are dropped: the window is gone, and the backend treats its going as
//   the window's close.
// - SDL gives the keyboard to a window only after asking the server whether it is mapped; a window
//   manager may unmap it in between (a person minimising it), and the server then answers the
//   focus request with BadMatch. That answer is dropped whichever window it names (the server
//   names none for it): the request did nothing, and the backend follows the display's keyboard
//   wherever it went.
// Every other error goes to the handler installed before the filter.

namespace platform {

// Installs the filter in front of the current X error handler. Call before SDL starts its video,
// which keeps the handler it finds and calls it for every error.
void InstallXErrorFilter();

// The backend shows a window in this X window (any thread). Kept, a bounded number of them, after
// the window goes: a late answer about it may still come.
void NoteOwnXWindow(unsigned long xwindow);

}  // namespace platform
