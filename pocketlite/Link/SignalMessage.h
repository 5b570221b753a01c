#pragma once
// Signalling messages: the frames that travel over a link and the decoded record of one frame.
//
// Frame (numbers little-endian):  'W' | type (1 byte) | length (signed 16-bit: the bytes after
// offset 3) | reserved word (4 bytes) | the type's fields in the order of its layout.
// Field kinds: u8, u16, u32; address (4 bytes, the first byte is the first number of the dotted
// form); str (u32 byte count n, then n bytes of UTF-16LE text with its 0 terminator); blob (u32
// byte count n, then n bytes); array (entries of fixed fields, counted by a u32 field before it).
//
// Decoding never trusts a count: a field that does not fit in the frame, a string with an odd
// byte count, an array whose count could not fit in the bytes left, or a blob whose count differs
// from the count that announced it ends the reading there, and that field and every later one
// stay absent (0 or empty). A record made from a frame is always safe to read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace PocketLite {

// Message types.
inline constexpr uint32_t kMsgConnected = 1;    // local: the outgoing connection is up
inline constexpr uint32_t kMsgAccepted = 2;     // local: an incoming connection was accepted
inline constexpr uint32_t kMsgMedia = 3;        // peer: media negotiation of a call
inline constexpr uint32_t kMsgClose = 5;        // the other side closes, with a reason
inline constexpr uint32_t kMsgHello = 9;        // peer: greeting after connecting
inline constexpr uint32_t kMsgClosed = 12;      // local: the link has closed
inline constexpr uint32_t kMsgError = 13;       // an error, from the server or the link itself
inline constexpr uint32_t kMsgChannel = 15;     // peer: the watcher's chosen channel and ports
inline constexpr uint32_t kMsgStreamInfo = 16;  // peer: the webcam's stream description
inline constexpr uint32_t kMsgRing = 21;        // peer: ring or start
inline constexpr uint32_t kMsgAccept = 22;      // peer: accept or started
inline constexpr uint32_t kMsgLogin = 23;
inline constexpr uint32_t kMsgLoginResult = 24;
inline constexpr uint32_t kMsgText = 25;
inline constexpr uint32_t kMsgStatus = 26;
inline constexpr uint32_t kMsgContact = 27;
inline constexpr uint32_t kMsgRequest = 28;
inline constexpr uint32_t kMsgDetails = 29;
inline constexpr uint32_t kMsgStreamInfo2 = 43;  // peer: stream description, second version

// Kinds of a request (type 28).
inline constexpr uint32_t kRequestCall = 1;
inline constexpr uint32_t kRequestMonitorAnswer = 3;
inline constexpr uint32_t kRequestMonitor = 4;
inline constexpr uint32_t kRequestSite = 6;

// Positions of the fields of the types the client uses, in wire order.
namespace MediaField {
enum : size_t { Rate, Ports, Value, TextA, TextB, Block };
}
namespace CloseField {
enum : size_t { Reason };
}
namespace HelloField {
enum : size_t { Version, UserId };
}
namespace ErrorField {
enum : size_t { Code, Local, Text };
}
namespace ChannelField {
enum : size_t { Channel, Address, Ports };
}
namespace StreamField {
enum : size_t { Flags, Size, Rate };
}
namespace LoginField {
enum : size_t { Status, Email, Password };
}
namespace LoginResultField {
enum : size_t { UserId, Result, Count, Contacts };
}
namespace ContactEntry {
enum : size_t { UserId, Status };
}  // namespace ContactEntry
namespace TextField {
enum : size_t { From, To, Zero, Time, Text };
}
namespace StatusField {
enum : size_t { UserId, Status };
}
namespace ContactField {
enum : size_t { OwnId, ContactId, Add };
}
namespace RequestField {
enum : size_t { From, To, Address, Port, Kind };
}
namespace DetailsField {
enum : size_t {
  UserId,
  Result,
  Category,
  Country,
  Gender,
  RequestFlag,
  Status,
  Nick,
  FirstName,
  LastName,
  Email,
  Birthday,
  N,
  Z
};
}

// Frame limits.
inline constexpr uint8_t kFrameMark = 'W';
inline constexpr size_t kFrameHeaderBytes = 4;
inline constexpr int32_t kMinFrameLength = 4;      // the reserved word alone
inline constexpr int32_t kMaxFrameLength = 32767;  // the largest signed 16-bit length
inline constexpr size_t kMaxFrameBytes = kFrameHeaderBytes + kMaxFrameLength;

enum class FieldKind : uint8_t { U8, U16, U32, Address, Str, Blob, Array };

// One field of a record. Numbers of every width, addresses and counts use `number` (an address
// as a host-order number: 10.0.0.1 is 0x0A000001); strings are UTF-8 here and UTF-16 on the wire.
struct SignalField {
  FieldKind kind = FieldKind::U32;
  bool present = false;  // read from a frame, or set by a sender
  uint32_t number = 0;
  std::string text;
  std::vector<uint8_t> bytes;
  std::vector<std::vector<SignalField>> entries;
};

// The decoded form of one message: its type, its reserved word and the fields of its type's
// layout (none for a type without a layout). Owned through std::unique_ptr: releasing the
// pointer frees every string, block and array with it.
class CSignalMessage {
 public:
  // A record of the type with every field 0 or empty and absent.
  explicit CSignalMessage(uint32_t type);

  uint32_t Type() const { return m_nType; }
  uint32_t Reserved() const { return m_nReserved; }
  void SetReserved(uint32_t value) { m_nReserved = value; }

  size_t FieldCount() const { return m_Fields.size(); }
  const std::vector<SignalField>& Fields() const { return m_Fields; }
  // False when a frame ended before all fields, or held a malformed one.
  bool Complete() const { return m_bComplete; }

  // Readers give 0 or "" for a field that is absent, out of range or of another kind.
  bool Has(size_t field) const;
  uint32_t Number(size_t field) const;
  const std::string& Text(size_t field) const;
  const std::vector<uint8_t>& Bytes(size_t field) const;
  size_t EntryCount(size_t field) const;
  uint32_t EntryNumber(size_t field, size_t entry, size_t part) const;
  const std::string& EntryText(size_t field, size_t entry, size_t part) const;

  // Writers mark the field present; a number is cut to its field's width. A position out of
  // range or of another kind changes nothing. The counts before arrays and blobs are written
  // from the array's or blob's size, whatever their own field holds.
  CSignalMessage& SetNumber(size_t field, uint32_t value);
  CSignalMessage& SetText(size_t field, std::string_view text);
  CSignalMessage& SetBytes(size_t field, std::vector<uint8_t> bytes);
  // Appends an entry to an array field (its parts 0 or empty); returns its position, or
  // SIZE_MAX when the field is no array.
  size_t AddEntry(size_t field);
  CSignalMessage& SetEntryNumber(size_t field, size_t entry, size_t part, uint32_t value);
  CSignalMessage& SetEntryText(size_t field, size_t entry, size_t part, std::string_view text);

 private:
  friend std::unique_ptr<CSignalMessage> ReadMessage(const uint8_t*, size_t, size_t&);
  SignalField* Field(size_t field, FieldKind kind);
  const SignalField* Field(size_t field, FieldKind kind) const;
  SignalField* Part(size_t field, size_t entry, size_t part);
  const SignalField* Part(size_t field, size_t entry, size_t part) const;

  uint32_t m_nType;
  uint32_t m_nReserved = 0;
  bool m_bComplete = true;
  std::vector<SignalField> m_Fields;
};

// Results of WriteMessage.
inline constexpr int kMessageTooLong = -1;  // the fields need more than 32767 bytes

// Encodes the record into `frame`: the frame's length, or kMessageTooLong (frame left empty),
// so a long text is refused whole and never cut.
int WriteMessage(const CSignalMessage& message, std::vector<uint8_t>& frame);

// Decodes the frame at the front of `bytes`: a new record and `consumed` = the frame's length
// field + 4, or null and `consumed` 0 when the bytes do not begin with a whole, valid frame.
std::unique_ptr<CSignalMessage> ReadMessage(const uint8_t* bytes, size_t available, size_t& consumed);

// What the front of a byte run holds.
enum class FrameState {
  Partial,  // the start of a frame (or nothing): more bytes may complete it
  Whole,    // a whole frame of `frameBytes` bytes
  Bad,      // not a frame: a first byte other than 'W', or a length below 4 or negative
};
FrameState CheckFrame(const uint8_t* bytes, size_t available, size_t& frameBytes);

}  // namespace PocketLite
