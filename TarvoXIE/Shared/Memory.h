#pragma once
// Memory blocks and copies of the browser library. Every block comes from the C run-time heap, so
// blocks from MemAlloc, DuplicateString and DuplicateWideString are all released by MemFree.
// Callers treat a null block as "out of memory".
#include <cstddef>
#include <cstdint>
#include <memory>

namespace TarvoXIE {

// size bytes, zero-filled when `zero` is set; null for size 0 and when memory runs out.
void* MemAlloc(size_t size, bool zero);
// Releases a block of this file's functions; null is ignored.
void MemFree(void* block);

// A new copy of a zero-terminated text, or null for null text or no memory.
char* DuplicateString(const char* text);
// The same for UTF-16 text.
char16_t* DuplicateWideString(const char16_t* text);
// A new zero-terminated copy of the first `length` bytes of text (which need not be terminated),
// or null for null text or no memory. Used where a text is cut out of a larger buffer.
char* DuplicateStringRange(const char* text, size_t length);

// Copies length bytes. The ranges may overlap: the copy behaves as if it went through a
// temporary buffer.
void CopyBytes(void* destination, const void* source, size_t length);
// The same copy; returns length.
size_t CopyBytesCounted(void* destination, const void* source, size_t length);

// Owner of a block from this file's functions.
struct MemDeleter {
  void operator()(void* block) const { MemFree(block); }
};
template <typename T>
using MemPtr = std::unique_ptr<T, MemDeleter>;

}  // namespace TarvoXIE
