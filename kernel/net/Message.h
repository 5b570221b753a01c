#pragma once
// Broker messages. Each carries a 16-bit type that its sender picks, followed by its class's
// fields in that class's fixed order.
//
//   class              fields in order
//   AttributesMessage  attributes (AttributeListField)
//   CallMessage        method name (StringField), arguments (StringField, an attribute text)
//   PropertyMessage    name (StringField), value (StringField)
//   AsyncMessage       code (ByteField), data (BlobField)
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/net/Fields.h"

namespace ZPRKernel {

// Message types and the class a receiver builds for each.
enum MessageType : int {
  pmActionSuccess = 1,     // AttributesMessage: success reply to a put or a call
  pmActionFailure = 2,     // AttributesMessage: failure reply ("retval" holds the error)
  pmGetActionSuccess = 3,  // PropertyMessage: reply to a get; acknowledgement of a bind
  pmBind = 4,              // PropertyMessage: "objectid" and the object id
  pmGetProperty = 5,       // PropertyMessage: name set, value empty
  pmPutProperty = 6,       // PropertyMessage: name and value
  pmCall = 7,              // CallMessage
  pmEndOfPipe = 8,         // AttributesMessage: ends a server object's serving loop
  pmUnused9 = 9,           // AttributesMessage: accepted, never sent
  pmAsyncMessage = 10,     // AsyncMessage: one-way message to a server object
  pmClosePipe = 11,        // AttributesMessage: the sender closed this client pipe
  pmEvent = 12,            // AsyncMessage: event to a subscribed client
  pmAdvise = 13,           // AttributesMessage: subscribe to events
  pmUnadvise = 14,         // AttributesMessage: end the subscription
  pmPipeBroken = 15,       // local notice that the connection failed; never on the wire
};

// Codes of AsyncMessage: 0 for application messages and events; the last two are the local
// "connected" and "disconnected" notices.
inline constexpr uint8_t kAsyncApplication = 0;
inline constexpr uint8_t kAsyncConnected = 254;
inline constexpr uint8_t kAsyncDisconnected = 255;

class Message {
 public:
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  virtual ~Message() = default;

  // A new buffer (capacity 256 to begin with) with the fields' encodings in order, or null
  // when no memory.
  static std::unique_ptr<Buffer> WriteBody(const Message& message);
  // Reads the fields in order from offset 0: 0, or kFieldUnreadable as soon as a field cannot be
  // read.
  static constexpr int kFieldUnreadable = -2;
  // Bytes after the last field are ignored.
  static int ReadBody(Message& message, const Buffer& body);

 protected:
  Message() = default;
  // Derived constructors link their fields in wire order.
  void AddField(Field& field) { m_Fields.push_back(&field); }

 private:
  std::vector<Field*> m_Fields;
};

// The empty message of the class that `type` names (1 to 14), or null for any other type or
// when no memory.
std::unique_ptr<Message> CreateMessageForType(int type);

class AttributesMessage : public Message {
 public:
  AttributesMessage();
  // A list holding "retval" = `returnCode`.
  explicit AttributesMessage(int returnCode);

  AttributeList& GetAttributes() { return m_Attributes.m_Value; }
  const AttributeList& GetAttributes() const { return m_Attributes.m_Value; }
  // Copies another message's attributes by round-tripping them through text: whatever this
  // message held before is replaced.
  void CopyFrom(const AttributesMessage& other);
  // The text of the last CopyFrom.
  const String& GetText() const { return m_Text; }

 private:
  AttributeListField m_Attributes;
  String m_Text;
};

class CallMessage : public Message {
 public:
  CallMessage();
  explicit CallMessage(const char* method);
  CallMessage(const char* method, const char* arguments);

  String& GetMethod() { return m_Method.m_Value; }
  // An attribute-list text.
  String& GetArguments() { return m_Arguments.m_Value; }

 private:
  StringField m_Method;
  StringField m_Arguments;
};

class PropertyMessage : public Message {
 public:
  PropertyMessage();
  explicit PropertyMessage(const char* name);
  PropertyMessage(const char* name, const char* value);

  String& GetName() { return m_Name.m_Value; }
  String& GetValue() { return m_Value.m_Value; }
  void CopyFrom(const PropertyMessage& other);

 private:
  StringField m_Name;
  StringField m_Value;
};

class AsyncMessage : public Message {
 public:
  // Data reserved at 256 bytes; the code is set by reading.
  AsyncMessage();
  explicit AsyncMessage(uint8_t code);
  // A copy of `data`.
  AsyncMessage(uint8_t code, const Buffer& data);

  // Reads a message from an encoded body (code byte, 4-byte length, data) shared with other
  // receivers: the data stays in that body, uncopied, until GetData is called. Null when the
  // body is malformed or no memory. Bytes after the data are ignored.
  static std::unique_ptr<AsyncMessage> ReadShared(const std::shared_ptr<const Buffer>& body);

  uint8_t GetCode() const { return m_Code.m_Value; }
  void SetCode(uint8_t code) { m_Code.m_Value = code; }
  // The data in a buffer of the message's own (copied out of a shared body on first use).
  Buffer& GetData();
  // The data as a run of a shared buffer, never copied: the body the message was read from, or
  // the message's own bytes, which move into a shared buffer on the first call. An unset run
  // when no memory.
  SharedBytes ShareData();

 private:
  struct NoReserve {};
  AsyncMessage(uint8_t code, NoReserve);

  ByteField m_Code;
  BlobField m_Data;
};

}  // namespace ZPRKernel
