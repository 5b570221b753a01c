/*
 * Puts the task allocator on the C heap, so its blocks must not be released with delete.
 */
#include "platform/com/TaskMemory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

// Size 0 becomes 1 because realloc with zero may free the block.
void* CoTaskMemRealloc(void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) { std::free(block); }

char16_t* CoTaskMemCopyText(std::u16string_view text) {
  // One extra unit holds the terminator.
  auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = 0;
  return copy;
}

}  // namespace platform
