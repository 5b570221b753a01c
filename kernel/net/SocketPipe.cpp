#include "kernel/net/SocketPipe.h"

#include <climits>
#include <new>

#include "kernel/base/Log.h"
#include "platform/core/ByteOrder.h"

namespace ZPRKernel {

SocketPipe::SocketPipe(const char* address, std::unique_ptr<TcpSocket> socket)
    : Pipe(address), m_pSocket(std::move(socket)) {}

RefPtr<SocketPipe> SocketPipe::CreateInstance(const char* address, std::unique_ptr<TcpSocket> socket) {
  if (!socket) return RefPtr<SocketPipe>();
  auto* pipe = new (std::nothrow) SocketPipe(address, std::move(socket));
  if (pipe == nullptr) return RefPtr<SocketPipe>();
  return RefPtr<SocketPipe>(pipe);
}

int SocketPipe::SendMessage(int type, const Message* message, const EventHandle& stop) {
  if (!m_pSocket || message == nullptr) return -1;
  if (m_pSocket->WriteShort(static_cast<uint16_t>(type), stop.GetHandle()) != 2) return -2;
  std::unique_ptr<Buffer> body = Message::WriteBody(*message);
  if (!body) return -3;
  if (m_pSocket->WriteInt(body->GetLength(), stop.GetHandle()) != 4) return -4;
  if (Write(*body, stop) != 0) return -5;
  return 0;
}

int SocketPipe::ReceiveMessage(int& type, std::unique_ptr<Message>& message, const EventHandle& stop) {
  LogScope log("SocketPipe::ReceiveMessage", kLogLevelFrame);
  message.reset();
  if (!m_pSocket) return -1;
  uint16_t wireType = 0;
  if (m_pSocket->ReadShort(wireType, stop.GetHandle()) != 2) return -2;
  type = static_cast<int16_t>(wireType);
  log.Printf("received message: %i.\n", type);
  if (type <= 0 || type >= pmPipeBroken) {
    ZPR_LOG_FAILURE(log, "unknown message.");
    ZPR_LOG_FAILURE(log, "NULL == rpAttributes. done.");
    return -21;
  }
  std::unique_ptr<Message> received = CreateMessageForType(type);
  if (!received) {
    ZPR_LOG_FAILURE(log, "NULL == rpAttributes. done.");
    return -21;
  }
  uint32_t length = 0;
  if (m_pSocket->ReadInt(length, stop.GetHandle()) != 4) {
    ZPR_LOG_FAILURE(log, "can't read size. done.");
    return -3;
  }
  Buffer body;
  if (length > kMaxMessageBody) {
    // Nothing this system sends comes near the limit; the stream cannot be resynchronized.
    m_pSocket->Close();
    ZPR_LOG_FAILURE(log, "can't read body. done.");
    return -5;
  }
  if (Read(body, length, stop) != 0) {
    ZPR_LOG_FAILURE(log, "can't read body. done.");
    return -5;
  }
  if (Message::ReadBody(*received, body) != 0) {
    ZPR_LOG_FAILURE(log, "can't set body. done.");
    return -6;
  }
  ZPR_LOG_STEP(log, "done.");
  message = std::move(received);
  return 0;
}

int SocketPipe::ReadByte(uint8_t& value, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  return m_pSocket->Receive(&value, 1, stop.GetHandle()) == 1 ? 0 : -2;
}

int SocketPipe::ReadInt(uint32_t& value, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  return m_pSocket->ReadInt(value, stop.GetHandle()) == 4 ? 0 : -2;
}

int SocketPipe::Read(Buffer& buffer, uint32_t length, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  if (buffer.Reserve(length) != 0) return -2;
  if (length > INT32_MAX) return -3;
  const int32_t want = static_cast<int32_t>(length);
  if (m_pSocket->Receive(buffer.GetBytes(), want, stop.GetHandle()) != want) return -3;
  buffer.SetLength(length);
  return 0;
}

int SocketPipe::WriteInt(uint32_t value, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  return m_pSocket->WriteInt(value, stop.GetHandle()) == 4 ? 0 : -2;
}

int SocketPipe::WriteByte(uint8_t value, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  return m_pSocket->Send(&value, 1, stop.GetHandle()) == 1 ? 0 : -2;
}

int SocketPipe::Write(const void* bytes, uint32_t length, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  if (length == 0) return 0;
  if (length > INT32_MAX) return -3;
  const int32_t want = static_cast<int32_t>(length);
  return m_pSocket->Send(bytes, want, stop.GetHandle()) == want ? 0 : -3;
}

int SocketPipe::WriteIntAndBytes(uint32_t value, const void* bytes, uint32_t length, const EventHandle& stop) {
  if (!m_pSocket) return -1;
  if (length == 0) return WriteInt(value, stop) == 0 ? 0 : -3;
  if (length > INT32_MAX - 4) return -3;
  uint8_t head[4];
  platform::StoreBE32(head, value);
  const int32_t total = static_cast<int32_t>(length) + 4;
  return m_pSocket->SendTwo(head, 4, bytes, static_cast<int32_t>(length), stop.GetHandle()) == total ? 0 : -3;
}

int SocketPipe::TryWriteIntAndBytes(uint32_t value, const void* bytes, uint32_t length) {
  if (!m_pSocket || length > INT32_MAX - 4) return -1;
  uint8_t head[4];
  platform::StoreBE32(head, value);
  return m_pSocket->SendNow(head, 4, bytes, static_cast<int32_t>(length));
}

int SocketPipe::Write(const Buffer& buffer, const EventHandle& stop) {
  return Write(buffer.GetBytes(), buffer.GetLength(), stop);
}

}  // namespace ZPRKernel
