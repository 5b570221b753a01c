#pragma once
// A windowed program ended by SIGINT or SIGTERM as its close ends it: the boxes, menus and
// dialogs open above its main window are ended as though dismissed, and the main window is asked
// to close, so that whatever the program saves at its end is saved. The signals are taken on a
// thread of their own (blocked everywhere else: every thread made later inherits the mask).
#include <functional>

#include "platform/ui/Ui.h"

namespace platform {

// How long a program may take to end in order after a stop signal; past it, it ends at once.
inline constexpr uint32_t kStopSignalExitLimitMs = 30000;
// How often the signal's waiter looks again at what is open.
inline constexpr uint32_t kStopSignalCloseStepMs = 200;

struct StopSignalClose {
  // The program's name, for the line said when it does not end in time.
  const char* program = "";
  // The window whose close ends the program (nullptr while there is none).
  std::function<HWND()> window;
  // The message that closes it.
  UINT closeMessage = WM_CLOSE;
  // Before the window exists there is nothing to save: the program ends at once by the signal.
  // Otherwise the boxes of the window thread are ended and the waiter looks again.
  bool endAtOnceWithoutWindow = true;
};

// Call on the window thread before any other thread starts. At each step the waiter ends the
// modal loops above the window on the window thread and asks each window it finds to close, once;
// a program that has not ended within kStopSignalExitLimitMs, or that gets a second signal after
// its window was asked, ends at once with 128 + the signal.
void CloseOnStopSignals(StopSignalClose how);

}  // namespace platform
