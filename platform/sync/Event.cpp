#include "platform/sync/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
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

// One thread's wait on several events: the events it is linked to wake it when set.
struct EventWaiter {
  std::mutex lock;
  std::condition_variable wake;
  bool woken = false;

  void Wake() {
    {
      std::lock_guard<std::mutex> g(lock);
      woken = true;
    }
    wake.notify_one();
  }
};

struct EventWaitLink {
  EventWaiter* waiter = nullptr;
  EventWaitLink* previous = nullptr;
  EventWaitLink* next = nullptr;
};

// Links one waiter to every (non-null) event of a wait for as long as the wait lasts. An event
// wakes its linked waiters under its own lock, and a waiter unlinks under that lock before it
// goes, so a wake never reaches a waiter that has returned.
class EventWaitScope {
 public:
  explicit EventWaitScope(std::span<Event* const> events) : events_(events) {
    if (events.size() > kInlineLinks) more_.resize(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] == nullptr) continue;
      LinkAt(i).waiter = &waiter_;
      events[i]->Link(LinkAt(i));
    }
  }
  ~EventWaitScope() {
    for (size_t i = 0; i < events_.size(); ++i)
      if (events_[i] != nullptr) events_[i]->Unlink(LinkAt(i));
  }
  EventWaitScope(const EventWaitScope&) = delete;
  EventWaitScope& operator=(const EventWaitScope&) = delete;

  // Sleeps until a linked event is set (or was set since the last sleep) or `timeoutMs` pass
  // (kPollNoLimit: no limit).
  void Sleep(int timeoutMs) {
    std::unique_lock<std::mutex> l(waiter_.lock);
    if (timeoutMs == kPollNoLimit)
      waiter_.wake.wait(l, [this] { return waiter_.woken; });
    else
      waiter_.wake.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return waiter_.woken; });
    waiter_.woken = false;
  }

 private:
  // Most waits watch one to four events; their links live here without an allocation.
  static constexpr size_t kInlineLinks = 4;
  EventWaitLink& LinkAt(size_t i) { return more_.empty() ? inline_[i] : more_[i]; }

  std::span<Event* const> events_;
  EventWaiter waiter_;
  EventWaitLink inline_[kInlineLinks];
  std::vector<EventWaitLink> more_;
};

Event::Event(EventKind kind, bool initiallySet) : kind_(kind), set_(initiallySet) {}

Event::~Event() {
  if (fd_ >= 0) ::close(fd_);
}

void Event::Set() {
  std::lock_guard<std::mutex> g(lock_);
  if (set_) return;
  set_ = true;
  if (fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
  for (EventWaitLink* link = waiters_; link != nullptr; link = link->next) link->waiter->Wake();
}

void Event::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  if (!set_) return;
  set_ = false;
  if (fd_ >= 0) {
    uint64_t value;
    (void)!::read(fd_, &value, sizeof value);
  }
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> g(lock_);
  return set_;
}

bool Event::TryClaim() {
  std::lock_guard<std::mutex> g(lock_);
  if (!set_) return false;
  if (kind_ == EventKind::Auto) {
    set_ = false;
    if (fd_ >= 0) {
      uint64_t value;
      (void)!::read(fd_, &value, sizeof value);
    }
  }
  return true;
}

int Event::Fd() const {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0) fd_ = ::eventfd(set_ ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_;
}

void Event::Link(EventWaitLink& link) {
  std::lock_guard<std::mutex> g(lock_);
  link.previous = nullptr;
  link.next = waiters_;
  if (waiters_ != nullptr) waiters_->previous = &link;
  waiters_ = &link;
}

void Event::Unlink(EventWaitLink& link) {
  std::lock_guard<std::mutex> g(lock_);
  if (link.previous != nullptr)
    link.previous->next = link.next;
  else
    waiters_ = link.next;
  if (link.next != nullptr) link.next->previous = link.previous;
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

int WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
  EventWaitScope scope(events);
  const uint64_t deadline = Deadline(timeoutMs);
  for (;;) {
    // The states first, in index order, so that a set event wins over a zero time-out and the
    // lowest set index wins over the others.
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i] != nullptr && events[i]->TryClaim()) return static_cast<int>(i);
    const int timeout = PollTimeout(timeoutMs, deadline);
    if (timeout == 0) return kWaitTimeout;
    // Woken by a set event that another waiter may claim first (an auto-reset one), or by the
    // time: look again.
    scope.Sleep(timeout);
  }
}

int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

int WaitFd(int fd, short pollEvents, std::initializer_list<const Event*> stops, uint32_t timeoutMs) {
  std::vector<pollfd> fds;
  for (const Event* e : stops) {
    if (e == nullptr) continue;
    if (e->IsSet()) return kFdStopped;
    // A stop event whose descriptor cannot be made could not end the wait: fail it instead.
    const int stopFd = e->Fd();
    if (stopFd < 0) return kFdWaitFailed;
    fds.push_back(pollfd{stopFd, POLLIN, 0});
  }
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
