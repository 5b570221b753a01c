/*
 * Keeps a byte queue of fixed size under one lock. Its state is a read position and a count, and
 * the write end is worked out from them, so a full ring and an empty one differ without a spare
 * byte. Read, Discard and ReadAll check the count and then leave the wrapping copy to TakeLocked.
 */
#include "deskviewer/Engine/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace DeskViewer {

CRingBuffer::CRingBuffer(uint32_t capacity) {
  // calloc zeroes lazily, so even the video queue's large ring costs nothing until it is used.
  m_pMemory.reset(static_cast<uint8_t*>(capacity > 0 ? std::calloc(capacity, 1) : nullptr));
  m_nCapacity = m_pMemory ? capacity : 0;
}

int CRingBuffer::Write(const uint8_t* bytes, uint32_t n) {
  platform::ScopedLock hold(m_Lock);
  if (n == 0) return 1;
  // A ring without memory has no free space and returns here, before the division by its capacity
  // below.
  if (bytes == nullptr || m_nCapacity - m_nCount < n) return 0;
  // With capacity 10, read position 6 and 2 bytes held, end is 8; writing 5 bytes puts 2 at the
  // end and 3 at the start.
  const uint32_t end = static_cast<uint32_t>((uint64_t{m_nReadPosition} + m_nCount) % m_nCapacity);
  const uint32_t first = std::min(n, m_nCapacity - end);
  std::memcpy(m_pMemory.get() + end, bytes, first);
  std::memcpy(m_pMemory.get(), bytes + first, n - first);
  m_nCount += n;
  return 1;
}

void CRingBuffer::TakeLocked(uint8_t* destination, uint32_t n) {
  // Callers ensure that n is above 0 and at most m_nCount, or the count would wrap. A null
  // destination skips the copy but still advances.
  const uint32_t first = std::min(n, m_nCapacity - m_nReadPosition);
  if (destination != nullptr) {
    std::memcpy(destination, m_pMemory.get() + m_nReadPosition, first);
    std::memcpy(destination + first, m_pMemory.get(), n - first);
  }
  m_nReadPosition = (m_nReadPosition + n) % m_nCapacity;
  m_nCount -= n;
}

int CRingBuffer::Read(uint8_t* destination, uint32_t n) {
  platform::ScopedLock hold(m_Lock);
  if (n == 0) return 1;
  if (destination == nullptr || m_nCount < n) return 0;
  TakeLocked(destination, n);
  return 1;
}

int CRingBuffer::Discard(uint32_t n) {
  platform::ScopedLock hold(m_Lock);
  if (m_nCount < n) return 0;
  if (n > 0) TakeLocked(nullptr, n);
  return 1;
}

int CRingBuffer::ReadAll(std::vector<uint8_t>& block, uint32_t limit) {
  platform::ScopedLock hold(m_Lock);
  const uint32_t n = std::min(m_nCount, limit);
  block.resize(n);
  if (n == 0) return 0;
  TakeLocked(block.data(), n);
  return 1;
}

void CRingBuffer::Clear() {
  platform::ScopedLock hold(m_Lock);
  // The old bytes stay in memory; only the position and count forget them.
  m_nReadPosition = 0;
  m_nCount = 0;
}

uint32_t CRingBuffer::GetCount() {
  platform::ScopedLock hold(m_Lock);
  return m_nCount;
}

uint32_t CRingBuffer::GetFree() {
  platform::ScopedLock hold(m_Lock);
  return m_nCapacity - m_nCount;
}

}  // namespace DeskViewer
