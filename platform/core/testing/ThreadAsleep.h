#pragma once
// Waiting in tests until another thread of this process has gone to sleep in the kernel: it sits
// in a call that blocks (a poll on its events or socket, a futex, an accept). A test that checks
// what ends a blocking call (a stop event, a close, a release) gives it once the call waits,
// instead of after a pause that hopes the call has begun by then.
//
// A thread may also sleep a moment on the way to that call (a lock another thread holds); then
// the test gives its signal early, and the call returns at once as it would for a signal given
// before it began. Either way what the test checks holds, so the wait never makes it fail.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/core/ThreadId.h"
#include "platform/core/testing/Eventually.h"

namespace platform::Testing {

// Whether the thread (its GetCurrentThreadId) sleeps now: state S in /proc. False for a thread
// that has ended.
inline bool ThreadAsleep(uint32_t threadId) {
  std::ifstream stat("/proc/self/task/" + std::to_string(threadId) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "tid (name) S ...": the name may hold blanks and parentheses, the state follows the last ')'.
  const size_t nameEnd = text.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < text.size() && text[nameEnd + 2] == 'S';
}

// Waits up to ms until the thread sleeps, or until also() holds (what the thread does when it
// does not wait at all, so that a test of a wait that never began ends at once).
inline bool UntilThreadAsleep(uint32_t threadId, uint32_t ms, const std::function<bool()>& also = nullptr) {
  return Eventually([&] { return ThreadAsleep(threadId) || (also && also()); }, ms);
}

}  // namespace platform::Testing
