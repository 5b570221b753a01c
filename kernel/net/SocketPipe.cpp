/*
 * Turns messages, integers and byte blocks into socket transfers, and the socket's byte counts
 * into pipe results. Sending builds a frame with three writes (type, length, body); receiving
 * takes the same parts in the same order and checks each before it reads the next. The frame
 * methods, the raw reads and writes and the non-blocking offer all use the one owned socket and
 * its single stream position, so a transfer that stops halfway leaves that position inside a frame
 * or value.
 */
#include "kernel/net/SocketPipe.h"

#include <algorithm>
#include <vector>

#include <climits>
#include <new>

#include "kernel/base/Log.h"
#include "platform/core/ByteOrder.h"

namespace ZPRKernel {

SocketPipe::SocketPipe(const char* address, std::unique_ptr<TcpSocket> socket)
    : Pipe(address), m_pSocket(std::move(socket)) {}

// On either null return the socket is still owned by the parameter, so it is destroyed, and its
// connection closed, as the call ends.
RefPtr<SocketPipe> SocketPipe::CreateInstance(const char* address, std::unique_ptr<TcpSocket> socket) {
  if (!socket) return RefPtr<SocketPipe>();
  auto* pipe = new (std::nothrow) SocketPipe(address, std::move(socket));
  if (pipe == nullptr) return RefPtr<SocketPipe>();
  return RefPtr<SocketPipe>(pipe);
}

int SocketPipe::SendMessage(int type, const Message* message, const EventHandle& stop) {
  if (!m_pSocket || message == nullptr) return kNoSocket;
  if (m_pSocket->WriteShort(static_cast<uint16_t>(type), stop.GetHandle()) != 2) return kTypeNotSent;
  std::unique_ptr<Buffer> body = Message::WriteBody(*message);
  if (!body) return kNoMemoryForBody;
  if (m_pSocket->WriteInt(body->GetLength(), stop.GetHandle()) != 4) return kLengthNotSent;
  if (Write(*body, stop) != kPipeDone) return kBodyNotSent;
  return kPipeDone;
}

// The result message is cleared first and filled only after the whole body has been parsed, so it
// is null on every failure. The type is stored as soon as it is read and stays set when a later
// part fails.
int SocketPipe::ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop) {
  LogScope log("SocketPipe::ReceiveMessage", kLogLevelFrame);
  message.reset();
  if (!m_pSocket) return kNoSocket;
  uint16_t wireType = 0;
  if (m_pSocket->ReadShort(wireType, stop.GetHandle()) != 2) return kNoType;
  // The sign is restored from the 16 bits on the wire: 0xFFFF becomes -1, which the range test
  // below rejects together with 0.
  type = static_cast<int16_t>(wireType);
  log.Printf("received message: %i.\n", type);
  if (type <= 0 || type >= pmPipeBroken) {
    ZPR_LOG_FAILURE(log, "unknown message.");
    ZPR_LOG_FAILURE(log, "NULL == rpAttributes. done.");
    return kNotAMessageType;
  }
  std::unique_ptr<Message> received = CreateMessageForType(type);
  if (!received) {
    ZPR_LOG_FAILURE(log, "NULL == rpAttributes. done.");
    return kNotAMessageType;
  }
  uint32_t length = 0;
  if (m_pSocket->ReadInt(length, stop.GetHandle()) != 4) {
    ZPR_LOG_FAILURE(log, "can't read size. done.");
    return kNoLength;
  }
  Buffer body;
  // Tested before any body memory is reserved, because the length is the peer's word: 1048576
  // passes, 1048577 is refused.
  if (length > kMaxMessageBody) {
    // Nothing this system sends comes near the limit; the stream cannot be resynchronized.
    m_pSocket->Close();
    ZPR_LOG_FAILURE(log, "can't read body. done.");
    return kBodyNotReceived;
  }
  if (Read(body, length, stop) != kPipeDone) {
    ZPR_LOG_FAILURE(log, "can't read body. done.");
    return kBodyNotReceived;
  }
  if (Message::ReadBody(*received, body) != 0) {
    ZPR_LOG_FAILURE(log, "can't set body. done.");
    return kBodyDoesNotFit;
  }
  ZPR_LOG_STEP(log, "done.");
  message = std::move(received);
  return kPipeDone;
}

// A closed connection (0) and every negative socket result both become kNotTransferred here, so a
// caller cannot tell them apart.
int SocketPipe::ReadByte(uint8_t& value, const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  return m_pSocket->Receive(&value, 1, stop.GetHandle()) == 1 ? kPipeDone : kNotTransferred;
}

int SocketPipe::ReadInt(uint32_t& value, const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  return m_pSocket->ReadInt(value, stop.GetHandle()) == 4 ? kPipeDone : kNotTransferred;
}

// A short body is received straight into the buffer's own storage, and its length is set only once
// every byte is there.
int SocketPipe::Read(Buffer& buffer, uint32_t length, const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  // The socket takes a signed 32-bit length, which a larger value would turn negative.
  if (length > INT32_MAX) return kNotAllReceived;
  if (length <= kReadBlockBytes) {
    if (buffer.Reserve(length) != 0) return kNoMemoryForRead;
    const int32_t want = static_cast<int32_t>(length);
    if (m_pSocket->Receive(buffer.GetBytes(), want, stop.GetHandle()) != want) return kNotAllReceived;
    buffer.SetLength(length);
    return kPipeDone;
  }
  // A longer body takes memory as it arrives, a block at a time, not as its length announces: a
  // peer that announces a long body and sends little of it holds little.
  if (buffer.Reserve(kReadBlockBytes) != 0) return kNoMemoryForRead;
  std::vector<uint8_t> block(kReadBlockBytes);
  // A length of 150000 arrives as 65536, 65536 and 18928 bytes. Each block is a Receive of its
  // own, so the socket's receive limit starts afresh for each one.
  for (uint32_t got = 0; got < length;) {
    const int32_t want = static_cast<int32_t>(std::min(length - got, kReadBlockBytes));
    if (m_pSocket->Receive(block.data(), want, stop.GetHandle()) != want) return kNotAllReceived;
    if (buffer.Append(static_cast<uint32_t>(want), block.data()) != 0) return kNoMemoryForRead;
    got += static_cast<uint32_t>(want);
  }
  return kPipeDone;
}

int SocketPipe::WriteInt(uint32_t value, const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  return m_pSocket->WriteInt(value, stop.GetHandle()) == 4 ? kPipeDone : kNotTransferred;
}

int SocketPipe::WriteByte(uint8_t value, const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  return m_pSocket->Send(&value, 1, stop.GetHandle()) == 1 ? kPipeDone : kNotTransferred;
}

int SocketPipe::Write(const void* bytes, uint32_t length, const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  // Answered here because the socket refuses a length of 0 with kBadLength.
  if (length == 0) return kPipeDone;
  if (length > INT32_MAX) return kNotAllSent;
  const int32_t want = static_cast<int32_t>(length);
  return m_pSocket->Send(bytes, want, stop.GetHandle()) == want ? kPipeDone : kNotAllSent;
}

int SocketPipe::WriteIntAndBytes(uint32_t value, const void* bytes, uint32_t length,
                                 const EventHandle& stop) {
  if (!m_pSocket) return kNoSocket;
  // SendTwo refuses an empty body, so the integer goes alone, and its failure is mapped to this
  // method's own result.
  if (length == 0) return WriteInt(value, stop) == kPipeDone ? kPipeDone : kNotAllSent;
  // Leaves room for the 4 head bytes, so that the total below still fits in a signed 32-bit
  // integer.
  if (length > INT32_MAX - 4) return kNotAllSent;
  uint8_t head[4];
  platform::StoreBE32(head, value);
  const int32_t total = static_cast<int32_t>(length) + 4;
  return m_pSocket->SendTwo(head, 4, bytes, static_cast<int32_t>(length), stop.GetHandle()) == total
             ? kPipeDone
             : kNotAllSent;
}

// A caller must compare the result with 4 + length: for 100 bytes, 104 means all went, 60 means
// the head and 56 bytes, and 3 means that even the head is incomplete. The rest has to follow
// before anything else is written to the stream.
int SocketPipe::TryWriteIntAndBytes(uint32_t value, const void* bytes, uint32_t length) {
  if (!m_pSocket || length > INT32_MAX - 4) return kNoSocket;
  uint8_t head[4];
  platform::StoreBE32(head, value);
  return m_pSocket->SendNow(head, 4, bytes, static_cast<int32_t>(length));
}

int SocketPipe::Write(const Buffer& buffer, const EventHandle& stop) {
  return Write(buffer.GetBytes(), buffer.GetLength(), stop);
}

}  // namespace ZPRKernel
