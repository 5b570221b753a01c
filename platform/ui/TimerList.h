#pragma once
// The timers of one thread, due on the process's injectable clock. A timer yields one tick when
// it is due and is then due again one period after that moment, so missed periods never pile
// up. Used only by the thread that owns them.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/Types.h"

namespace platform {

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT periodMs = 0;
  TIMERPROC callback = nullptr;
  uint64_t due = 0;
};

class TimerList {
 public:
  // Adds a timer, or replaces the one with the same window and id (its period starts anew). A
  // thread timer (null window) gets a new id. The id.
  UINT_PTR Set(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback, uint64_t now);
  bool Kill(HWND window, UINT_PTR id);
  void KillAll(HWND window);
  // The first due timer for the window filter (null: any); with take, it is due again one
  // period from now.
  std::optional<Timer> Due(uint64_t now, HWND filter, bool take);
  // Milliseconds until the next timer is due (0 when one is), or -1 without timers.
  int64_t NextDueIn(uint64_t now) const;

 private:
  std::vector<Timer> timers_;
  UINT_PTR nextThreadId_ = 1;
};

}  // namespace platform
