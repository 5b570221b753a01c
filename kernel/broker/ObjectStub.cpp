/*
 * Carries a client's requests to one remote object over a client pipe and passes the object's
 * events to a sink. Property access, calls and one-way messages all go through Request, which
 * holds m_CallLock from the send until the reply is in. The sink has its own lock, so an event can
 * be delivered while a call still waits. AttachPipe must come first: before it, and again after
 * Unbind, requests return kStubNotBound.
 */
#include "kernel/broker/ObjectStub.h"

#include "kernel/base/Log.h"

namespace ZPRKernel {

ObjectStub::ObjectStub(EventSink* sink, PipeManager* manager, const ObjectAddress& address,
                       const EventHandle& callEvent)
    : m_Address(address), m_pManager(manager), m_CallEvent(callEvent.GetHandle(), false), m_pSink(sink) {}

ObjectStub::~ObjectStub() { Unbind(); }

void ObjectStub::Unbind() {
  LogScope log("ObjectStub::Unbind");
  RefPtr<ClientPipe> pipe;
  {
    // Request keeps this lock through its whole wait, so Unbind blocks here until a running call
    // returns. The lock is let go again before Unadvise, which takes it itself and would deadlock
    // on a std::mutex already held.
    std::lock_guard<std::mutex> g(m_CallLock);
    pipe = m_pPipe;
  }
  // Waits for an event being delivered, so none reaches the sink from here on.
  if (pipe) pipe->SetTarget(nullptr);
  {
    ScopedLock lock(m_SinkLock);
    m_pSink = nullptr;
  }
  if (pipe) {
    // Must run while m_pPipe is still set, or Request would find no pipe to send on. The result is
    // ignored because the pipe is closed either way.
    Unadvise();
    ZPR_LOG_STEP(log, "attempt to CloseClientPipe...");
    pipe->Close();
    ZPR_LOG_STEP(log, "attempt to m_pPipe->Release...");
    std::lock_guard<std::mutex> g(m_CallLock);
    // AttachPipe may have put in another pipe since the copy was taken; only the one closed here
    // is dropped.
    if (m_pPipe.Get() == pipe.Get()) m_pPipe.Reset();
  }
  ZPR_LOG_STEP(log, "done.");
}

bool ObjectStub::IsBound() {
  std::lock_guard<std::mutex> g(m_CallLock);
  return static_cast<bool>(m_pPipe);
}

RefPtr<ClientPipe> ObjectStub::GetClientPipe() {
  std::lock_guard<std::mutex> g(m_CallLock);
  return m_pPipe;
}

int ObjectStub::AttachPipe(ClientPipe* pipe) {
  if (pipe == nullptr) return kNullPipe;
  RefPtr<ClientPipe> previous;
  {
    std::lock_guard<std::mutex> g(m_CallLock);
    previous = std::move(m_pPipe);
    m_pPipe = RefPtr<ClientPipe>(pipe);
  }
  // A stub bound again lets go of its earlier binding.
  if (previous && previous.Get() != pipe) {
    previous->SetTarget(nullptr);
    previous->Close();
  }
  // The target is set before NotifyConnected so that "connected" finds this stub. Advise sends
  // through m_pPipe, so it needs the pointer stored above. Its result does not change ours: the
  // pipe stays attached even if the subscription was not sent.
  pipe->SetTarget(this);
  pipe->NotifyConnected();
  Advise();
  return 0;
}

// With a null `replyType` the call returns once the message is sent; otherwise `reply` must be
// non-null too, as both are dereferenced.
int ObjectStub::Request(int type, const Message& request, int* replyType, std::unique_ptr<Message>* reply) {
  std::lock_guard<std::mutex> g(m_CallLock);
  if (!m_pPipe) return kStubNotBound;
  if (m_pPipe->SendMessage(type, &request, m_CallEvent) != 0) return kStubNotSent;
  if (replyType == nullptr) return 0;
  const int received = m_pPipe->ReceiveMessage(*replyType, *reply, m_CallEvent, m_nCallLimitMs);
  if (received == 0) return 0;
  // A result of -1 leaves the pipe in place; the others take it away.
  if (received != -1) {
    // Abandoned or out of time: the reply may still come and must not meet the next call.
    LogScope log("ObjectStub::Request");
    ZPR_LOG_FAILURE(log, "no reply in time: client pipe closed.");
    m_pPipe->Close();
    m_pPipe.Reset();
  }
  return kStubNoReply;
}

int ObjectStub::GetProperty(PropertyMessage& message) {
  int type = 0;
  std::unique_ptr<Message> reply;
  const int sent = Request(pmGetProperty, message, &type, &reply);
  if (sent != 0) return sent;
  // A dynamic_cast of null gives null, so a reply without a message ends as kStubRefused as well.
  auto* property = dynamic_cast<PropertyMessage*>(reply.get());
  if (type != pmGetActionSuccess || property == nullptr) return kStubRefused;
  message.CopyFrom(*property);
  return 0;
}

int ObjectStub::PutProperty(PropertyMessage& message) {
  int type = 0;
  std::unique_ptr<Message> reply;
  const int sent = Request(pmPutProperty, message, &type, &reply);
  if (sent != 0) return sent;
  return type == pmActionSuccess ? 0 : kStubRefused;
}

int ObjectStub::GetProperty(const char* name, String& value) {
  PropertyMessage message(name);
  const int result = GetProperty(message);
  if (result == 0) value = message.GetValue();
  return result;
}

int ObjectStub::PutProperty(const char* name, const char* value) {
  PropertyMessage message(name, value);
  return PutProperty(message);
}

// The type is judged before the message, so an end of pipe is reported as such even if it brings
// none. A success reply with "retval" 7 returns 7. A failure reply returns -5 with `result`
// filled, while the returns before CopyFrom leave `result` untouched.
int ObjectStub::Call(CallMessage& request, AttributesMessage& result) {
  int type = 0;
  std::unique_ptr<Message> reply;
  const int sent = Request(pmCall, request, &type, &reply);
  if (sent != 0) return sent;
  if (type == pmEndOfPipe) return kStubEndOfPipe;
  if (type != pmActionSuccess && type != pmActionFailure) return kStubUnexpectedReply;
  auto* attributes = dynamic_cast<AttributesMessage*>(reply.get());
  if (attributes == nullptr) return kStubRefused;
  result.CopyFrom(*attributes);
  if (type == pmActionFailure) return kStubErrorReply;
  return result.GetAttributes().GetInt("retval", -1);
}

int ObjectStub::Call(const char* method, const AttributeList& arguments, AttributeList& result) {
  CallMessage request(method, arguments.Serialize().GetBuffer());
  AttributesMessage reply;
  const int called = Call(request, reply);
  if (called >= 0 || called == kStubErrorReply || called == -1) result.Parse(reply.GetText().GetBuffer());
  return called;
}

int ObjectStub::SendAsyncMessage(AsyncMessage& message) {
  LogScope log("ObjectStub::SendAsyncMessage", kLogLevelFrame);
  ZPR_LOG_STEP(log, "attempt to m_pPipe->SendMessage...");
  const int sent = Request(pmAsyncMessage, message, nullptr, nullptr);
  if (sent == kStubNotBound) ZPR_LOG_FAILURE(log, "NULL == m_pPipe");
  if (sent == kStubNotSent) ZPR_LOG_FAILURE(log, "0 > m_pPipe->SendMessage.");
  if (sent == 0) ZPR_LOG_STEP(log, "done.");
  return sent;
}

int ObjectStub::Advise() {
  {
    // Let go before Request, which may wait for a running call; holding it there would block
    // OnEvent on the reading thread meanwhile.
    ScopedLock lock(m_SinkLock);
    if (m_pSink == nullptr) return 1;
  }
  AttributesMessage subscribe;
  return Request(pmAdvise, subscribe, nullptr, nullptr) == 0 ? 0 : kStubNotSent;
}

int ObjectStub::Unadvise() {
  AttributesMessage unsubscribe;
  const int sent = Request(pmUnadvise, unsubscribe, nullptr, nullptr);
  return sent == kStubNotBound ? kStubNotBound : (sent == 0 ? 0 : kStubNotSent);
}

int ObjectStub::OnEvent(AsyncMessage& message) {
  LogScope log("ObjectStub::OnEvent", kLogLevelFrame);
  // Held while the sink runs, so Unbind cannot clear m_pSink in the middle of an event.
  ScopedLock lock(m_SinkLock);
  if (m_pSink == nullptr) return 1;
  ZPR_LOG_STEP(log, ">>>>>>>>>>>>>>>> IN EVENT.");
  const int handled = m_pSink->OnEvent(message);
  ZPR_LOG_STEP(log, "<<<<<<<<<<<<<<<< FROM EVENT.");
  return handled < 0 ? -1 : 0;
}

}  // namespace ZPRKernel
