/*
 * Turns typed message fields into bytes and back. Each Write appends at the buffer's end; each
 * Read decodes at the caller's offset and returns the bytes to advance by, or a negative error.
 * Strings, attribute lists and blobs share one counted form, whose bounds are checked before a
 * value is allocated.
 */
#include "kernel/net/Fields.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/core/ByteOrder.h"

namespace ZPRKernel {
namespace {

int WriteCounted(Buffer& buffer, const void* bytes, uint32_t length) {
  if (buffer.AppendInt(length) != 0) return Field::kWriteNoMemory;
  return buffer.Append(length, bytes);
}

// Locates a length-prefixed block at `offset`: 0 with its start and length, Field::kLengthMissing
// or Field::kFewerBytesThanLength.
int LocateCounted(const Buffer& buffer, uint32_t offset, uint32_t& length) {
  if (buffer.ReadInt(length, offset) != 0) return Field::kLengthMissing;
  // The readers return 4 + length as an int, so a longer block could not be reported as a positive
  // count.
  if (length > INT_MAX - 4) return Field::kFewerBytesThanLength;
  // Summed in 64 bits, because a large offset and length would wrap in 32. At offset 10, a length
  // of 20 needs a buffer of at least 34 bytes.
  if (uint64_t{offset} + 4 + length > buffer.GetLength()) return Field::kFewerBytesThanLength;
  return 0;
}

}  // namespace

int StringField::Write(Buffer& buffer) const {
  const char* text = m_Value.GetBuffer();
  return WriteCounted(buffer, text, text ? m_Value.GetLength() : 0);
}

int StringField::Read(const Buffer& buffer, uint32_t offset) {
  uint32_t length = 0;
  if (int r = LocateCounted(buffer, offset, length); r != 0) return r;
  char* text = static_cast<char*>(malloc(size_t{length} + 1));
  if (text == nullptr) return kNoMemoryForValue;
  if (length) memcpy(text, buffer.GetBytes() + offset + 4, length);
  text[length] = '\0';
  m_Value.Assign(text);
  free(text);
  if (m_Value.GetBuffer() == nullptr) return kNoMemoryForValue;
  return static_cast<int>(4 + length);
}

int AttributeListField::Write(Buffer& buffer) const {
  const char* text = m_Value.GetText();
  const uint32_t length = text ? static_cast<uint32_t>(strlen(text)) : 0;
  return WriteCounted(buffer, text, length);
}

int AttributeListField::Read(const Buffer& buffer, uint32_t offset) {
  StringField text;
  const int consumed = text.Read(buffer, offset);
  if (consumed < 0) return kTextUnreadable;
  m_Value.Parse(text.m_Value.GetBuffer());
  return consumed;
}

int BlobField::Write(Buffer& buffer) const {
  if (m_Shared.IsSet()) return WriteCounted(buffer, m_Shared.GetBytes(), m_Shared.GetLength());
  return WriteCounted(buffer, m_Value.GetBytes(), m_Value.GetLength());
}

int BlobField::Read(const Buffer& buffer, uint32_t offset) {
  uint32_t length = 0;
  if (int r = LocateCounted(buffer, offset, length); r != 0) return r;
  Buffer value;
  // Filling a local buffer first means a failed read leaves both m_Value and m_Shared as they
  // were.
  if (value.Reserve(length) != 0 || value.Append(length, buffer.GetBytes() + offset + 4) != 0)
    return kNoMemoryForValue;
  m_Value.Swap(value);
  // Write prefers m_Shared, so an old one left set would be sent in place of the value just read.
  m_Shared = SharedBytes();
  return static_cast<int>(4 + length);
}

int ByteField::Write(Buffer& buffer) const { return buffer.Append(1, &m_Value); }

int ByteField::Read(const Buffer& buffer, uint32_t offset) {
  if (offset >= buffer.GetLength()) return kLengthMissing;
  m_Value = buffer.GetBytes()[offset];
  return 1;
}

int IntField::Write(Buffer& buffer) const {
  const auto v = static_cast<uint32_t>(m_Value);
  uint8_t bytes[4];
  platform::StoreLE32(bytes, v);
  return buffer.Append(4, bytes);
}

int IntField::Read(const Buffer& buffer, uint32_t offset) {
  if (uint64_t{offset} + 4 > buffer.GetLength()) return kLengthMissing;
  const uint8_t* p = buffer.GetBytes() + offset;
  // Bytes are widened to unsigned before the shift, since a high byte shifted by 24 may not fit a
  // signed int. Bytes 01 02 00 00 give 513.
  m_Value = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                 uint32_t{p[3]} << 24);
  return 4;
}

}  // namespace ZPRKernel
