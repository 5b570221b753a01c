#pragma once
// Waiting in tests for what another thread or process does: bounded by time, not by a count of
// naps, since on a loaded machine each nap may last far longer than asked.
#include <cstdint>
#include <functional>

#include "platform/core/Clock.h"

namespace platform::testing_support {

// Polls done every few milliseconds until it holds (true) or ms have passed (false).
inline bool Eventually(const std::function<bool()>& done, uint32_t ms) {
  const uint64_t until = NowMs() + ms;
  while (!done()) {
    if (NowMs() >= until) return false;
    SleepMs(2);
  }
  return true;
}

}  // namespace platform::testing_support
