#pragma once
// Waiting in tests until another thread of this process has gone to sleep in the kernel: it sits
// in a call that blocks (a poll on its events or socket, a futex, an accept). A test that checks
// what ends a blocking call (a stop event, a close, a release) gives it once the call waits,
// instead of after a pause that hopes the call has begun by then.
//
// A thread may also sleep a moment on the way to that call (a lock another thread holds); then
// the test gives its signal early, and the call returns at once as it would for a signal given
// before it began. Either way what the test checks holds, so the wait never makes it fail.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/core/ThreadId.h"
#include "platform/core/testing/Eventually.h"

namespace platform::Testing {

// How long WhenAsleep waits for the thread to sleep before it gives its step anyway.
inline constexpr uint32_t kAsleepWaitMs = 10000;

// Watches one thread's state in /proc. The file is opened once and read again each time, so a
// test may look while the process has no descriptor left.
class ThreadWatch {
 public:
  // threadId: the thread's GetCurrentThreadId.
  explicit ThreadWatch(uint32_t threadId)
      : m_fd(::open(("/proc/self/task/" + std::to_string(threadId) + "/stat").c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ThreadWatch() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ThreadWatch(const ThreadWatch&) = delete;
  ThreadWatch& operator=(const ThreadWatch&) = delete;

  // Whether the thread sleeps now (state S); false once it has ended.
  bool Asleep() const {
    char text[512];
    const ssize_t got = m_fd < 0 ? -1 : ::pread(m_fd, text, sizeof text, 0);
    if (got <= 0) return false;
    // "tid (name) S ...": the name may hold blanks and parentheses; the state follows the last ')'.
    const std::string_view line(text, static_cast<size_t>(got));
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string_view::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
  }

  // Waits up to ms until the thread sleeps, or until also() holds (what the thread does when it
  // does not wait at all, so that a test of a wait that never began goes on at once).
  bool UntilAsleep(uint32_t ms, const std::function<bool()>& also = nullptr) const {
    return Eventually([&] { return Asleep() || (also && also()); }, ms);
  }

 private:
  const int m_fd;
};

inline bool UntilThreadAsleep(uint32_t threadId, uint32_t ms, const std::function<bool()>& also = nullptr) {
  return ThreadWatch(threadId).UntilAsleep(ms, also);
}

// Whether every thread of the process but the caller sleeps (or has ended): the threads a test
// started, and those the code under test started, have all come to a wait.
inline bool OtherThreadsAsleep() {
  const std::string self = std::to_string(GetCurrentThreadId());
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool asleep = true;
  while (const dirent* entry = ::readdir(tasks)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == self) continue;
    const uint32_t id = static_cast<uint32_t>(std::strtoul(name.c_str(), nullptr, 10));
    // A thread that ended between the listing and the look counts as asleep.
    const ThreadWatch watch(id);
    if (!watch.Asleep() && ::access(("/proc/self/task/" + name).c_str(), F_OK) == 0) asleep = false;
  }
  ::closedir(tasks);
  return asleep;
}

// Waits up to ms until every other thread of the process sleeps, or until also() holds.
inline bool UntilOtherThreadsAsleep(uint32_t ms, const std::function<bool()>& also = nullptr) {
  return Eventually([&] { return OtherThreadsAsleep() || (also && also()); }, ms);
}

// Runs step on a thread of its own once the thread threadId sleeps (at the latest after
// kAsleepWaitMs): the step that ends the blocking call that thread makes next. The caller joins it.
inline std::thread WhenAsleep(uint32_t threadId, std::function<void()> step) {
  return std::thread([threadId, step = std::move(step)] {
    UntilThreadAsleep(threadId, kAsleepWaitMs);
    step();
  });
}

}  // namespace platform::Testing
