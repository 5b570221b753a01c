#pragma once
// Win32-style events over eventfd, so that a thread can wait for events and sockets together
// with one poll(). A manual-reset event stays set until Reset; an auto-reset event releases one
// waiter and resets itself.
#include <poll.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class EventKind { Manual, Auto };

class Event {
 public:
  explicit Event(EventKind kind = EventKind::Manual, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // False when the eventfd could not be made; such an event never waits successfully.
  bool Valid() const { return fd_ >= 0; }

  void Set();
  void Reset();
  // Polls without waiting (does not consume an auto-reset event).
  bool IsSet() const;
  // Waits up to timeoutMs (kInfinite: no limit). True when the event fired; an auto-reset
  // event is consumed by the waiter that returns true.
  bool Wait(uint32_t timeoutMs = kInfinite);

  // The descriptor poll() sees readable while the event is set.
  int Fd() const { return fd_; }
  EventKind Kind() const { return kind_; }

  // Called after poll() saw Fd() readable: claims the event. Always true for a manual event;
  // for an auto event, true only for the one caller that consumed it.
  bool TryClaim();

 private:
  EventKind kind_;
  int fd_ = -1;
  mutable std::mutex lock_;
  bool set_ = false;
};

// Results of the multi-object waits besides the index of the event that fired.
inline constexpr int kWaitTimeout = -1;
inline constexpr int kWaitFailed = -2;

// Waits until any of the events is set: its index, kWaitTimeout or kWaitFailed. When several
// are set, the lowest index wins (as WaitForMultipleObjects does). Null entries are ignored.
int WaitAny(std::span<Event* const> events, uint32_t timeoutMs);
int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs);

// Results of WaitFd.
inline constexpr int kFdReady = 1;  // also on POLLHUP/POLLERR: the caller's next call sees the error
inline constexpr int kFdTimedOut = 0;
inline constexpr int kFdStopped = -1;     // a stop event is set
inline constexpr int kFdWaitFailed = -2;  // poll failed

// Waits until fd is ready for `pollEvents` (POLLIN, POLLOUT...) or one of the stop events is
// set: kFdReady, kFdTimedOut, kFdStopped or kFdWaitFailed. The stop events are polled before the
// descriptor, so a set stop event always wins.
int WaitFd(int fd, short pollEvents, std::initializer_list<const Event*> stops, uint32_t timeoutMs);

// A re-entrant lock, the stand-in of a critical section, and its scoped holder.
class CriticalSection {
 public:
  void Enter() { m_.lock(); }
  void Leave() { m_.unlock(); }
  bool TryEnter() { return m_.try_lock(); }
  // BasicLockable, so std::scoped_lock and std::unique_lock work too.
  void lock() { m_.lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

class ScopedLock {
 public:
  explicit ScopedLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~ScopedLock() { cs_.Leave(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  CriticalSection& cs_;
};

}  // namespace platform
