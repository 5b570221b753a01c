/*
 * Creates, signals and waits on platform events through handles that may be null or may not own
 * their event. MakeEvent turns every failed creation into a null handle, which the handle's
 * methods then check for before touching the event. Ownership decides who may set and delete, so a
 * wrapped event must outlive its wrappers.
 */
#include "kernel/base/Events.h"

#include <cerrno>
#include <new>

#include "kernel/base/Log.h"

namespace ZPRKernel {
namespace {
platform::Event* MakeEvent(platform::EventKind kind, bool initiallySet) {
  auto* event = new (std::nothrow) platform::Event(kind, initiallySet);
  if (event != nullptr && !event->Valid()) {
    delete event;
    event = nullptr;
  }
  if (event == nullptr) {
    LogScope log("ManualEvent::ManualEvent");
    log.Printf("event error: %i. done.\n", errno);
  }
  return event;
}
}  // namespace

EventHandle::~EventHandle() {
  if (m_bOwns) delete m_hEvent;
}

int EventHandle::Set() {
  if (!m_bOwns || m_hEvent == nullptr) return 0;
  m_hEvent->Set();
  return 1;
}

int EventHandle::Reset() {
  if (m_hEvent == nullptr) return 0;
  m_hEvent->Reset();
  return 1;
}

bool EventHandle::IsSet() const { return m_hEvent == nullptr || m_hEvent->IsSet(); }

int EventHandle::Wait(uint32_t timeoutMs) {
  if (m_hEvent == nullptr) return kNoHandle;
  platform::Event* one = m_hEvent;
  // Only one event is passed, so index 0 is the sole signalled result; other values are a timeout
  // or a failure.
  const int r = platform::WaitAny({one}, timeoutMs);
  if (r == 0) return kSignalled;
  return r == platform::kWaitTimeout ? kTimedOut : kWaitFailed;
}

ManualEvent::ManualEvent(bool initiallySet)
    : EventHandle(MakeEvent(platform::EventKind::Manual, initiallySet), true) {}

// Wrapping a null handle gives another null handle, whose Wait returns kNoHandle.
ManualEvent::ManualEvent(const EventHandle& other) : EventHandle(other.GetHandle(), false) {}

int WaitForEither(const platform::Event* first, const platform::Event* second, uint32_t timeoutMs) {
  if (first == nullptr || second == nullptr) return platform::kWaitFailed;
  return platform::WaitAny({const_cast<platform::Event*>(first), const_cast<platform::Event*>(second)},
                           timeoutMs);
}

}  // namespace ZPRKernel
