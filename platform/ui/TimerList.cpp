/*
 * Keeps a thread's timers in an unsorted vector and scans it for each request. Callers pass the
 * current time in, so no clock is read here. NextDueIn tells the owner how long it may wait before
 * Due, without a filter, has a tick to give.
 */
#include "platform/ui/TimerList.h"

#include <algorithm>

namespace platform {

UINT_PTR TimerList::Set(HWND window, UINT_PTR id, UINT periodMs, TIMERPROC callback, uint64_t now) {
  if (window == nullptr) {
    // Thread timers: a known id is replaced, any other gets a new one.
    const bool known = std::any_of(timers_.begin(), timers_.end(),
                                   [&](const Timer& t) { return t.window == nullptr && t.id == id; });
    // An unknown id, 0 included, gives way to the next serial, so the caller needs the returned
    // one to kill the timer.
    if (!known) id = nextThreadId_++;
  }
  for (Timer& t : timers_)
    if (t.window == window && t.id == id) {
      t = Timer{window, id, periodMs, callback, now + periodMs};
      return id;
    }
  timers_.push_back(Timer{window, id, periodMs, callback, now + periodMs});
  return id;
}

bool TimerList::Kill(HWND window, UINT_PTR id) {
  const auto it = std::find_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

void TimerList::KillAll(HWND window) {
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
}

std::optional<Timer> TimerList::Due(uint64_t now, HWND filter, bool take) {
  Timer* first = nullptr;
  for (Timer& t : timers_)
    if (t.due <= now && (filter == nullptr || t.window == filter) && (first == nullptr || t.due < first->due))
      first = &t;
  if (first == nullptr) return std::nullopt;
  const Timer found = *first;
  // Due at 1000 with a period of 100 and taken at 1350, it is next due at 1450.
  if (take) first->due = now + first->periodMs;
  return found;
}

int64_t TimerList::NextDueIn(uint64_t now) const {
  int64_t next = -1;
  for (const Timer& t : timers_) {
    const int64_t in = t.due <= now ? 0 : static_cast<int64_t>(t.due - now);
    if (next < 0 || in < next) next = in;
  }
  return next;
}

}  // namespace platform
