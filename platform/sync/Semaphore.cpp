#include "platform/sync/Semaphore.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/core/Clock.h"

namespace platform {

// The eventfd in semaphore mode holds the free slots: each read takes exactly one and fails
// with EAGAIN at zero, so waiters race safely; poll() sees it readable while a slot is free.
Semaphore::Semaphore(uint32_t initial, uint32_t maximum) : maximum_(maximum), count_(initial) {
  fd_ = ::eventfd(initial, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
}

Semaphore::~Semaphore() {
  if (fd_ >= 0) ::close(fd_);
}

int Semaphore::Acquire(uint32_t timeoutMs, const Event* stop) { return Acquire(timeoutMs, {stop}); }

int Semaphore::Acquire(uint32_t timeoutMs, std::initializer_list<const Event*> stops) {
  if (fd_ < 0) return kWaitFailed;
  const uint64_t deadline = timeoutMs == kInfinite ? UINT64_MAX : NowMs() + timeoutMs;
  for (;;) {
    for (const Event* stop : stops)
      if (stop != nullptr && stop->IsSet()) return kStopped;
    uint64_t value;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (::read(fd_, &value, sizeof value) == sizeof value) {
        --count_;
        return kAcquired;
      }
    }
    uint32_t left = kInfinite;
    if (timeoutMs != kInfinite) {
      uint64_t now = NowMs();
      if (now >= deadline) return kWaitTimeout;
      left = static_cast<uint32_t>(deadline - now);
    }
    int r = WaitFd(fd_, POLLIN, stops, left);
    if (r == kFdStopped) return kStopped;
    if (r == kFdWaitFailed) return kWaitFailed;
  }
}

bool Semaphore::Release() {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0 || count_ >= maximum_) return false;
  uint64_t one = 1;
  if (::write(fd_, &one, sizeof one) != sizeof one) return false;
  ++count_;
  return true;
}

}  // namespace platform
