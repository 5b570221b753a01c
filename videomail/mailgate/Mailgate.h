#pragma once
// mailgate: opens one video message. Started with a descriptor file or a link of its own scheme,
// it reads the descriptor, hosts the player control in its window and hands it the message; the
// soft-key bar's Play plays it and OK ends the program. Every start also registers the file
// type, the link scheme and the player control library; one launcher runs at a time.
#include "platform/win32/Types.h"

namespace VideoMail {

inline constexpr const char* kMailgateWindowName = "Tarvo Video Mail";
inline constexpr int IDR_MAILGATE_MENUBAR = 101;
inline constexpr int IDM_MAILGATE_PLAY = 104;
// What the set-up of the player gave, for tests: kNotSetUp before it ran, then
// HandMessageToPlayer's result or kNoPlayerControl (PlayerSetup.h).
inline constexpr int kNotSetUp = 1;

// The program's exit code when the player library could not be registered (its box says so).
inline constexpr int kMailgateNoPlayerLibrary = 1;
// The program's exit code when the message's window (or its soft-key bar) could not be made.
inline constexpr int kMailgateNoWindow = 1;
// The program's exit code when the message's descriptor could not be read: its box names the
// file or link and the reason (no such file, a host that is not found, a port nothing listens on
// or that is no port, an answer other than 2xx). No window is made for it.
inline constexpr int kMailgateNoMessage = 4;
// The program's exit code when the player control could not be made or refused the message: its
// box says which step failed, and the window ends with it.
inline constexpr int kMailgateNotPlayed = 5;

// The program on its arguments (argv[0] is the program's name): the last message's wParam, or 0
// when it ended before its window (another launcher runs, or the page was opened for want of an
// argument); kMailgateNoPlayerLibrary; kMailgateNoWindow, with why on standard error;
// kMailgateNoMessage or kMailgateNotPlayed, with why in a box (on standard error too);
// kExitPageNotOpened, with why on standard error; or platform::kExitNoDisplay when a message came
// without a display to play it on.
int MailgateMain(int argc, char** argv);
int MailgateSetUpResult();
// The window's soft-key bar while it runs.
platform::HWND MailgateMenuBar();

}  // namespace VideoMail
