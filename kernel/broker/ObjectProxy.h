#pragma once
// The thread that serves one bound client of an object: it acknowledges the bind, runs each
// request through the object's handlers and replies, and sends the object's events to the
// client while it is subscribed (type 13 subscribes, 14 ends the subscription).
//
// Events are queued by the firing thread and sent by this thread, so a client that stops
// reading holds up only itself; when more than kProxyEventQueueLimit events wait, the proxy
// ends. A client in the same program (an in-process connection) gets its events at once on the
// firing thread instead: handing one over there never waits. The proxy ends too when the client closes its
// pipe, the connection breaks, a reply or event cannot be sent, a one-way message's handler fails, or its
// stop event is set; it then closes its client pipe with notice and unregisters from its object.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "kernel/base/Log.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/ClientPipe.h"

namespace ZPRKernel {

class ObjectImpl;

class ObjectProxy : public Thread {
 public:
  // Takes a reference on the object and on the pipe. Its thread slot comes from the slot grant
  // of the pipe's connection, or from the process's slots when it has none.
  ObjectProxy(ObjectImpl* object, ClientPipe* pipe, const EventHandle& slotStop, uint32_t slotWaitMs);
  ~ObjectProxy() override;

  // Queues an event for the client: 0 queued, or one of these.
  static constexpr int kNotSubscribed = 1;  // nothing queued
  static constexpr int kNotQueued = -2;     // no pipe or no memory
  static constexpr int kQueueFull = -3;     // the proxy ends
  int FireEvent(AsyncMessage& message);
  // The same with the event's body already encoded (shared by all subscribers).
  int QueueEvent(const std::shared_ptr<const Buffer>& body);
  // Leaves the object's proxy list and drops the reference on the object: 0, or
  // kNothingToUnregister for a proxy that is not registered (never was, or has unregistered
  // already), which is a quiet no-op: the loop unregisters as it ends and the destructor again.
  static constexpr int kNothingToUnregister = 1;
  int Unregister();
  bool IsSubscribed() const { return m_bSubscribed.load() != 0; }

 protected:
  // 0, or (the proxy ends) one of these.
  static constexpr int kNoPipeOrObject = -1;
  static constexpr int kNotRegistered = -2;
  int OnStart() override;
  int ThreadProc() override;

 private:
  // One request: the loop's new result (0 or more goes on; kEndOfPipe when the client closed),
  // or the reply that could not be sent.
  static constexpr int kEndOfPipe = -3;
  static constexpr int kGetReplyNotSent = -4;
  static constexpr int kPutReplyNotSent = -5;
  static constexpr int kCallReplyNotSent = -6;
  static constexpr int kAsyncNotHandled = -7;
  int Serve(int type, Message* message);
  int SendQueuedEvents();
  // Sends one event to the client, logging under `log`: 0, or kEventNotSent (also SendQueuedEvents).
  static constexpr int kEventNotSent = -3;
  int SendEvent(const std::shared_ptr<const Buffer>& body, LogScope& log);

  RefPtr<ObjectImpl> m_pObject;
  RefPtr<ClientPipe> m_pPipe;
  std::atomic<int32_t> m_bRegistered{0};
  std::atomic<int32_t> m_bSubscribed{0};

  std::mutex m_QueueLock;
  std::deque<std::shared_ptr<const Buffer>> m_Events;
  ManualEvent m_EventsWaiting{false};
};

}  // namespace ZPRKernel
