#pragma once
// The kernel's event objects over platform events (eventfd underneath, so sockets and events
// can be waited on together). An EventHandle either owns its event or wraps one owned
// elsewhere; a wrapper may reset the event but never sets or destroys it.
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
  // Waits up to timeoutMs (kNoLimit: without limit): 0 signalled, 1 time-out, -2 wait failed,
  // -1 no handle.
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

// An auto-reset event of its own: a successful wait consumes it and releases one waiter.
class AutoEvent : public EventHandle {
 public:
  explicit AutoEvent(bool initiallySet = false);
};

// Waits for either of two events: 0 the first fired, 1 the second (the first wins when both
// are set), -1 time-out, -2 the wait failed or an event is missing.
int WaitForEvents(const EventHandle& first, const EventHandle& second, uint32_t timeoutMs);

}  // namespace ZPRKernel
