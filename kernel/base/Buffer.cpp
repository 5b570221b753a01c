/*
 * Keeps bytes in one malloc'ed block and hands filled blocks on as shared, read-only runs.
 * Appending checks the 32-bit limit, enlarges the block through Grow when it is too small, then
 * copies the bytes in and advances the used count. TakeOver swaps a filled block into a
 * reference-counted owner, and Skip derives further runs from it without copying bytes.
 */
#include "kernel/base/Buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/core/ByteOrder.h"

namespace ZPRKernel {

Buffer::Buffer(const Buffer& other) {
  if (other.m_nUsed == 0) return;
  // Growing to the exact size first means Append finds enough room and does not round up. If Grow
  // fails, the copy stays empty.
  if (Grow(other.m_nUsed) == 0) Append(other.m_nUsed, other.m_pBytes);
}

Buffer::~Buffer() { free(m_pBytes); }

// `capacity` must be at least m_nUsed, since that many bytes are copied across. The old block is
// freed only once the new one holds them, so a failed allocation changes nothing.
int Buffer::Grow(uint64_t capacity) {
  if (capacity > UINT32_MAX) return kNoMemory;
  auto* bytes = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity)));
  if (bytes == nullptr) return kNoMemory;
  if (m_nUsed) memcpy(bytes, m_pBytes, m_nUsed);
  free(m_pBytes);
  m_pBytes = bytes;
  m_nCapacity = static_cast<uint32_t>(capacity);
  return 0;
}

int Buffer::Append(uint32_t length, const void* bytes) {
  if (length == 0) return 0;
  if (bytes == nullptr) return kNoMemory;
  const uint64_t needed = uint64_t{m_nUsed} + length;
  if (needed > UINT32_MAX) return kNoMemory;
  if (needed > m_nCapacity) {
    // The next multiple of 256 strictly above what is needed (512 when 256 are needed).
    uint64_t capacity = (needed / 256 + 1) * 256;
    // From 4294967040 bytes up, rounding gives 4294967296, one more than the counter can hold; the
    // clamped value still covers `needed`.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    if (Grow(capacity) != 0) return kNoMemory;
  }
  memcpy(m_pBytes + m_nUsed, bytes, length);
  m_nUsed = static_cast<uint32_t>(needed);
  return 0;
}

int Buffer::AppendInt(uint32_t value) {
  uint8_t bytes[4];
  platform::StoreBE32(bytes, value);
  return Append(4, bytes);
}

int Buffer::Reserve(uint32_t size) {
  // With the count at zero, Grow has no old bytes to copy.
  m_nUsed = 0;
  if (size <= m_nCapacity) return 0;
  return Grow(size);
}

int Buffer::SetLength(uint32_t n) {
  if (n > m_nCapacity) return kOutOfRange;
  m_nUsed = n;
  return 0;
}

int Buffer::ReadInt(uint32_t& value, uint32_t offset) const {
  if (uint64_t{offset} + 4 > m_nUsed) return kOutOfRange;
  const uint8_t* p = m_pBytes + offset;
  value = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  return 0;
}

int Buffer::Read(uint32_t length, void* destination, uint32_t offset) const {
  if (uint64_t{offset} + length > m_nUsed) return kOutOfRange;
  if (length) memcpy(destination, m_pBytes + offset, length);
  return 0;
}

void Buffer::Swap(Buffer& other) {
  std::swap(m_nUsed, other.m_nUsed);
  std::swap(m_nCapacity, other.m_nCapacity);
  std::swap(m_pBytes, other.m_pBytes);
}

SharedBytes::SharedBytes(std::shared_ptr<const Buffer> buffer, uint32_t offset, uint32_t length) {
  if (!buffer || uint64_t{offset} + length > buffer->GetLength()) return;
  m_pBuffer = std::move(buffer);
  m_nOffset = offset;
  m_nLength = length;
}

SharedBytes SharedBytes::TakeOver(Buffer& buffer) {
  std::shared_ptr<Buffer> owner;
  try {
    owner = std::make_shared<Buffer>();
  } catch (const std::bad_alloc&) {
    return SharedBytes();  // `buffer` keeps its bytes
  }
  owner->Swap(buffer);
  // Read before the call: argument evaluation order is unspecified, so `owner` could already be
  // moved from.
  const uint32_t length = owner->GetLength();
  return SharedBytes(std::move(owner), 0, length);
}

SharedBytes SharedBytes::Skip(uint32_t count) const {
  if (count > m_nLength) count = m_nLength;
  return SharedBytes(m_pBuffer, m_nOffset + count, m_nLength - count);
}

SharedBytes SharedBytes::CopyOf(const void* bytes, uint32_t length) {
  Buffer copy;
  if (copy.Append(length, bytes) != 0) return SharedBytes();
  return TakeOver(copy);
}

}  // namespace ZPRKernel
