#pragma once
// Message boxes. A process-wide responder, when one is installed, answers every box instead of
// a person (the scripted user of tests installs one): it is told the owner, text, title and
// flags and gives the button. Without a responder the box is a modal dialog of ours with the
// platform's icons and button sets when a backend presents the windows; with nothing presented
// it answers its default button at once (MB_DEFBUTTON2 and up choose a later button), as nobody
// is there to see it. Whoever answers, every box is also written as one line on standard error
// ("program: caption: text", or "program: text" when the caption is empty); a program that may
// show a box starts its display backend first, so that the box shows when there is a display.
//
// The dialog: Enter presses the default button, Escape and the close box Cancel (OK in a box with
// only OK; nothing, and a disabled close box, when there is neither), a button's letter presses
// it. Ended by EndModalLoops, it answers the button that declines: Cancel, else No, else Abort,
// else OK.
#include <functional>
#include <string>

#include "platform/win32/Dialogs.h"
#include "platform/win32/Types.h"

namespace platform {

// Button sets, icons and default buttons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// One box as it was asked for.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT flags = 0;
};

// Shows a box (a null caption is "Error", as the platform's); the button chosen, 0 on failure.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT flags);

// The buttons a box of these flags offers, in order, and the one that is the default.
int MessageBoxButtonCount(UINT flags);
int MessageBoxButton(UINT flags, int index);
int MessageBoxDefaultButton(UINT flags);

// The box as a dialog, whatever backend and responder there are (MessageBox uses it); the button
// chosen.
int ShowMessageBoxDialog(const MessageBoxRequest& request);

// Installs the process's responder (null removes it); the former one.
using MessageBoxResponder = std::function<int(const MessageBoxRequest&)>;
MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder);

}  // namespace platform
