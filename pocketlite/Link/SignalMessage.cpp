/*
 * Turns messages into frames and back by walking one string of field letters per message type, so
 * reading and writing share a single table. The constructor expands the type's letters into blank
 * fields, and a field's position there is the index the accessors take. ReadMessage checks the
 * frame, then fills the fields in order through a FieldReader until one fails; WriteMessage
 * appends them in the same order through a FieldWriter and fills in the length last. Counts tied
 * to an array or blob are checked on reading and computed from the data on writing.
 */
#include "pocketlite/Link/SignalMessage.h"

#include <cstdint>
#include <limits>

#include "platform/core/ByteOrder.h"
#include "platform/core/Utf16.h"

namespace PocketLite {
namespace {

// A type's fields, one letter each: b u8, w u16, d u32, a address, s str, B blob, A array.
// countField counts countedField (an array, or a blob whose own count must repeat it).
struct Layout {
  const char* fields;
  // The default -1 equals no field index, so the comparisons in ReadMessage and WriteMessage never
  // match for types without a count.
  int countField = -1;
  int countedField = -1;
  // Must be set for every layout with an 'A': ReadMessage and AddEntry hand it to FieldsOf, which
  // reads through the pointer.
  const char* entry = nullptr;  // the letters of one array entry
};

// A type not listed gets no fields. Its frames still decode as complete records, with everything
// after the reserved word skipped.
Layout LayoutOf(uint32_t type) {
  switch (type) {
    case 3:
    case 8: return {"dddssB"};
    case 5: return {"s"};
    // The blob's length travels twice here, in field 0 and again as the blob's own count, and
    // ReadMessage requires the two to agree.
    case 6: return {"dsB", 0, 2};
    case 9: return {"dd"};
    case 10:
    case 11: return {"aa"};
    case 13: return {"dds"};
    case 15: return {"bad"};
    case 16:
    case 43: return {"bdd"};
    case 17:
    case 30:
    case 39: return {"d"};
    case 23: return {"bss"};
    case 24: return {"dbdA", 2, 3, "dd"};
    case 25: return {"dddds"};
    case 26: return {"dd"};
    case 27: return {"ddb"};
    case 28: return {"ddadb"};
    case 29: return {"dbwwbddsssssss"};
    case 31: return {"ddbsd"};
    case 33: return {"dA", 0, 1, "ddbsd"};
    case 34: return {"ddsddb"};
    case 35: return {"dddssd"};
    // The count need not stand directly before its array: field 0 counts field 2, with another
    // number between them. It must only come earlier, so that it is decoded first.
    case 37: return {"ddA", 0, 2, "ddsd"};
    case 38: return {"dds"};
    case 40: return {"ddsss"};
    case 41:
    case 45:
    case 46: return {"ddddbd"};
    case 48: return {"dA", 0, 1, "ss"};
    case 49: return {"dsssss"};
    case 50: return {"sddb"};
    default: return {""};
  }
}

// 'd' has no case of its own and takes the default, as would a letter that is not in the list.
FieldKind KindOf(char letter) {
  switch (letter) {
    case 'b': return FieldKind::U8;
    case 'w': return FieldKind::U16;
    case 'a': return FieldKind::Address;
    case 's': return FieldKind::Str;
    case 'B': return FieldKind::Blob;
    case 'A': return FieldKind::Array;
    default: return FieldKind::U32;
  }
}

std::vector<SignalField> FieldsOf(const char* letters) {
  std::vector<SignalField> fields;
  for (const char* l = letters; *l; ++l) {
    SignalField field;
    field.kind = KindOf(*l);
    fields.push_back(std::move(field));
  }
  return fields;
}

// The fewest bytes a field of this kind takes on the wire (arrays: their entries' count
// travels before them).
size_t MinimumBytes(FieldKind kind) {
  // For the number kinds this is also the exact width, which both Number methods use to move
  // through the frame. For strings and blobs the 4 covers just their byte count.
  switch (kind) {
    case FieldKind::U8: return 1;
    case FieldKind::U16: return 2;
    case FieldKind::Array: return 0;
    default: return 4;
  }
}

bool IsNumeric(FieldKind kind) {
  return kind != FieldKind::Str && kind != FieldKind::Blob && kind != FieldKind::Array;
}

// Applied when a number is set, so that the record already holds what the peer will read: 0x1FF
// put in a u8 field is kept as 0xFF.
uint32_t CutToWidth(FieldKind kind, uint32_t value) {
  if (kind == FieldKind::U8) return value & 0xFF;
  if (kind == FieldKind::U16) return value & 0xFFFF;
  return value;
}

// Text, EntryText and Bytes return references, so a failed lookup needs an empty object that
// outlives the call.
const std::string kNoText;
const std::vector<uint8_t> kNoBytes;

// ---- reading ----

class FieldReader {
 public:
  // `at` must not exceed `end`, or the subtraction in Left would wrap to a huge size.
  FieldReader(const uint8_t* bytes, size_t end, size_t at) : p_(bytes), end_(end), at_(at) {}

  size_t Left() const { return end_ - at_; }

  // When too few bytes are left, neither the value nor the position changes.
  bool Number(FieldKind kind, uint32_t& value) {
    const size_t size = MinimumBytes(kind);
    if (Left() < size) return false;
    if (kind == FieldKind::U8)
      value = p_[at_];
    else if (kind == FieldKind::U16)
      value = platform::LoadLE16(p_ + at_);
    else if (kind == FieldKind::Address)
      value = platform::LoadBE32(p_ + at_);
    else
      value = platform::LoadLE32(p_ + at_);
    at_ += size;
    return true;
  }

  // Reads a byte count and accepts it only if that many bytes follow it, so callers can use the
  // run without further checks. The count stays consumed on failure, which is harmless because
  // reading ends there.
  bool Counted(uint32_t& count) {
    if (!Number(FieldKind::U32, count)) return false;
    return count <= Left();
  }

  bool Text(std::string& text) {
    uint32_t n = 0;
    // The loop below loads two bytes at a time, so an odd count would make its last load reach one
    // byte past the run.
    if (!Counted(n) || n % 2 != 0) return false;
    std::u16string units;
    for (uint32_t i = 0; i < n; i += 2) {
      const char16_t unit = static_cast<char16_t>(platform::LoadLE16(p_ + at_ + i));
      if (unit == 0) break;  // the terminator; whatever follows it is not text
      units += unit;
    }
    // Moves past the whole run even if the terminator came early: with n = 6 holding 'A', 0, 'B'
    // the text is "A", yet the next field starts 6 bytes on.
    at_ += n;
    text = platform::Utf16ToUtf8(units);
    return true;
  }

  bool Blob(std::vector<uint8_t>& bytes) {
    uint32_t n = 0;
    if (!Counted(n)) return false;
    bytes.assign(p_ + at_, p_ + at_ + n);
    at_ += n;
    return true;
  }

  // One field of a scalar, string or blob kind.
  bool Field(SignalField& field) {
    bool ok;
    if (field.kind == FieldKind::Str)
      ok = Text(field.text);
    else if (field.kind == FieldKind::Blob)
      ok = Blob(field.bytes);
    else
      ok = Number(field.kind, field.number);
    field.present = ok;
    return ok;
  }

  // The caller passes a count taken from an earlier field. Dividing the bytes left avoids an
  // overflowing product: with "dd" entries of 8 bytes and 20 bytes left, 20 / 8 = 2, so a count of
  // 3 is refused.
  bool Array(SignalField& field, uint32_t count, const char* entryLetters) {
    const std::vector<SignalField> blank = FieldsOf(entryLetters);
    size_t entryMinimum = 0;
    for (const SignalField& part : blank) entryMinimum += MinimumBytes(part.kind);
    // A count that could not fit in the bytes left is refused before anything is allocated.
    if (entryMinimum == 0 || count > Left() / entryMinimum) return false;
    field.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::vector<SignalField> entry = blank;
      for (SignalField& part : entry) {
        if (!Field(part)) {
          // The check above covers only the minimum sizes, so a long string in one entry can still
          // starve a later one. The entries read so far are then dropped, and no partial array is
          // seen.
          field.entries.clear();
          return false;
        }
      }
      field.entries.push_back(std::move(entry));
    }
    field.present = true;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t end_;
  size_t at_;
};

// ---- writing ----

class FieldWriter {
 public:
  // Appends straight to the caller's vector, which lets WriteMessage watch the frame grow after
  // each field.
  explicit FieldWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Number(FieldKind kind, uint32_t value) {
    uint8_t b[4];
    const size_t size = MinimumBytes(kind);
    if (kind == FieldKind::U8)
      b[0] = static_cast<uint8_t>(value);
    else if (kind == FieldKind::U16)
      platform::StoreLE16(b, static_cast<uint16_t>(value));
    else if (kind == FieldKind::Address)
      platform::StoreBE32(b, value);
    else
      platform::StoreLE32(b, value);
    out_.insert(out_.end(), b, b + size);
  }

  void Text(const std::string& text) {
    const std::u16string units = platform::Utf8ToUtf16(text);
    // Counts the terminator too: "Hi" gives 2 * (2 + 1) = 6 bytes, and an empty text still takes
    // 2. The 64-bit type keeps the doubling from wrapping before the test.
    const uint64_t n = 2 * (uint64_t{units.size()} + 1);
    if (n > std::numeric_limits<uint32_t>::max()) {  // far beyond any frame; WriteMessage refuses it
      overflow_ = true;
      return;
    }
    Number(FieldKind::U32, static_cast<uint32_t>(n));
    for (char16_t unit : units) Number(FieldKind::U16, unit);
    Number(FieldKind::U16, 0);
  }

  void Blob(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
      overflow_ = true;
      return;
    }
    Number(FieldKind::U32, static_cast<uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  // Ignores the present flag: a field never set goes out as 0 or empty, keeping later fields in
  // their places. An array writes only its entries, since its count belongs to an earlier field.
  void Field(const SignalField& field) {
    if (field.kind == FieldKind::Str)
      Text(field.text);
    else if (field.kind == FieldKind::Blob)
      Blob(field.bytes);
    else if (field.kind == FieldKind::Array)
      for (const auto& entry : field.entries)
        for (const SignalField& part : entry) Field(part);
    else
      Number(field.kind, field.number);
  }

  bool Overflow() const { return overflow_; }

 private:
  std::vector<uint8_t>& out_;
  bool overflow_ = false;
};

size_t CountOf(const SignalField& counted) {
  return counted.kind == FieldKind::Array ? counted.entries.size() : counted.bytes.size();
}

}  // namespace

// ---- CSignalMessage ----

CSignalMessage::CSignalMessage(uint32_t type) : m_nType(type), m_Fields(FieldsOf(LayoutOf(type).fields)) {}

// `kind` U32 stands for every numeric kind (u8, u16, u32, address).
SignalField* CSignalMessage::Field(size_t field, FieldKind kind) {
  if (field >= m_Fields.size()) return nullptr;
  SignalField& f = m_Fields[field];
  const bool matches = kind == FieldKind::U32 ? IsNumeric(f.kind) : f.kind == kind;
  return matches ? &f : nullptr;
}

// The cast lets both overloads share one lookup, which itself modifies nothing; the result is
// const again for the caller.
const SignalField* CSignalMessage::Field(size_t field, FieldKind kind) const {
  return const_cast<CSignalMessage*>(this)->Field(field, kind);
}

SignalField* CSignalMessage::Part(size_t field, size_t entry, size_t part) {
  SignalField* array = Field(field, FieldKind::Array);
  if (array == nullptr || entry >= array->entries.size() || part >= array->entries[entry].size())
    return nullptr;
  return &array->entries[entry][part];
}

const SignalField* CSignalMessage::Part(size_t field, size_t entry, size_t part) const {
  return const_cast<CSignalMessage*>(this)->Part(field, entry, part);
}

bool CSignalMessage::Has(size_t field) const { return field < m_Fields.size() && m_Fields[field].present; }

// For a count field this is the number read or set, which AddEntry does not update; EntryCount
// gives the actual size.
uint32_t CSignalMessage::Number(size_t field) const {
  const SignalField* f = Field(field, FieldKind::U32);
  return f ? f->number : 0;
}

const std::string& CSignalMessage::Text(size_t field) const {
  const SignalField* f = Field(field, FieldKind::Str);
  return f ? f->text : kNoText;
}

const std::vector<uint8_t>& CSignalMessage::Bytes(size_t field) const {
  const SignalField* f = Field(field, FieldKind::Blob);
  return f ? f->bytes : kNoBytes;
}

size_t CSignalMessage::EntryCount(size_t field) const {
  const SignalField* f = Field(field, FieldKind::Array);
  return f ? f->entries.size() : 0;
}

uint32_t CSignalMessage::EntryNumber(size_t field, size_t entry, size_t part) const {
  const SignalField* p = Part(field, entry, part);
  return p && IsNumeric(p->kind) ? p->number : 0;
}

const std::string& CSignalMessage::EntryText(size_t field, size_t entry, size_t part) const {
  const SignalField* p = Part(field, entry, part);
  return p && p->kind == FieldKind::Str ? p->text : kNoText;
}

CSignalMessage& CSignalMessage::SetNumber(size_t field, uint32_t value) {
  if (SignalField* f = Field(field, FieldKind::U32)) {
    f->number = CutToWidth(f->kind, value);
    f->present = true;
  }
  return *this;
}

CSignalMessage& CSignalMessage::SetText(size_t field, std::string_view text) {
  if (SignalField* f = Field(field, FieldKind::Str)) {
    f->text.assign(text);
    f->present = true;
  }
  return *this;
}

CSignalMessage& CSignalMessage::SetBytes(size_t field, std::vector<uint8_t> bytes) {
  if (SignalField* f = Field(field, FieldKind::Blob)) {
    f->bytes = std::move(bytes);
    f->present = true;
  }
  return *this;
}

// Parts are marked present here because SetEntryNumber and SetEntryText leave that flag alone. The
// returned position is what those two take as `entry`.
size_t CSignalMessage::AddEntry(size_t field) {
  SignalField* f = Field(field, FieldKind::Array);
  if (f == nullptr) return SIZE_MAX;
  f->entries.push_back(FieldsOf(LayoutOf(m_nType).entry));
  for (SignalField& part : f->entries.back()) part.present = true;
  f->present = true;
  return f->entries.size() - 1;
}

CSignalMessage& CSignalMessage::SetEntryNumber(size_t field, size_t entry, size_t part, uint32_t value) {
  SignalField* p = Part(field, entry, part);
  if (p && IsNumeric(p->kind)) p->number = CutToWidth(p->kind, value);
  return *this;
}

CSignalMessage& CSignalMessage::SetEntryText(size_t field, size_t entry, size_t part, std::string_view text) {
  SignalField* p = Part(field, entry, part);
  if (p && p->kind == FieldKind::Str) p->text.assign(text);
  return *this;
}

// ---- frames ----

FrameState CheckFrame(const uint8_t* bytes, size_t available, size_t& frameBytes) {
  frameBytes = 0;
  if (available == 0) return FrameState::Partial;
  // Tested before the header length, so a wrong first byte is reported at once instead of waiting
  // for more bytes.
  if (bytes[0] != kFrameMark) return FrameState::Bad;
  if (available < kFrameHeaderBytes) return FrameState::Partial;
  // Read as signed, so 0x8000 and above become negative and fail the minimum test below.
  const auto length = static_cast<int16_t>(platform::LoadLE16(bytes + 2));
  if (length < kMinFrameLength) return FrameState::Bad;
  if (available < kFrameHeaderBytes + static_cast<size_t>(length)) return FrameState::Partial;
  frameBytes = kFrameHeaderBytes + static_cast<size_t>(length);
  return FrameState::Whole;
}

int WriteMessage(const CSignalMessage& message, std::vector<uint8_t>& frame) {
  // The two zeros hold the place of the length, which is known only once all fields are written.
  frame.assign({kFrameMark, static_cast<uint8_t>(message.Type()), 0, 0});
  FieldWriter writer(frame);
  writer.Number(FieldKind::U32, message.Reserved());
  const Layout layout = LayoutOf(message.Type());
  const std::vector<SignalField>& fields = message.Fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (static_cast<int>(i) == layout.countField)
      writer.Number(FieldKind::U32, static_cast<uint32_t>(CountOf(fields[layout.countedField])));
    else
      writer.Field(fields[i]);
    // Stops early so an oversized record is not encoded to its end. The overflow flag is needed
    // besides the size, because a refused text or blob adds no bytes.
    if (writer.Overflow() || frame.size() > kMaxFrameBytes) break;
  }
  if (writer.Overflow() || frame.size() > kMaxFrameBytes) {
    frame.clear();
    return kMessageTooLong;
  }
  platform::StoreLE16(frame.data() + 2, static_cast<uint16_t>(frame.size() - kFrameHeaderBytes));
  return static_cast<int>(frame.size());
}

std::unique_ptr<CSignalMessage> ReadMessage(const uint8_t* bytes, size_t available, size_t& consumed) {
  consumed = 0;
  size_t frameBytes = 0;
  if (bytes == nullptr || CheckFrame(bytes, available, frameBytes) != FrameState::Whole) return nullptr;
  auto message = std::make_unique<CSignalMessage>(bytes[1]);
  // Bounded by this frame's end and not by `available`, so a wrong count cannot reach into the
  // frame behind it.
  FieldReader reader(bytes, frameBytes, kFrameHeaderBytes);
  reader.Number(FieldKind::U32, message->m_nReserved);  // the length is at least 4
  const Layout layout = LayoutOf(message->m_nType);
  for (size_t i = 0; i < message->m_Fields.size(); ++i) {
    SignalField& field = message->m_Fields[i];
    bool ok;
    if (field.kind == FieldKind::Array) {
      const SignalField& count = message->m_Fields[layout.countField];
      ok = count.present && reader.Array(field, count.number, layout.entry);
    } else {
      ok = reader.Field(field);
      // A blob that is announced by an earlier count must have exactly that length.
      if (ok && static_cast<int>(i) == layout.countedField &&
          field.bytes.size() != message->m_Fields[layout.countField].number) {
        // Field has already stored the blob and marked it present, so both are undone to make the
        // mismatched field look absent.
        field.bytes.clear();
        field.present = false;
        ok = false;
      }
    }
    if (!ok) {
      message->m_bComplete = false;
      break;
    }
  }
  // Set even when a field was malformed, so the caller can go on with the next frame; bytes left
  // over after the last field are skipped too.
  consumed = frameBytes;
  return message;
}

}  // namespace PocketLite
