/*
 * Routes a received event by its code byte to a virtual handler, and lets the two connection
 * notices flip the one atomic flag that IsConnected reads.
 */
#include "kernel/broker/EventSink.h"

#include "kernel/base/Log.h"

namespace ZPRKernel {

EventSink::EventSink() : m_StopEvent(nullptr, false) {}

EventSink::EventSink(const EventHandle& stop) : m_StopEvent(stop.GetHandle(), false) {}

int EventSink::OnDisconnected() {
  m_bConnected.exchange(0);
  return 0;
}

int EventSink::OnConnected() {
  m_bConnected.exchange(1);
  return 0;
}

int EventSink::OnEvent(AsyncMessage& message) {
  LogScope log("OnEvent", kLogLevelFrame);
  const uint8_t code = message.GetCode();
  log.Printf("message code: %i.\n\n", code);
  switch (code) {
    case kAsyncApplication: return HandleEvent(message);
    // Both notices are virtual calls: an override that skips the base leaves the flag unchanged.
    case kAsyncConnected: return OnConnected();
    case kAsyncDisconnected: return OnDisconnected();
    default: return kUnknownCode;
  }
}

}  // namespace ZPRKernel
