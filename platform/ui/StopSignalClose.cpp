#include "platform/ui/StopSignalClose.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/Clock.h"
#include "platform/core/StopSignals.h"
#include "platform/core/ThreadId.h"
#include "platform/sync/Worker.h"

namespace platform {

void CloseOnStopSignals(StopSignalClose how) {
  const sigset_t stopSignals = BlockStopSignals();
  const DWORD windowThread = GetCurrentThreadId();
  // It lives as long as the process: it only waits for a signal and asks the window thread to end.
  static auto* signalWaiter = new Worker;
  signalWaiter->Start([stopSignals, windowThread, how](RequestQueue&) {
    int received = 0;
    sigwait(&stopSignals, &received);
    const uint64_t deadline = NowMs() + kStopSignalExitLimitMs;
    HWND closed = nullptr;
    for (uint64_t now = NowMs(); now < deadline; now = NowMs()) {
      const HWND window = how.window ? how.window() : nullptr;
      if (window == nullptr && closed == nullptr && how.endAtOnceWithoutWindow) std::_Exit(128 + received);
      EndModalLoops(windowThread, window);
      if (window != nullptr && window != closed && PostMessage(window, how.closeMessage, 0, 0))
        closed = window;
      const timespec step{0, static_cast<long>(kStopSignalCloseStepMs) * 1000000L};
      // A second signal once the window was asked ends the program at once; job control's stop
      // and continue (EINTR) and the step's end only look again.
      if (sigtimedwait(&stopSignals, nullptr, &step) > 0 && closed != nullptr) std::_Exit(128 + received);
    }
    std::fprintf(stderr, "%s: did not end within %u ms of the stop signal; ending now.\n", how.program,
                 static_cast<unsigned>(kStopSignalExitLimitMs));
    std::_Exit(128 + received);
  });
}

}  // namespace platform
