/*
 * Keeps bytes in a fixed array as the index of the oldest byte and a count, with positions
 * wrapping at the capacity. Take copies from the oldest end, then removes the copied bytes through
 * DropOldest.
 */
#include "transport/Modem/ByteRing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Transport {

ByteRing::ByteRing(size_t capacity)
    : m_data(capacity > 0 ? new (std::nothrow) uint8_t[capacity] : nullptr),
      m_capacity(m_data ? capacity : 0) {}

bool ByteRing::Put(uint8_t byte) {
  // Also true at capacity 0, which keeps the modulo below from dividing by zero.
  if (m_size == m_capacity) return false;
  m_data[(m_head + m_size) % m_capacity] = byte;
  ++m_size;
  return true;
}

uint8_t ByteRing::At(size_t index) const { return m_data[(m_head + index) % m_capacity]; }

void ByteRing::DropOldest(size_t n) {
  if (n >= m_size) {
    Clear();
    return;
  }
  m_head = (m_head + n) % m_capacity;
  m_size -= n;
}

void ByteRing::DropNewest(size_t n) {
  if (n >= m_size) {
    Clear();
    return;
  }
  m_size -= n;
}

size_t ByteRing::Take(uint8_t* out, size_t capacity) {
  const size_t count = std::min(capacity, m_size);
  if (count == 0) return 0;
  // At most two pieces: up to the end of the storage, then from its start.
  const size_t first = std::min(count, m_capacity - m_head);
  // With capacity 8, head 6 and count 5, 2 bytes come from here and 3 from index 0.
  std::memcpy(out, m_data.get() + m_head, first);
  std::memcpy(out + first, m_data.get(), count - first);
  DropOldest(count);
  return count;
}

}  // namespace Transport
