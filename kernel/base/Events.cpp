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
  if (m_hEvent == nullptr) return -1;
  platform::Event* one = m_hEvent;
  int r = platform::WaitAny({one}, timeoutMs);
  if (r == 0) return 0;
  return r == platform::kWaitTimeout ? 1 : -2;
}

ManualEvent::ManualEvent(bool initiallySet)
    : EventHandle(MakeEvent(platform::EventKind::Manual, initiallySet), true) {}

ManualEvent::ManualEvent(const EventHandle& other) : EventHandle(other.GetHandle(), false) {}

AutoEvent::AutoEvent(bool initiallySet)
    : EventHandle(MakeEvent(platform::EventKind::Auto, initiallySet), true) {}

int WaitForEvents(const EventHandle& first, const EventHandle& second, uint32_t timeoutMs) {
  if (first.GetHandle() == nullptr || second.GetHandle() == nullptr) return -2;
  int r = platform::WaitAny({first.GetHandle(), second.GetHandle()}, timeoutMs);
  if (r == 0 || r == 1) return r;
  return r == platform::kWaitTimeout ? -1 : -2;
}

}  // namespace ZPRKernel
