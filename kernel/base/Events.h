#pragma once
// The kernel's names for the platform's events (an event gets an eventfd only once it is waited
// on together with a socket): an EventHandle either owns its platform::Event or wraps one owned
// elsewhere; a wrapper may reset the event but never sets or destroys it. Waits on several
// events go through platform::WaitAny with the raw events (GetHandle).
#include <cstdint>

#include "platform/sync/Event.h"

namespace ZPRKernel {

inline constexpr uint32_t kNoLimit = platform::kInfinite;

class EventHandle {
 public:
  EventHandle(platform::Event* handle, bool owns) : m_hEvent(handle), m_bOwns(owns) {}
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  virtual ~EventHandle();

  // Sets the event: 1 done; 0 (nothing done) when the handle is not owned or is null.
  int Set();
  // Resets the event, also a wrapped one: 1 done, 0 when the handle is null.
  int Reset();
  // True when signalled, and also when there is no handle (a missing event never blocks).
  bool IsSet() const;
  // Results of Wait.
  static constexpr int kSignalled = 0;
  static constexpr int kTimedOut = 1;
  static constexpr int kNoHandle = -1;
  static constexpr int kWaitFailed = -2;
  // Waits up to timeoutMs (kNoLimit: without limit): kSignalled, kTimedOut, kWaitFailed, or
  // kNoHandle without an event.
  int Wait(uint32_t timeoutMs = kNoLimit);
  // The raw event for multi-object and socket waits (may be null).
  platform::Event* GetHandle() const { return m_hEvent; }
  bool Owns() const { return m_bOwns; }

 private:
  platform::Event* m_hEvent;
  bool m_bOwns;
};

// A manual-reset event of its own, or a non-owning wrapper of another handle's event.
class ManualEvent : public EventHandle {
 public:
  explicit ManualEvent(bool initiallySet = false);
  explicit ManualEvent(const EventHandle& other);
  // Copying a ManualEvent also makes a non-owning wrapper; explicit so it never happens by
  // accident.
  explicit ManualEvent(const ManualEvent& other) : ManualEvent(static_cast<const EventHandle&>(other)) {}
};

// Waits for either of two events as platform::WaitAny does (0 the first fired, 1 the second,
// the first winning when both are set; platform::kWaitTimeout; platform::kWaitFailed), except
// that a missing event fails the wait at once instead of being left out.
int WaitForEither(const platform::Event* first, const platform::Event* second, uint32_t timeoutMs);

}  // namespace ZPRKernel
