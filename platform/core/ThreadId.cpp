/*
 * Asks the kernel for a thread's id on its first call, then answers from thread-local storage.
 */
#include "platform/core/ThreadId.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

uint32_t GetCurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

}  // namespace platform
