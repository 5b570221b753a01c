/*
 * Serves the time from an installed test function, or from the steady clock when there is none.
 */
#include "platform/core/Clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace platform {
namespace {
std::mutex g_clockLock;
ClockFn g_clock;  // empty: the steady clock
}  // namespace

uint64_t NowMs() {
  {
    std::lock_guard<std::mutex> lock(g_clockLock);
    // The function runs with the lock held, so it must not call NowMs or SetClockForTesting
    // itself.
    if (g_clock) return g_clock();
  }
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount() { return static_cast<uint32_t>(NowMs()); }

void SetClockForTesting(ClockFn fn) {
  std::lock_guard<std::mutex> lock(g_clockLock);
  g_clock = std::move(fn);
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
