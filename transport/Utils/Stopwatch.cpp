/*
 * Turns a stored start time into elapsed and remaining milliseconds; the frame wait is the
 * remaining time of a single period.
 */
#include "transport/Utils/Stopwatch.h"

#include "platform/core/Clock.h"

namespace Transport {
namespace {

constexpr int32_t kNoRateWaitMs = 2000;

}  // namespace

uint64_t CStopwatch::Now() { return platform::NowMs(); }

uint32_t CStopwatch::Elapsed() const { return static_cast<uint32_t>(Now() - m_start); }

uint32_t CStopwatch::GetRemaining(int32_t ms) const {
  if (ms <= 0) return 0;
  const uint32_t elapsed = Elapsed();
  return elapsed >= static_cast<uint32_t>(ms) ? 0 : static_cast<uint32_t>(ms) - elapsed;
}

uint32_t CStopwatch::GetFrameWait(float fps) const {
  if (fps == 0.0f) return GetRemaining(kNoRateWaitMs);
  const double period = 1000.0 / fps;
  // Negative and not-a-number rates have no period left.
  if (!(period > 0.0)) return 0;
  // At 25 fps the period is 40 ms, so 15 ms after the start 25 remain. The cap keeps tiny rates
  // castable.
  return GetRemaining(period >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(period));
}

}  // namespace Transport
