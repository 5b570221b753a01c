#pragma once
// A pipe over one TCP socket, which it owns. Messages travel as frames:
//
//   offset  size  content
//   0       2     message type, most significant byte first
//   2       4     body length L, most significant byte first
//   6       L     body: the message's fields
//
// The pipe takes no lock: one thread may write while another reads, but two writers must not
// interleave frames and two readers must not share it.
#include <memory>

#include "kernel/net/Pipe.h"
#include "kernel/net/Socket.h"

namespace ZPRKernel {

// The largest body a frame may announce. The largest real body is one 64,000-byte media frame
// and a few bytes; anything longer is refused and the connection closed.
inline constexpr uint32_t kMaxMessageBody = 1024 * 1024;
// A body longer than this is read, and takes memory, a block at a time as it arrives.
inline constexpr uint32_t kReadBlockBytes = 65536;

class SocketPipe : public Pipe {
 public:
  // A pipe owning `socket`, holding the caller's reference; null when no socket or no memory.
  static RefPtr<SocketPipe> CreateInstance(const char* address, std::unique_ptr<TcpSocket> socket);

  // Every call: kPipeDone, or kNoSocket (also SendMessage without a message).
  static constexpr int kNoSocket = -1;

  // Also kTypeNotSent; kNoMemoryForBody; kLengthNotSent; kBodyNotSent.
  static constexpr int kTypeNotSent = -2;
  static constexpr int kNoMemoryForBody = -3;
  static constexpr int kLengthNotSent = -4;
  static constexpr int kBodyNotSent = -5;
  int SendMessage(int type, const Message* message, const EventHandle& stop) override;
  // Also kNoType; kNotAMessageType (1 to 14; nothing after the type is read) or no memory;
  // kNoLength; kBodyNotReceived, also for a body longer than kMaxMessageBody (the socket is then
  // closed); kBodyDoesNotFit the message class. Extra bytes after the fields are ignored.
  static constexpr int kNoType = -2;
  static constexpr int kNotAMessageType = -21;
  static constexpr int kNoLength = -3;
  static constexpr int kBodyNotReceived = -5;
  static constexpr int kBodyDoesNotFit = -6;
  int ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop) override;
  // Also kNotTransferred.
  static constexpr int kNotTransferred = -2;
  int ReadByte(uint8_t& value, const EventHandle& stop) override;
  int ReadInt(uint32_t& value, const EventHandle& stop) override;
  int WriteInt(uint32_t value, const EventHandle& stop) override;
  int WriteByte(uint8_t value, const EventHandle& stop) override;
  // Also kNoMemoryForRead; kNotAllReceived (also for a length of 0).
  static constexpr int kNoMemoryForRead = -2;
  static constexpr int kNotAllReceived = -3;
  int Read(Buffer& buffer, uint32_t length, const EventHandle& stop) override;
  // kPipeDone at once for a length of 0; also kNotAllSent.
  static constexpr int kNotAllSent = -3;
  int Write(const void* bytes, uint32_t length, const EventHandle& stop) override;
  int Write(const Buffer& buffer, const EventHandle& stop) override;
  // `value` as 4 bytes, most significant first, followed by `length` bytes, in one send when the
  // connection takes them at once (the bytes on the wire are those of WriteInt and Write):
  // kPipeDone, kNoSocket or kNotAllSent.
  int WriteIntAndBytes(uint32_t value, const void* bytes, uint32_t length, const EventHandle& stop);
  // The same offered without waiting: the bytes the connection took now (4 + length when all),
  // or kNoSocket when it failed.
  int TryWriteIntAndBytes(uint32_t value, const void* bytes, uint32_t length);
  // Does nothing: the socket closes when the last reference to the pipe goes.
  int Close() override { return 0; }

  TcpSocket* GetSocket() const { return m_pSocket.get(); }

 private:
  SocketPipe(const char* address, std::unique_ptr<TcpSocket> socket);

  std::unique_ptr<TcpSocket> m_pSocket;
};

}  // namespace ZPRKernel
