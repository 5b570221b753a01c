#pragma once
// A pipe: the kernel's unit of message transport. One thread writes typed messages, another
// reads them; every blocking call watches a stop event. Besides messages a pipe may offer raw
// byte, integer and block transfers (a socket pipe does; the handshake and the media sessions
// use them). Owners close a pipe after any failed call: a failed read or write leaves the
// framing out of step.
#include <cstdint>
#include <memory>

#include "kernel/base/Buffer.h"
#include "kernel/base/Events.h"
#include "kernel/base/RefCounted.h"
#include "kernel/base/String.h"
#include "kernel/net/Message.h"

namespace ZPRKernel {

// Receives the events that arrive on a pipe (the object stub that holds it). Only pipes that
// carry events keep a target: ClientPipe::SetTarget.
class PipeEventTarget {
 public:
  virtual ~PipeEventTarget() = default;
  // Called on the thread that reads the connection; must not block.
  virtual int OnEvent(AsyncMessage& message) = 0;
};

// Every call of a pipe answers kPipeDone when it worked and a negative code when it did not.
// The codes tell why, and differ by kind of pipe: each kind declares them beside its own calls
// (SocketPipe, ClientPipe). A caller that only needs success compares with kPipeDone. A `stop`
// event set during a blocking call abandons it with a failure code.
inline constexpr int kPipeDone = 0;

class Pipe : public RefCounted {
 public:
  // Sends one message of `type`.
  virtual int SendMessage(int type, const Message* message, const EventHandle& stop) = 0;
  // Receives one message, which the caller then owns; none on failure.
  virtual int ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop) = 0;
  virtual int ReadByte(uint8_t& value, const EventHandle& stop) = 0;
  // 4 bytes, most significant first.
  virtual int ReadInt(uint32_t& value, const EventHandle& stop) = 0;
  // Empties `buffer` and receives exactly `length` bytes into it.
  virtual int Read(Buffer& buffer, uint32_t length, const EventHandle& stop) = 0;
  virtual int WriteInt(uint32_t value, const EventHandle& stop) = 0;
  virtual int WriteByte(uint8_t value, const EventHandle& stop) = 0;
  virtual int Write(const void* bytes, uint32_t length, const EventHandle& stop) = 0;
  virtual int Write(const Buffer& buffer, const EventHandle& stop) = 0;
  virtual int Close() = 0;

  // For a connection this program opened, the attribute-list text ("protocol", "address") it
  // was opened with; for an accepted one, the listening address.
  String GetAddress() const { return m_Address; }

 protected:
  explicit Pipe(const char* address) : m_Address(address) {}

 private:
  const String m_Address;
};

}  // namespace ZPRKernel
