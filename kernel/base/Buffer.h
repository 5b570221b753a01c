#pragma once
// A growable byte buffer with big-endian integer helpers. All length and offset arithmetic is
// done in 64 bits, so no request can wrap the 32-bit counters.
#include <cstdint>

namespace ZPRKernel {

class Buffer {
 public:
  Buffer() = default;
  // The copy's capacity is exactly the source's used count (no allocation when it is empty).
  Buffer(const Buffer& other);
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Appends `length` bytes. 0, or -1 when no memory or the total would pass 4 GiB (the buffer
  // is then unchanged). Grows to the next multiple of 256 strictly above the new used count.
  int Append(uint32_t length, const void* bytes);
  // Appends `value` as 4 bytes, most significant first; 0 or -1 as Append.
  int AppendInt(uint32_t value);
  // Empties the buffer and makes sure the capacity is at least `size`; 0 or -1 (no memory).
  int Reserve(uint32_t size);
  // Sets the used count; -1 when `n` exceeds the capacity.
  int SetLength(uint32_t n);
  // Reads 4 bytes at `offset`, most significant first; -1 (nothing read) when they are not all
  // within the used bytes, else 0.
  int ReadInt(uint32_t& value, uint32_t offset) const;
  // Copies `length` bytes from `offset` into `destination`; -1 (nothing copied) when they are
  // not all within the used bytes, else 0.
  int Read(uint32_t length, void* destination, uint32_t offset) const;
  // Exchanges the contents of two buffers.
  void Swap(Buffer& other);

  uint8_t* GetBytes() { return m_pBytes; }
  const uint8_t* GetBytes() const { return m_pBytes; }
  uint32_t GetLength() const { return m_nUsed; }
  uint32_t GetCapacity() const { return m_nCapacity; }

 private:
  int Grow(uint64_t capacity);

  uint32_t m_nUsed = 0;
  uint32_t m_nCapacity = 0;
  uint8_t* m_pBytes = nullptr;
};

}  // namespace ZPRKernel
