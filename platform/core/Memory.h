#pragma once
// Copies of texts and bytes that the layers above share. Every text copy comes from the C
// run-time heap: free it with free() (Shared::MemFree does the same).
#include <cstddef>

namespace platform {

// A new copy of a zero-terminated text, or null for null text or no memory.
char* DuplicateString(const char* text);
// A new zero-terminated copy of the first `length` bytes of text (which need not be terminated),
// or null for null text or no memory. Used where a text is cut out of a larger buffer.
char* DuplicateStringRange(const char* text, size_t length);

// Copies `length` bytes. The ranges may overlap: the copy behaves as if it went through a
// temporary buffer.
void CopyBytes(void* destination, const void* source, size_t length);

}  // namespace platform
