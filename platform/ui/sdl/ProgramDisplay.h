#pragma once
// How a program with windows starts on the display, and what it does without one. A program that
// can do its job headless goes on headless (its boxes on standard error, answered at once); one
// that needs a person at its windows says on standard error that there is no display and how to
// give it one, and ends, rather than run where nobody sees it and wait for ever on a dialog.

namespace platform {

// What a program does where there is no display.
enum class WithoutDisplay {
  kRunHeadless,      // it does its job headless
  kHeadlessIfAsked,  // it needs a person at its windows, unless TARVO_UI_BACKEND=headless asks
                     // for it headless (a script or a test then drives its windows)
  kCannotRun,        // it needs a person at its windows whatever is asked
};

// The exit code of a program that needs a display and has none (the "service unavailable" of
// sysexits.h).
inline constexpr int kExitNoDisplay = 69;

// Starts the display backend (UseDisplayBackend) for a program of the kind given. True when the
// program goes on, on the display or headless; false once it has said on standard error that
// there is no display and how to give it one (`otherwise`, when given, names another way, such as
// an option that runs it without a window): the program then ends with kExitNoDisplay.
bool StartDisplay(WithoutDisplay kind, const char* otherwise = nullptr);

}  // namespace platform
