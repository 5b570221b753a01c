#pragma once
// One logical pipe of a composite connection: what an object stub or an object proxy holds.
// Its messages travel on the connection's socket behind a one-byte id; incoming ones reach it
// through a one-message mailbox filled by the connection's reading thread.
//
// A client pipe is open while its connection has it registered. It ends when it is closed (by
// its holder or by the peer's close notice), and breaks when the connection fails. Both states
// stick: an ended pipe answers every later receive with an end-of-pipe message (type 8), a
// broken one with -1, and neither sends any more. The mailbox's last message is still handed
// out first.
#include <cstdint>
#include <memory>
#include <mutex>

#include "kernel/base/Lock.h"
#include "kernel/net/Pipe.h"

namespace ZPRKernel {

class CompositePipe;

class ClientPipe : public Pipe {
 public:
  // Registered pipes are made by CompositePipe only; the pipe holds a reference on `composite`.
  ClientPipe(CompositePipe* composite, uint8_t id);
  ~ClientPipe() override;

  // Results besides kPipeDone.
  static constexpr int kNotSent = -2;        // the pipe has ended or broken, or the send failed
  static constexpr int kBroken = -1;         // the connection under the pipe broke
  static constexpr int kStopped = -3;        // the wait ended by `stop`
  static constexpr int kTimedOut = -4;       // the receive's own time ran out
  static constexpr int kNotRegistered = -1;  // Close of a pipe no longer registered
  static constexpr int kNotOffered = -1;     // byte-wise calls: a client pipe carries whole messages

  // Sends one message under this pipe's id, bounded by `stop` and the connection's send limit:
  // kPipeDone or kNotSent.
  int SendMessage(int type, const Message* message, const EventHandle& stop) override;
  // Sends an already encoded message body (events encoded once for many subscribers, and in
  // process shared by them): kPipeDone or kNotSent.
  int SendEncoded(int type, const std::shared_ptr<const Buffer>& body, const EventHandle& stop);
  // Waits for the mailbox: kPipeDone with the message (the caller owns it; type 8 when the pipe
  // has ended); kBroken; kStopped.
  int ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop) override;
  // The same bounded by `timeoutMs` (kNoLimit: none): also kTimedOut.
  int ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop,
                     uint32_t timeoutMs);
  // Unregisters the pipe from its connection and sends the peer the close notice: kPipeDone, or
  // kNotRegistered (nothing is sent then).
  int Close() override;

  int ReadByte(uint8_t&, const EventHandle&) override { return kNotOffered; }
  int ReadInt(uint32_t&, const EventHandle&) override { return kNotOffered; }
  int Read(Buffer&, uint32_t, const EventHandle&) override { return kNotOffered; }
  int WriteInt(uint32_t, const EventHandle&) override { return kNotOffered; }
  int WriteByte(uint8_t, const EventHandle&) override { return kNotOffered; }
  int Write(const void*, uint32_t, const EventHandle&) override { return kNotOffered; }
  int Write(const Buffer&, const EventHandle&) override { return kNotOffered; }

  // --- The connection's side ---

  // Hands an incoming message over. An event (type 12) goes to the event target on this thread
  // and is freed. Anything else is put into the mailbox (replacing one not taken) and the call
  // waits until the reader took it, the pipe ended or broke, or `stop` is set: 0, or -1 only
  // for `stop`.
  int Deliver(int type, std::unique_ptr<Message> message, const EventHandle& stop);
  // The in-process hand-over, on the sending thread: an event goes to the event target as with
  // Deliver; anything else waits only while the mailbox still holds a message its reader has not
  // taken, is left there, and the call returns. So a sender that is itself the reader (a bind
  // refused while its sender waits for the answer) never waits for itself. 0, or kPostAbandoned
  // by `stop` (the message is dropped). A pipe no longer open drops the message (0).
  static constexpr int kPostAbandoned = -1;
  int Post(int type, std::unique_ptr<Message> message, const EventHandle& stop);
  // Hand the event target the local "connected" (254) or "disconnected" (255) notice: 0 when
  // there is a target, 1 when there is none.
  int NotifyConnected();
  int NotifyDisconnected();
  // Called by the connection when it unregisters the pipe (ended) or fails (broken).
  void MarkEnded();
  void MarkBroken();

  // The event target receives events on the connection's reading thread. Replacing or clearing
  // it waits until an event being delivered has returned, so a stub can clear it and then be
  // destroyed safely. A target must not clear itself from inside its own OnEvent.
  void SetTarget(PipeEventTarget* target);
  bool HasTarget();

  // Set while a receive would not wait (a message is there, or the pipe ended or broke), so a
  // reader can wait for it together with other events.
  const EventHandle& GetReadyEvent() const { return m_Ready; }
  // Set once the connection under the pipe broke. Its holder hears of a break from nothing else:
  // the "disconnected" notice is for a pipe the peer closed, never for a broken connection.
  const EventHandle& GetBrokenEvent() const { return m_Broken; }
  bool IsBroken();
  uint8_t GetId() const { return m_nId; }
  CompositePipe* GetCompositePipe() const { return m_pComposite; }
  bool IsOpen();

 private:
  enum class State { kOpen, kEnded, kBroken };
  int DeliverEvent(AsyncMessage& message);
  enum class Stored { kStored, kFull, kClosed };
  // Puts a message into the mailbox unless the pipe is no longer open, or (`onlyIntoEmpty`) an
  // earlier message is still there; `message` is taken only when stored.
  Stored Store(int type, std::unique_ptr<Message>& message, bool onlyIntoEmpty);

  CompositePipe* m_pComposite;  // one reference held
  const uint8_t m_nId;

  std::mutex m_Lock;  // guards the mailbox and the state
  State m_State = State::kOpen;
  bool m_bHasMessage = false;
  int m_nType = 0;
  std::unique_ptr<Message> m_pMessage;
  ManualEvent m_Ready{false};
  ManualEvent m_Consumed{false};
  // Set once the pipe is no longer open; ends a hand-over that waits for a reader.
  ManualEvent m_Closed{false};
  ManualEvent m_Broken{false};

  CriticalSection m_TargetLock;  // held while an event is delivered
  PipeEventTarget* m_pTarget = nullptr;
};

}  // namespace ZPRKernel
