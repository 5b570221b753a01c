#pragma once
// Checking in tests that a blocking call was ended by what the test gave it (a stop, a close, an
// abort, a destruction) and not by one of its own time-outs: the test makes those time-outs far
// longer than its wait, runs the call on a thread of its own and waits for its return as an event.
// A call that did not return in time is let go (release) before the join, so a broken stop makes
// the test fail within the wait rather than hang.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/core/ThreadId.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ThreadAsleep.h"

namespace platform::Testing {

// Runs call on a thread of its own and waits up to ms for it to return. whenAsleep, when given,
// runs once that thread sleeps in the call; release, when given, runs after the wait whatever its
// outcome, and the thread is joined after it. Whether the call returned within ms.
inline bool ReturnsWithin(uint32_t ms, const std::function<void()>& call,
                          const std::function<void()>& whenAsleep = nullptr,
                          const std::function<void()>& release = nullptr) {
  std::atomic<uint32_t> caller{0};
  std::atomic<bool> returned{false};
  std::thread calling([&] {
    caller = GetCurrentThreadId();
    call();
    returned = true;
  });
  std::thread stepping;
  if (whenAsleep && Eventually([&] { return caller.load() != 0; }, ms))
    stepping = WhenAsleep(caller.load(), whenAsleep);
  const bool inTime = Eventually([&] { return returned.load(); }, ms);
  if (release) release();
  calling.join();
  if (stepping.joinable()) stepping.join();
  return inTime;
}

}  // namespace platform::Testing
