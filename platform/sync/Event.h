#pragma once
// Win32-style events. A manual-reset event stays set until Reset; an auto-reset event releases
// one waiter and resets itself.
//
// An event costs no descriptor of its own: waits on events alone (Wait, WaitAny) sleep on a
// condition variable of the waiting thread, which every event it watches wakes when set. Only
// an event that is waited on together with descriptors (WaitFd, or a caller's own poll() on
// Fd()) gets an eventfd, made at its first such wait and kept in step with the state from then
// on. So a process with many connections spends descriptors on the events its socket waits
// watch, not on every event it makes.
#include <poll.h>

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

enum class EventKind { Manual, Auto };

// A waiting thread's place in one event's list of waiters.
struct EventWaitLink;

class Event {
 public:
  explicit Event(EventKind kind = EventKind::Manual, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Always true: an event needs no descriptor to be set, reset or waited on. (A descriptor
  // that cannot be made shows as Fd() -1 and fails the descriptor waits that need it.)
  bool Valid() const { return true; }

  void Set();
  void Reset();
  // Polls without waiting (does not consume an auto-reset event).
  bool IsSet() const;
  // Waits up to timeoutMs (kInfinite: no limit). True when the event fired; an auto-reset
  // event is consumed by the waiter that returns true.
  bool Wait(uint32_t timeoutMs = kInfinite);

  // The descriptor poll() sees readable while the event is set, made at the first call; -1
  // when none could be made (out of descriptors), and tried again at the next call.
  int Fd() const;
  EventKind Kind() const { return kind_; }

  // Called after poll() saw Fd() readable, or to take the event without waiting: claims the
  // event. Always true for a set manual event; for an auto event, true only for the one
  // caller that consumed it.
  bool TryClaim();

 private:
  friend class EventWaitScope;
  void Link(EventWaitLink& link);
  void Unlink(EventWaitLink& link);

  EventKind kind_;
  mutable std::mutex lock_;
  bool set_ = false;
  mutable int fd_ = -1;  // made by Fd(); readable exactly while set_ from then on
  EventWaitLink* waiters_ = nullptr;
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
inline constexpr int kFdWaitFailed = -2;  // poll failed, or a stop event got no descriptor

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
