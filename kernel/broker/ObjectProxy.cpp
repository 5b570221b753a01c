/*
 * Runs one client's conversation with an object on a thread of its own. OnStart registers the
 * proxy with the object; ThreadProc then acknowledges the bind and alternates between sending
 * queued events and passing requests to Serve until a result turns negative or the stop event is
 * set. Firing threads meet this thread at the event queue, which m_QueueLock guards together with
 * its wake event. On the way out the pipe is closed before the object is let go.
 */
#include "kernel/broker/ObjectProxy.h"

#include "kernel/base/Log.h"
#include "kernel/broker/BrokerLimits.h"
#include "kernel/broker/CompositePipe.h"
#include "kernel/broker/ObjectImpl.h"
#include "platform/core/Clock.h"

namespace ZPRKernel {
namespace {

// The connection whose request this thread's handler serves.
thread_local const CompositePipe* t_pCaller = nullptr;

// Names the connection for CurrentCaller while a handler runs, then puts back the previous value,
// so scopes can nest and the thread reads null again after the outermost one.
class CallerScope {
 public:
  explicit CallerScope(const CompositePipe* caller) : m_pSaved(t_pCaller) { t_pCaller = caller; }
  ~CallerScope() { t_pCaller = m_pSaved; }
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  const CompositePipe* m_pSaved;
};

}  // namespace

ObjectImpl::Caller ObjectImpl::CurrentCaller() {
  Caller caller;
  if (t_pCaller != nullptr) {
    caller.connection = t_pCaller->GetSerial();
    caller.host = t_pCaller->GetPeerHost();
  }
  return caller;
}

// The base is built before the members, so the slot grant is read from the parameter, not from
// m_pPipe. A null pipe gets through here and is turned down in OnStart.
ObjectProxy::ObjectProxy(ObjectImpl* object, ClientPipe* pipe, const EventHandle& slotStop,
                         uint32_t slotWaitMs)
    : Thread(pipe && pipe->GetCompositePipe() ? pipe->GetCompositePipe()->GetSlotGrant() : nullptr, slotStop,
             slotWaitMs),
      m_pObject(object),
      m_pPipe(pipe) {
  // A proxy serves whoever bound its object; the objects check passwords per call.
  LogAsPeerEvents();
  LogScope log("ObjectProxy::ObjectProxy");
  ZPR_LOG_STEP(log, "+++ done.");
}

ObjectProxy::~ObjectProxy() {
  LogScope log("ObjectProxy::~ObjectProxy");
  Unregister();
  ZPR_LOG_STEP(log, "~~~ done.");
}

int ObjectProxy::OnStart() {
  LogScope log("ObjectProxy::OnStart");
  if (!m_pPipe || !m_pObject) {
    ZPR_LOG_FAILURE(log, "NULL == m_pPipe. done.");
    return kNoPipeOrObject;
  }
  if (m_pObject->RegisterProxy(this) < 0) {
    ZPR_LOG_FAILURE(log, "0 > m_rObjectImpl.RegisterProxy. done.");
    return kNotRegistered;
  }
  // Set after success alone, so a refused proxy has nothing to undo in Unregister.
  m_bRegistered = 1;
  return 0;
}

int ObjectProxy::Unregister() {
  // The loop unregisters as it ends and the destructor asks again: the second call, like one
  // for a proxy whose start failed before it registered, has nothing to do and says nothing.
  if (m_bRegistered.exchange(0) == 0) return kNothingToUnregister;
  LogScope log("ObjectProxy::Unregister");
  m_pObject->UnRegisterProxy(this);
  ZPR_LOG_STEP(log, "attempt to m_rObjectImpl.Release...");
  // This may be the object's last reference, in which case its destructor runs here, on this
  // thread. Nothing may use m_pObject afterwards.
  m_pObject.Reset();
  return 0;
}

int ObjectProxy::FireEvent(AsyncMessage& message) {
  std::shared_ptr<const Buffer> body(Message::WriteBody(message).release());
  if (!body) return kNotQueued;
  return QueueEvent(body);
}

int ObjectProxy::QueueEvent(const std::shared_ptr<const Buffer>& body) {
  if (!IsSubscribed()) return kNotSubscribed;
  if (!m_pPipe || !body) return kNotQueued;
  if (m_pPipe->GetCompositePipe()->IsLocal()) {
    // In process an event is handed over on the firing thread and never waits for its
    // receiver: no queue, and no wake of this proxy's thread for every event.
    LogScope log("ObjectProxy::_fire_event", kLogLevelFrame);
    if (SendEvent(body, log) == 0) return 0;
    // A failed hand-over ends the proxy: the stop event wakes its thread, which closes the pipe
    // and unregisters.
    Stop();
    return kNotQueued;
  }
  std::lock_guard<std::mutex> g(m_QueueLock);
  // With the limit already waiting, the new event is not added.
  if (m_Events.size() >= kProxyEventQueueLimit) {
    LogScope log("ObjectProxy::_fire_event");
    ZPR_LOG_FAILURE(log, "client does not read its events: proxy ends.");
    Stop();
    return kQueueFull;
  }
  m_Events.push_back(body);
  // Set under the same lock as the Reset in SendQueuedEvents. Outside it, a Reset could fall
  // between the push and the Set's effect on the queue's state, and the flag would no longer match
  // the queue.
  m_EventsWaiting.Set();
  return 0;
}

int ObjectProxy::SendQueuedEvents() {
  LogScope log("ObjectProxy::_fire_event", kLogLevelFrame);
  for (;;) {
    std::shared_ptr<const Buffer> body;
    {
      std::lock_guard<std::mutex> g(m_QueueLock);
      if (m_Events.empty()) {
        m_EventsWaiting.Reset();
        return 0;
      }
      // Taken off the front, in firing order, and sent with the lock released, so a slow client
      // does not block the threads that add events.
      body = std::move(m_Events.front());
      m_Events.pop_front();
    }
    if (SendEvent(body, log) != 0) return kEventNotSent;
  }
}

// Runs on the proxy's own thread for queued events and on the firing thread for in-process
// clients.
int ObjectProxy::SendEvent(const std::shared_ptr<const Buffer>& body, LogScope& log) {
  ZPR_LOG_STEP(log, "attempt to m_pPipe->SendMessage...");
  const uint64_t start = platform::NowMs();
  const int sent = m_pPipe->SendEncoded(pmEvent, body, GetStopEvent());
  log.Printf("Timing: %u ms.\n", static_cast<uint32_t>(platform::NowMs() - start));
  if (sent != 0) {
    ZPR_LOG_FAILURE(log, "0 > retval. done.");
    return kEventNotSent;
  }
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

// A handler's failure is an answer, not an end: if OnPutProperty returns -1, the client gets
// pmActionFailure and Serve returns 0, so the loop goes on. A reply that cannot be sent does end
// it.
int ObjectProxy::Serve(int type, Message* message) {
  const EventHandle& stop = GetStopEvent();
  // The pipe holds its connection for as long as the proxy holds the pipe.
  const CallerScope caller(m_pPipe->GetCompositePipe());
  switch (type) {
    case pmGetProperty: {
      // A message of the wrong class casts to null and is answered as a failure.
      auto* property = dynamic_cast<PropertyMessage*>(message);
      const int got = property ? m_pObject->OnGetProperty(*property) : -1;
      if (got >= 0)
        return m_pPipe->SendMessage(pmGetActionSuccess, property, stop) == 0 ? 0 : kGetReplyNotSent;
      AttributesMessage failure(got);
      return m_pPipe->SendMessage(pmActionFailure, &failure, stop) == 0 ? 0 : kGetReplyNotSent;
    }
    case pmPutProperty: {
      auto* property = dynamic_cast<PropertyMessage*>(message);
      const int put = property ? m_pObject->OnPutProperty(*property) : -1;
      AttributesMessage reply(put);
      return m_pPipe->SendMessage(put >= 0 ? pmActionSuccess : pmActionFailure, &reply, stop) == 0
                 ? 0
                 : kPutReplyNotSent;
    }
    case pmCall: {
      auto* call = dynamic_cast<CallMessage*>(message);
      AttributesMessage result;
      const int called = call ? m_pObject->OnCall(*call, result) : -1;
      // The sign of `called` picks the reply type; the number itself is not put into the reply, as
      // it is for a failed get or a put.
      return m_pPipe->SendMessage(called >= 0 ? pmActionSuccess : pmActionFailure, &result, stop) == 0
                 ? 0
                 : kCallReplyNotSent;
    }
    case pmEndOfPipe: return kEndOfPipe;
    case pmAsyncMessage: {
      auto* async = dynamic_cast<AsyncMessage*>(message);
      // No reply exists to carry a failure, so it ends the proxy instead.
      return async && m_pObject->OnAsyncMessage(*async) >= 0 ? 0 : kAsyncNotHandled;
    }
    case pmAdvise: m_bSubscribed = 1; return 0;
    case pmUnadvise: m_bSubscribed = 0; return 0;
    default: return 0;
  }
}

int ObjectProxy::ThreadProc() {
  LogScope log("ObjectProxy::ThreadProc");
  ZPR_LOG_STEP(log, "++++++++++++++++  ENTER LOOP...");
  const EventHandle& stop = GetStopEvent();
  // The bind's acknowledgement goes out before any request is read and carries the object's id.
  PropertyMessage acknowledgement("objectid", m_pObject->GetObjectId());
  int result = 0;
  if (m_pPipe->SendMessage(pmGetActionSuccess, &acknowledgement, stop) != 0) {
    ZPR_LOG_FAILURE(log, "0 > m_pPipe->SendMessage(pmGetActionSuccess). done.");
    result = -11;
  } else if (stop.IsSet()) {
    result = -1;  // stopped before serving a single request
  }
  while (result >= 0 && !stop.IsSet()) {
    // Waiting events go out before the next request is read.
    if (m_EventsWaiting.IsSet() && SendQueuedEvents() != 0) {
      result = -8;
      break;
    }
    if (!m_pPipe->GetReadyEvent().IsSet()) {
      // Can wait without limit because the stop event is among the handles. Whatever woke it, the
      // loop starts over and checks each condition again.
      platform::WaitAny({stop.GetHandle(), m_pPipe->GetReadyEvent().GetHandle(), m_EventsWaiting.GetHandle()},
                        kNoLimit);
      continue;
    }
    int type = 0;
    std::unique_ptr<Message> message;
    const int received = m_pPipe->ReceiveMessage(type, message, stop);
    if (received != 0) {
      result = -1;
      break;
    }
    if (!message) {
      result = -2;
      break;
    }
    // For example, pmEndOfPipe gives -3, which fails the loop's test and becomes the thread's
    // result.
    result = Serve(type, message.get());
  }
  m_pPipe->Close();
  {
    // A firing thread may still hold this proxy from its snapshot, so the queue is cleared under
    // the lock.
    std::lock_guard<std::mutex> g(m_QueueLock);
    m_Events.clear();
  }
  // Comes last because it gives up the object that Serve works on.
  Unregister();
  ZPR_LOG_STEP(log, "--------------------- EXIT LOOP.");
  return result;
}

}  // namespace ZPRKernel
