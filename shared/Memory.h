#pragma once
// Memory blocks and copies shared by the libraries. Every block comes from the C run-time heap, so
// blocks from MemAlloc, DuplicateString and DuplicateWideString are all released by MemFree.
// Callers treat a null block as "out of memory".
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/Memory.h"

namespace Shared {

// size bytes, zero-filled when `zero` is set; null for size 0 and when memory runs out.
void* MemAlloc(size_t size, bool zero);
// Releases a block of this file's functions; null is ignored.
void MemFree(void* block);

// Text copies and overlapping byte copies (platform/core/Memory.h).
using platform::CopyBytes;
using platform::DuplicateString;
using platform::DuplicateStringRange;
// A new copy of a zero-terminated UTF-16 text, or null for null text or no memory.
char16_t* DuplicateWideString(const char16_t* text);

// CopyBytes that returns length.
size_t CopyBytesCounted(void* destination, const void* source, size_t length);

// Owner of a block from this file's functions.
struct MemDeleter {
  void operator()(void* block) const { MemFree(block); }
};
template <typename T>
using MemPtr = std::unique_ptr<T, MemDeleter>;

}  // namespace Shared
