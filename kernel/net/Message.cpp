/*
 * Turns typed broker messages into bytes and back. A message's constructor links its fields with
 * AddField in wire order, and WriteBody and ReadBody walk that one list, so neither needs to know
 * the class. CreateMessageForType gives the empty message for a type, ready for ReadBody to fill.
 * An AsyncMessage can instead come from ReadShared, which leaves its data inside the received
 * body; GetData later copies them out, while ShareData hands the run on uncopied.
 */
#include "kernel/net/Message.h"

#include <new>

namespace ZPRKernel {

std::unique_ptr<Buffer> Message::WriteBody(const Message& message) {
  std::unique_ptr<Buffer> body(new (std::nothrow) Buffer);
  if (body == nullptr || body->Reserve(256) != 0) return nullptr;
  // A field can fail only for lack of memory; the body is then short and its receiver refuses
  // it, as it would any damaged frame.
  for (const Field* field : message.m_Fields) field->Write(*body);
  return body;
}

int Message::ReadBody(Message& message, const Buffer& body) {
  uint32_t offset = 0;
  for (Field* field : message.m_Fields) {
    const int consumed = field->Read(body, offset);
    // A readable field takes at least one byte, so 0 is a failure too. Earlier fields have already
    // been overwritten, which leaves the message half filled.
    if (consumed < 1) return kFieldUnreadable;
    offset += static_cast<uint32_t>(consumed);
  }
  return 0;
}

std::unique_ptr<Message> CreateMessageForType(int type) {
  switch (type) {
    case pmActionSuccess:
    case pmActionFailure:
    case pmEndOfPipe:
    case pmUnused9:
    case pmClosePipe:
    case pmAdvise:
    case pmUnadvise: return std::unique_ptr<Message>(new (std::nothrow) AttributesMessage);
    case pmGetActionSuccess:
    case pmBind:
    case pmGetProperty:
    case pmPutProperty: return std::unique_ptr<Message>(new (std::nothrow) PropertyMessage);
    case pmCall: return std::unique_ptr<Message>(new (std::nothrow) CallMessage);
    case pmAsyncMessage:
    case pmEvent: return std::unique_ptr<Message>(new (std::nothrow) AsyncMessage);
    default: return nullptr;
  }
}

AttributesMessage::AttributesMessage() { AddField(m_Attributes); }

AttributesMessage::AttributesMessage(int returnCode) : AttributesMessage() {
  m_Attributes.m_Value.SetInt("retval", returnCode);
}

void AttributesMessage::CopyFrom(const AttributesMessage& other) {
  m_Text = other.m_Attributes.m_Value.Serialize();
  m_Attributes.m_Value.Parse(m_Text.GetBuffer());
}

// Both other constructors delegate here, so the fields are linked once; linking them again would
// put them on the wire twice.
CallMessage::CallMessage() {
  AddField(m_Method);
  AddField(m_Arguments);
}

CallMessage::CallMessage(const char* method) : CallMessage() { m_Method.m_Value.Assign(method); }

CallMessage::CallMessage(const char* method, const char* arguments) : CallMessage(method) {
  m_Arguments.m_Value.Assign(arguments);
}

PropertyMessage::PropertyMessage() {
  AddField(m_Name);
  AddField(m_Value);
}

PropertyMessage::PropertyMessage(const char* name) : PropertyMessage() { m_Name.m_Value.Assign(name); }

PropertyMessage::PropertyMessage(const char* name, const char* value) : PropertyMessage(name) {
  m_Value.m_Value.Assign(value);
}

void PropertyMessage::CopyFrom(const PropertyMessage& other) {
  // Only the values are copied: m_Fields points at each object's own fields and must stay as it
  // is.
  m_Name.m_Value = other.m_Name.m_Value;
  m_Value.m_Value = other.m_Value.m_Value;
}

AsyncMessage::AsyncMessage() {
  AddField(m_Code);
  AddField(m_Data);
  m_Data.m_Value.Reserve(256);
}

AsyncMessage::AsyncMessage(uint8_t code) : AsyncMessage() { m_Code.m_Value = code; }

// Links the fields itself, because delegating to the default constructor would reserve 256 bytes
// that a shared body does not need.
AsyncMessage::AsyncMessage(uint8_t code, NoReserve) {
  AddField(m_Code);
  AddField(m_Data);
  m_Code.m_Value = code;
}

AsyncMessage::AsyncMessage(uint8_t code, const Buffer& data) : AsyncMessage(code) {
  m_Data.m_Value.Append(data.GetLength(), data.GetBytes());
}

std::unique_ptr<AsyncMessage> AsyncMessage::ReadShared(const std::shared_ptr<const Buffer>& body) {
  uint32_t length = 0;
  // The code is at offset 0 and the length at 1 to 4, so data start at 5. A length of 3 needs a
  // body of at least 8 bytes.
  if (!body || body->GetLength() < 5 || body->ReadInt(length, 1) != 0) return nullptr;
  SharedBytes data(body, 5, length);
  if (!data.IsSet()) return nullptr;  // the length reaches past the body
  std::unique_ptr<AsyncMessage> message(new (std::nothrow) AsyncMessage(body->GetBytes()[0], NoReserve{}));
  if (message) message->m_Data.m_Shared = std::move(data);
  return message;
}

Buffer& AsyncMessage::GetData() {
  if (m_Data.m_Shared.IsSet()) {
    Buffer own;
    if (own.Append(m_Data.m_Shared.GetLength(), m_Data.m_Shared.GetBytes()) == 0) {
      m_Data.m_Value.Swap(own);
      // Dropped once the copy is in place, so that a later ShareData hands out the buffer the
      // caller may have changed, not the old bytes.
      m_Data.m_Shared = SharedBytes();
    }
  }
  return m_Data.m_Value;
}

SharedBytes AsyncMessage::ShareData() {
  if (!m_Data.m_Shared.IsSet()) m_Data.m_Shared = SharedBytes::TakeOver(m_Data.m_Value);
  return m_Data.m_Shared;
}

}  // namespace ZPRKernel
