#pragma once
// The one monotonic millisecond clock of the process. Tick counts, time-outs and pacing all
// derive from it; tests may install a clock of their own.
#include <cstdint>
#include <functional>
#include <utility>

namespace platform {

// Milliseconds since an arbitrary origin; never goes backwards and never wraps.
uint64_t NowMs();

// The 32-bit tick count of the Win32 API, derived from NowMs() (wraps after 49.7 days).
uint32_t GetTickCount();

// Replaces the clock for the whole process; pass nullptr to return to the real one.
using ClockFn = std::function<uint64_t()>;
void SetClockForTesting(ClockFn fn);

// Installs a test clock for its own scope, so that a test that ends early (a failed assertion)
// still gives the real clock back.
class ScopedClockForTesting {
 public:
  explicit ScopedClockForTesting(ClockFn fn) { SetClockForTesting(std::move(fn)); }
  ~ScopedClockForTesting() { SetClockForTesting(nullptr); }
  ScopedClockForTesting(const ScopedClockForTesting&) = delete;
  ScopedClockForTesting& operator=(const ScopedClockForTesting&) = delete;
};

// Sleeps for about ms milliseconds (real time, whatever clock is installed).
void SleepMs(uint32_t ms);

}  // namespace platform
