#pragma once
// The broker's heap string and two small memory helpers.
//
// A String always holds a NUL-terminated text ("" when empty). Its text becomes null only when
// an allocation or a formatting step failed; callers that care test GetBuffer() for null.
// Memory comes from malloc so that "no memory" is a result, never an exception.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/core/Memory.h"

namespace ZPRKernel {

class String {
 public:
  String();
  String(const char* text);  // NOLINT: implicit on purpose, strings are passed as texts
  String(const String& other);
  String& operator=(const String& other);
  ~String();

  // Replaces the text by a copy of `text` (null is taken as ""). The text is null afterwards
  // only when no memory was left.
  void Assign(const char* text);
  // Appends a copy of `text`; null or "" changes nothing. The allocation grows by doubling, so
  // a text built by many small appends costs amortised constant time per character.
  void Append(const char* text);
  // Appends one character; the character 0 appends nothing.
  void AppendChar(char c);
  // printf-style formatting that replaces the text: 0 done, or one of these.
  static constexpr int kNoFormat = -1;
  static constexpr int kNotMeasured = -2;       // the old text stays
  static constexpr int kNoMemory = -3;          // the text becomes null
  static constexpr int kFormattingFailed = -4;  // after allocation; the text becomes null
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int FormatV(const char* format, va_list args);

  // The text pointer (null only after a failed allocation).
  const char* GetBuffer() const { return m_pText; }
  // Characters before the terminator; 0 for a null text.
  uint32_t GetLength() const { return m_nLength; }
  // Byte-by-byte comparison of unsigned characters with `text` (null taken as ""): -1, 0, 1.
  int Compare(const char* text) const;
  bool operator==(const char* text) const { return Compare(text) == 0; }

 private:
  void Replace(char* text, uint32_t length);
  // Appends `add` bytes, growing the allocation geometrically when it is too small.
  void AppendBytes(const char* text, size_t add);

  char* m_pText = nullptr;
  uint32_t m_nLength = 0;
  // Kept equal to m_nLength after every operation; the message encoders read the byte count
  // from here.
  uint32_t m_nAllocated = 0;
  // Bytes actually allocated for m_pText, terminator included (0 for a null text).
  size_t m_nCapacity = 0;
};

// A newly malloc'ed copy of `text` (free it with free()), or null for null or no memory; and a
// copy of bytes whose ranges may overlap.
using platform::CopyBytes;
using platform::DuplicateString;

}  // namespace ZPRKernel
