/*
 * Manages a malloc'ed text block with its length and capacity. Assign and FormatV build the
 * complete new text first and then hand it to Replace, which frees the old block; appends go
 * through AppendBytes, which writes in place while there is room. Because an old block is freed
 * only after the new one is filled, the input may point into the string itself.
 */
#include "kernel/base/String.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZPRKernel {

String::String() { Assign(""); }

String::String(const char* text) { Assign(text); }

String::String(const String& other) { Assign(other.m_pText); }

String& String::operator=(const String& other) {
  if (this != &other) Assign(other.m_pText);
  return *this;
}

String::~String() { free(m_pText); }

// Takes ownership of a malloc'ed `text`; null zeroes the length and capacity, so a later append
// starts a new block.
void String::Replace(char* text, uint32_t length) {
  free(m_pText);
  m_pText = text;
  m_nLength = text ? length : 0;
  m_nAllocated = m_nLength;
  m_nCapacity = text ? size_t{length} + 1 : 0;
}

void String::Assign(const char* text) {
  if (text == nullptr) text = "";
  // Copy first: `text` may point into our own buffer.
  char* copy = DuplicateString(text);
  Replace(copy, copy ? static_cast<uint32_t>(strlen(copy)) : 0);
}

void String::AppendBytes(const char* text, size_t add) {
  const size_t old = m_pText ? m_nLength : 0;
  const size_t needed = old + add + 1;
  // A size beyond 32 bits leaves the text unchanged, as does a failed malloc below.
  if (needed > UINT32_MAX) return;
  if (needed > m_nCapacity) {
    size_t capacity = m_nCapacity < 16 ? 16 : m_nCapacity * 2;
    // With 10 characters in 16 bytes, adding 30 needs 41, more than the doubled 32, so 41 are
    // allocated.
    if (capacity < needed) capacity = needed;
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    // A fresh block rather than realloc: `text` may point into our own buffer.
    char* grown = static_cast<char*>(malloc(capacity));
    if (grown == nullptr) return;
    if (old) memcpy(grown, m_pText, old);
    memcpy(grown + old, text, add);
    free(m_pText);
    m_pText = grown;
    m_nCapacity = capacity;
  } else {
    memmove(m_pText + old, text, add);
  }
  m_nLength = static_cast<uint32_t>(old + add);
  m_nAllocated = m_nLength;
  m_pText[m_nLength] = '\0';
}

void String::Append(const char* text) {
  if (text == nullptr || *text == '\0') return;
  AppendBytes(text, strlen(text));
}

void String::AppendChar(char c) {
  if (c == '\0') return;
  AppendBytes(&c, 1);
}

int String::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = FormatV(format, args);
  va_end(args);
  return result;
}

int String::FormatV(const char* format, va_list args) {
  if (format == nullptr) return kNoFormat;
  va_list measure;
  // The measuring pass uses up its va_list, so it gets a copy and `args` stays fresh for the
  // second pass.
  va_copy(measure, args);
  int needed = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed < 0) return kNotMeasured;
  char* text = static_cast<char*>(malloc(static_cast<size_t>(needed) + 1));
  if (text == nullptr) {
    Replace(nullptr, 0);
    return kNoMemory;
  }
  if (vsnprintf(text, static_cast<size_t>(needed) + 1, format, args) != needed) {
    free(text);
    Replace(nullptr, 0);
    return kFormattingFailed;
  }
  Replace(text, static_cast<uint32_t>(needed));
  return 0;
}

int String::Compare(const char* text) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(m_pText ? m_pText : "");
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
  for (;; ++a, ++b) {
    // "ab" against "abc" meets its terminator, 0 < 'c', and gives -1; as unsigned values, bytes
    // from 0x80 up sort after ASCII.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (*a == '\0') return 0;
  }
}

}  // namespace ZPRKernel
