#pragma once
// A fixed-size byte ring, allocated once. The modem driver keeps the blocks it receives and the
// bytes it still has to send in two of these; neither grows, so a flood from the line or a stalled
// line can never take more memory than the ring holds.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Transport {

class ByteRing {
 public:
  explicit ByteRing(size_t capacity);

  // False when the storage could not be allocated; such a ring takes nothing.
  bool Valid() const { return m_data != nullptr; }
  size_t Capacity() const { return m_capacity; }
  size_t Size() const { return m_size; }
  size_t Free() const { return m_capacity - m_size; }
  bool Empty() const { return m_size == 0; }

  // Appends one byte; false when the ring is full.
  bool Put(uint8_t byte);
  // The byte `index` places after the oldest (index < Size()).
  uint8_t At(size_t index) const;
  // Removes the n oldest or newest bytes (all when n >= Size()).
  void DropOldest(size_t n);
  void DropNewest(size_t n);
  void Clear() { m_head = m_size = 0; }
  // Moves up to `capacity` of the oldest bytes into out; the count moved.
  size_t Take(uint8_t* out, size_t capacity);

 private:
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_capacity;
  size_t m_head = 0;  // index of the oldest byte
  size_t m_size = 0;
};

}  // namespace Transport
