#include "platform/sync/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/core/Clock.h"

namespace platform {
namespace {

// poll()'s time-out for waiting without limit.
constexpr int kPollNoLimit = -1;

// Milliseconds left until deadline for poll(), or kPollNoLimit.
int PollTimeout(uint32_t timeoutMs, uint64_t deadline) {
  if (timeoutMs == kInfinite) return kPollNoLimit;
  uint64_t now = NowMs();
  if (now >= deadline) return 0;
  uint64_t left = deadline - now;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

uint64_t Deadline(uint32_t timeoutMs) { return timeoutMs == kInfinite ? UINT64_MAX : NowMs() + timeoutMs; }

int PollRetry(pollfd* fds, nfds_t n, int timeout) {
  for (;;) {
    int r = ::poll(fds, n, timeout);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

Event::Event(EventKind kind, bool initiallySet) : kind_(kind) {
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (initiallySet) Set();
}

Event::~Event() {
  if (fd_ >= 0) ::close(fd_);
}

void Event::Set() {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0 || set_) return;
  uint64_t one = 1;
  if (::write(fd_, &one, sizeof one) == sizeof one) set_ = true;
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0 || !set_) return;
  uint64_t value;
  (void)!::read(fd_, &value, sizeof value);
  set_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(lock_);
  return set_;
}

bool Event::TryClaim() {
  std::lock_guard<std::mutex> g(lock_);
  if (!set_) return false;
  if (kind_ == EventKind::Auto) {
    uint64_t value;
    (void)!::read(fd_, &value, sizeof value);
    set_ = false;
  }
  return true;
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<size_t> index;
  fds.reserve(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == nullptr) continue;
    if (!events[i]->Valid()) return kWaitFailed;
    fds.push_back(pollfd{events[i]->Fd(), POLLIN, 0});
    index.push_back(i);
  }
  const uint64_t deadline = Deadline(timeoutMs);
  for (;;) {
    // Check the states first so that a set event wins over a zero time-out.
    for (size_t k = 0; k < fds.size(); ++k)
      if (events[index[k]]->IsSet() && events[index[k]]->TryClaim()) return static_cast<int>(index[k]);
    int timeout = PollTimeout(timeoutMs, deadline);
    if (timeout == 0 && timeoutMs != kInfinite && NowMs() >= deadline) return kWaitTimeout;
    int r = PollRetry(fds.data(), fds.size(), timeout);
    if (r < 0) return kWaitFailed;
    if (r == 0) {
      if (timeoutMs != kInfinite && NowMs() >= deadline) return kWaitTimeout;
      continue;
    }
    for (size_t k = 0; k < fds.size(); ++k)
      if ((fds[k].revents & POLLIN) && events[index[k]]->TryClaim()) return static_cast<int>(index[k]);
    // Another waiter took an auto-reset event first: wait again for the time left.
  }
}

int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

int WaitFd(int fd, short pollEvents, std::initializer_list<const Event*> stops, uint32_t timeoutMs) {
  std::vector<pollfd> fds;
  for (const Event* e : stops)
    if (e != nullptr && e->Valid()) fds.push_back(pollfd{e->Fd(), POLLIN, 0});
  const size_t nStops = fds.size();
  fds.push_back(pollfd{fd, pollEvents, 0});
  const uint64_t deadline = Deadline(timeoutMs);
  for (;;) {
    for (const Event* e : stops)
      if (e != nullptr && e->IsSet()) return kFdStopped;
    int r = PollRetry(fds.data(), fds.size(), PollTimeout(timeoutMs, deadline));
    if (r < 0) return kFdWaitFailed;
    for (size_t k = 0; k < nStops; ++k)
      if (fds[k].revents & POLLIN) return kFdStopped;
    if (fds[nStops].revents & POLLNVAL) return kFdWaitFailed;
    if (fds[nStops].revents) return kFdReady;
    if (timeoutMs != kInfinite && NowMs() >= deadline) return kFdTimedOut;
  }
}

}  // namespace platform
