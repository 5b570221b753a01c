#pragma once
// Waiting in tests for what another thread or process does: bounded by time, not by a count of
// naps, since on a loaded machine each nap may last far longer than asked.
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/core/Clock.h"

namespace platform::Testing {

// Polls done every few milliseconds until it holds (true) or ms have passed (false). The bound is
// real time, read from the steady clock itself: a test may have replaced the process's clock (a
// scripted user owns it while it lives, and only its own steps move it), and a wait bounded by
// that clock would never end.
inline bool Eventually(const std::function<bool()>& done, uint32_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    SleepMs(2);
  }
  return true;
}

}  // namespace platform::Testing
