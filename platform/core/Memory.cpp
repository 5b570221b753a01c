/*
 * Copies texts into malloc memory and moves bytes between buffers.
 */
#include "platform/core/Memory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

char* DuplicateString(const char* text) {
  if (text == nullptr) return nullptr;
  return DuplicateStringRange(text, std::strlen(text));
}

char* DuplicateStringRange(const char* text, size_t length) {
  if (text == nullptr) return nullptr;
  // One byte more for the terminator: a length of 3 allocates 4.
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void CopyBytes(void* destination, const void* source, size_t length) {
  // With a length of zero neither pointer is used, so both may be null.
  if (length != 0) std::memmove(destination, source, length);
}

}  // namespace platform
