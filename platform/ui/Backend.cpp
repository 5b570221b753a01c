#include "platform/ui/Backend.h"

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

struct BackendSlot {
  std::mutex lock;
  std::shared_ptr<Backend> backend = std::make_shared<HeadlessBackend>();
};

BackendSlot& Slot() {
  static BackendSlot* slot = new BackendSlot;
  return *slot;
}

// The backend in use, kept alive by every thread that uses it at the moment.
thread_local std::shared_ptr<Backend> t_current;

}  // namespace

int HeadlessBackend::Wait(pollfd* fds, size_t count, int timeoutMs) {
  for (;;) {
    const int r = ::poll(fds, count, timeoutMs);
    if (r >= 0 || errno != EINTR) return r;
  }
}

Backend& CurrentBackend() {
  std::lock_guard<std::mutex> lock(Slot().lock);
  t_current = Slot().backend;
  return *t_current;
}

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(Slot().lock);
  Slot().backend = backend ? std::move(backend) : std::make_shared<HeadlessBackend>();
}

}  // namespace platform
