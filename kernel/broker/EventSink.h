#pragma once
// The receiving side of a remote object's events. An object stub with a sink hands it every
// event of its object, and the local "connected" and "disconnected" notices, on the thread that
// reads the stub's connection: handlers must return promptly and must not destroy the stub.
//
// OnEvent dispatches by the event's code byte: 0 to HandleEvent, 254 to OnConnected, 255 to
// OnDisconnected, anything else -1. Subclasses with more kinds of events override OnEvent and
// pass the codes they do not know on to the base.
#include <atomic>
#include <cstdint>

#include "kernel/base/Events.h"
#include "kernel/net/Message.h"

namespace ZPRKernel {

class EventSink {
 public:
  EventSink();
  // With the owner's stop event (not owned; must outlive the sink), for handlers that must
  // give up their work when the owner stops.
  explicit EventSink(const EventHandle& stop);
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;
  virtual ~EventSink() = default;

  // Clears the connected flag: 0.
  virtual int OnDisconnected();
  // Sets the connected flag: 0.
  virtual int OnConnected();
  // Dispatches by code (see above): the handler's result, or kUnknownCode.
  static constexpr int kUnknownCode = -1;
  virtual int OnEvent(AsyncMessage& message);
  // The object's event with code 0.
  virtual int HandleEvent(AsyncMessage& message) = 0;

  bool IsConnected() const { return m_bConnected.load() != 0; }
  // The owner's stop event; a handle-less event (never waits, reads as set) without one.
  const EventHandle& GetStopEvent() const { return m_StopEvent; }

 protected:
  std::atomic<int32_t> m_bConnected{0};

 private:
  EventHandle m_StopEvent;
};

}  // namespace ZPRKernel
