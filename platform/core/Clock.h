#pragma once
// The one monotonic millisecond clock of the process. Tick counts, time-outs and pacing all
// derive from it; tests may install a clock of their own.
#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds since an arbitrary origin; never goes backwards and never wraps.
uint64_t NowMs();

// The 32-bit tick count of the Win32 API, derived from NowMs() (wraps after 49.7 days).
uint32_t GetTickCount();

// Replaces the clock until the returned guard's scope ends; pass nullptr for the real one.
using ClockFn = std::function<uint64_t()>;
void SetClockForTesting(ClockFn fn);

// Sleeps for about ms milliseconds (real time, whatever clock is installed).
void SleepMs(uint32_t ms);

}  // namespace platform
