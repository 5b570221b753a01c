/*
 * Thin wrappers over the C heap and byte copying.
 */
#include "shared/Memory.h"

#include <cstdlib>
#include <cstring>

namespace Shared {

void* MemAlloc(size_t size, bool zero) {
  // malloc(0) may return a non-null pointer, so size 0 is answered here to give null on every
  // platform.
  if (size == 0) return nullptr;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

void MemFree(void* block) { std::free(block); }

char16_t* DuplicateWideString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != u'\0') ++length;
  // One extra unit holds the terminator: a text of three units takes 8 bytes.
  auto* copy = static_cast<char16_t*>(MemAlloc((length + 1) * sizeof(char16_t), false));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  return copy;
}

size_t CopyBytesCounted(void* destination, const void* source, size_t length) {
  CopyBytes(destination, source, length);
  return length;
}

}  // namespace Shared
