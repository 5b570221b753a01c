#pragma once
// The task allocator: blocks that one component allocates and another frees, such as the id text
// a pin hands out, a media type's format block or an array of property page ids. Every block
// from CoTaskMemAlloc or CoTaskMemRealloc is freed with CoTaskMemFree; null is ignored there.
#include <cstddef>
#include <string_view>

namespace platform {

// size bytes (not cleared), or null when memory runs out. Size 0 gives a valid, empty block.
void* CoTaskMemAlloc(size_t size);
// Grows or shrinks a block, keeping its contents; null block allocates. Null when memory runs
// out (the old block then stays valid).
void* CoTaskMemRealloc(void* block, size_t size);
void CoTaskMemFree(void* block);
// A zero-terminated task-allocator copy of UTF-16 text (a pin's id, a moniker's name); null when
// memory runs out.
char16_t* CoTaskMemCopyText(std::u16string_view text);

}  // namespace platform
