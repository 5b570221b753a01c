/*
 * Allocates, measures and converts BSTRs. Each one is a single malloc block holding a four-byte
 * length, the data and three zero bytes, and callers get a pointer to the data. The creating
 * functions end in Allocate, while freeing and measuring step back through BlockOf to the start of
 * the block.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

#include "platform/core/Utf16.h"

namespace platform {
namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);
// Two zero bytes end the text; a third keeps a whole zero character after an odd byte length.
constexpr size_t kTerminatorBytes = 3;
// Leaves room for the 7 extra bytes: the largest block is 0x7FFFFFF7 bytes, still below 2 GB.
constexpr uint32_t kMaxBytes = 0x7FFFFFF0u;

// Room for length bytes with the prefix and terminator, filled from source (or zeros).
BSTR Allocate(const void* source, uint32_t length) {
  if (length > kMaxBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kPrefixBytes + length + kTerminatorBytes));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &length, kPrefixBytes);
  uint8_t* data = block + kPrefixBytes;
  if (source != nullptr && length > 0)
    std::memcpy(data, source, length);
  else
    std::memset(data, 0, length);
  std::memset(data + length, 0, kTerminatorBytes);
  return reinterpret_cast<BSTR>(data);
}

// Valid only for a non-null pointer that Allocate returned, so callers test for null first.
uint8_t* BlockOf(BSTR text) { return reinterpret_cast<uint8_t*>(text) - kPrefixBytes; }

}  // namespace

BSTR SysAllocString(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t length = 0;
  while (text[length] != 0) ++length;
  if (length > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(length));
}

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  // Checked before doubling, which is done in 32 bits: a length of 0x80000000 would wrap to 0
  // bytes.
  if (length > kMaxBytes / 2) return nullptr;
  return Allocate(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, uint32_t length) { return Allocate(bytes, length); }

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(BlockOf(text));
}

uint32_t SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t length = 0;
  std::memcpy(&length, BlockOf(text), kPrefixBytes);
  return length;
}

uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / 2; }

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
  if (text == nullptr) return {};
  // Passing the length keeps zero characters inside the text.
  return Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace platform
