/*
 * Carries messages between one holder and a shared connection. Sends go straight to the composite
 * under this pipe's id. Incoming messages pass through a single slot: Store fills it and sets
 * m_Ready, ReceiveMessage empties it and sets m_Consumed, and Deliver and Post wait on that.
 * Events skip the slot and run the target under m_TargetLock, apart from m_Lock, which guards slot
 * and state. Ending or breaking the pipe wakes both sides.
 */
#include "kernel/broker/ClientPipe.h"

#include "kernel/base/Log.h"
#include "kernel/broker/CompositePipe.h"

namespace ZPRKernel {

ClientPipe::ClientPipe(CompositePipe* composite, uint8_t id)
    : Pipe(composite->GetAddress().GetBuffer()), m_pComposite(composite), m_nId(id) {
  m_pComposite->AddRef();
}

ClientPipe::~ClientPipe() { m_pComposite->Release(); }

bool ClientPipe::IsOpen() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_State == State::kOpen;
}

bool ClientPipe::IsBroken() {
  std::lock_guard<std::mutex> g(m_Lock);
  return m_State == State::kBroken;
}

int ClientPipe::SendMessage(int type, const Message* message, const EventHandle& stop) {
  // The state lock is released before the send, so the pipe may still end in between; this check
  // only spares a send already known to be pointless.
  if (!IsOpen()) return kNotSent;
  return m_pComposite->Send(m_nId, type, message, stop) == 0 ? kPipeDone : kNotSent;
}

int ClientPipe::SendEncoded(int type, const std::shared_ptr<const Buffer>& body, const EventHandle& stop) {
  if (!IsOpen()) return kNotSent;
  return m_pComposite->SendEncoded(m_nId, type, body, stop) == 0 ? kPipeDone : kNotSent;
}

int ClientPipe::ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop) {
  return ReceiveMessage(type, message, stop, kNoLimit);
}

int ClientPipe::ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop,
                               uint32_t timeoutMs) {
  message.reset();
  for (;;) {
    {
      std::lock_guard<std::mutex> g(m_Lock);
      if (m_bHasMessage) {
        type = m_nType;
        message = std::move(m_pMessage);
        m_bHasMessage = false;
        // Once the pipe has ended or broken the event stays set, so that a reader waiting on it
        // together with others still wakes.
        if (m_State == State::kOpen) m_Ready.Reset();
        m_Consumed.Set();
        return 0;
      }
      if (m_State == State::kBroken) return kBroken;
      if (m_State == State::kEnded) {
        type = pmEndOfPipe;
        message.reset(new (std::nothrow) AttributesMessage);
        return 0;
      }
    }
    const int waited = WaitForEither(stop.GetHandle(), m_Ready.GetHandle(), timeoutMs);
    // Being ready is only a hint: another reader may have taken the message, so slot and state are
    // looked at again under the lock.
    if (waited == 1) continue;
    return waited == platform::kWaitTimeout ? kTimedOut : kStopped;
  }
}

int ClientPipe::Close() {
  return m_pComposite->UnRegisterClientPipe(this, true) == 1 ? kNotRegistered : kPipeDone;
}

ClientPipe::Stored ClientPipe::Store(int type, std::unique_ptr<Message>& message, bool onlyIntoEmpty) {
  std::lock_guard<std::mutex> g(m_Lock);
  if (m_State != State::kOpen) return Stored::kClosed;
  if (onlyIntoEmpty && m_bHasMessage) return Stored::kFull;
  m_nType = type;
  m_pMessage = std::move(message);
  m_bHasMessage = true;
  // Clears the signal left by the previous message; otherwise Deliver would return before this one
  // was taken.
  m_Consumed.Reset();
  m_Ready.Set();
  return Stored::kStored;
}

int ClientPipe::Deliver(int type, std::unique_ptr<Message> message, const EventHandle& stop) {
  if (type == pmEvent) {
    if (auto* event = dynamic_cast<AsyncMessage*>(message.get())) DeliverEvent(*event);
    return 0;
  }
  // A pipe that is no longer open has no reader to wait for: the message is dropped.
  if (Store(type, message, false) != Stored::kStored) return 0;
  const int waited =
      platform::WaitAny({stop.GetHandle(), m_Consumed.GetHandle(), m_Closed.GetHandle()}, kNoLimit);
  // Index 1 is a taken message and 2 a closed pipe; both let the connection's thread go on.
  return waited == 1 || waited == 2 ? 0 : -1;
}

int ClientPipe::Post(int type, std::unique_ptr<Message> message, const EventHandle& stop) {
  if (type == pmEvent) {
    if (auto* event = dynamic_cast<AsyncMessage*>(message.get())) DeliverEvent(*event);
    return 0;
  }
  for (;;) {
    // A closed pipe also ends the loop here, and the message is freed on return. After a wake the
    // slot is tried again, since another sender may have filled it first.
    if (Store(type, message, true) != Stored::kFull) return 0;
    const int waited =
        platform::WaitAny({stop.GetHandle(), m_Consumed.GetHandle(), m_Closed.GetHandle()}, kNoLimit);
    if (waited != 1 && waited != 2) return kPostAbandoned;
  }
}

int ClientPipe::DeliverEvent(AsyncMessage& message) {
  ScopedLock lock(m_TargetLock);
  if (m_pTarget == nullptr) return 1;
  m_pTarget->OnEvent(message);
  return 0;
}

int ClientPipe::NotifyConnected() {
  AsyncMessage notice(kAsyncConnected);
  return DeliverEvent(notice);
}

int ClientPipe::NotifyDisconnected() {
  AsyncMessage notice(kAsyncDisconnected);
  return DeliverEvent(notice);
}

void ClientPipe::MarkEnded() {
  std::lock_guard<std::mutex> g(m_Lock);
  if (m_State != State::kOpen) return;
  m_State = State::kEnded;
  m_Ready.Set();
  m_Closed.Set();
}

void ClientPipe::MarkBroken() {
  std::lock_guard<std::mutex> g(m_Lock);
  // Unlike MarkEnded, this also overrides an ended pipe, whose receives then answer kBroken
  // instead of the end-of-pipe message.
  if (m_State == State::kBroken) return;
  m_State = State::kBroken;
  m_Ready.Set();
  m_Closed.Set();
  m_Broken.Set();
}

void ClientPipe::SetTarget(PipeEventTarget* target) {
  ScopedLock lock(m_TargetLock);
  m_pTarget = target;
}

bool ClientPipe::HasTarget() {
  ScopedLock lock(m_TargetLock);
  return m_pTarget != nullptr;
}

}  // namespace ZPRKernel
