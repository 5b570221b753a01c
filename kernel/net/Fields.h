#pragma once
// The typed fields a broker message body is made of. Lengths travel as 32-bit unsigned values,
// most significant byte first; the kind tag stays local.
//
//   StringField         length L, then L bytes (no terminator)
//   AttributeListField  the list's text form, encoded as a string
//   BlobField           length L, then L bytes
//   ByteField           one byte
//   IntField            4 bytes, least significant first (no message class uses it)
#include <cstdint>

#include "kernel/base/AttributeList.h"
#include "kernel/base/Buffer.h"
#include "kernel/base/String.h"

namespace ZPRKernel {

enum FieldKind : uint32_t { kFieldString = 0, kFieldInteger = 2, kFieldAttributes = 3, kFieldBlob = 4 };

class Field {
 public:
  explicit Field(FieldKind kind) : m_nKind(kind) {}
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;
  virtual ~Field() = default;

  // Appends the field's encoding; 0, or kWriteNoMemory.
  static constexpr int kWriteNoMemory = -1;
  virtual int Write(Buffer& buffer) const = 0;
  // Decodes the field at `offset`: the bytes consumed (at least 1), or one of these.
  static constexpr int kLengthMissing = -1;  // also a fixed-size field past the end
  static constexpr int kNoMemoryForValue = -2;
  static constexpr int kFewerBytesThanLength = -3;  // or more than a result can count
  static constexpr int kTextUnreadable = -1;        // the text of an attribute list
  virtual int Read(const Buffer& buffer, uint32_t offset) = 0;
  FieldKind GetKind() const { return m_nKind; }

 private:
  FieldKind m_nKind;
};

class StringField : public Field {
 public:
  StringField() : Field(kFieldString) {}
  int Write(Buffer& buffer) const override;
  // 4 + L, kLengthMissing, kNoMemoryForValue or kFewerBytesThanLength. The text keeps the bytes
  // before the first NUL; the byte count still advances by L.
  int Read(const Buffer& buffer, uint32_t offset) override;
  String m_Value;
};

class AttributeListField : public Field {
 public:
  AttributeListField() : Field(kFieldAttributes) {}
  int Write(Buffer& buffer) const override;
  // 4 + L, or kTextUnreadable when the string cannot be read. A malformed text yields the pairs before the
  // fault.
  int Read(const Buffer& buffer, uint32_t offset) override;
  AttributeList m_Value;
};

class BlobField : public Field {
 public:
  BlobField() : Field(kFieldBlob) {}
  // Writes m_Shared when it is set, else m_Value.
  int Write(Buffer& buffer) const override;
  // 4 + L, kLengthMissing, kNoMemoryForValue or kFewerBytesThanLength. Replaces the value.
  int Read(const Buffer& buffer, uint32_t offset) override;
  Buffer m_Value;
  // When set, the value lies here, in a buffer shared with other holders, and m_Value is empty.
  SharedBytes m_Shared;
};

class ByteField : public Field {
 public:
  ByteField() : Field(kFieldInteger) {}
  int Write(Buffer& buffer) const override;
  // 1, or kLengthMissing past the end.
  int Read(const Buffer& buffer, uint32_t offset) override;
  uint8_t m_Value = 0;
};

class IntField : public Field {
 public:
  IntField() : Field(kFieldInteger) {}
  int Write(Buffer& buffer) const override;
  // 4, or kLengthMissing past the end.
  int Read(const Buffer& buffer, uint32_t offset) override;
  int32_t m_Value = 0;
};

}  // namespace ZPRKernel
