#pragma once
// A growable byte buffer with big-endian integer helpers. All length and offset arithmetic is
// done in 64 bits, so no request can wrap the 32-bit counters.
#include <cstdint>
#include <memory>

namespace ZPRKernel {

class Buffer {
 public:
  Buffer() = default;
  // The copy's capacity is exactly the source's used count (no allocation when it is empty).
  Buffer(const Buffer& other);
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // Results of the calls below besides 0.
  static constexpr int kNoMemory = -1;    // also a size past 4 GiB; the buffer is unchanged
  static constexpr int kOutOfRange = -1;  // the bytes are not all within the used (or allocated) ones
  static constexpr int kNoBytes = -1;     // Append of a length without bytes

  // Appends `length` bytes. 0, or kNoMemory when no memory or the total would pass 4 GiB (the buffer
  // is then unchanged). Grows to the next multiple of 256 strictly above the new used count.
  int Append(uint32_t length, const void* bytes);
  // Appends `value` as 4 bytes, most significant first; 0 or -1 as Append.
  int AppendInt(uint32_t value);
  // Empties the buffer and makes sure the capacity is at least `size`; 0 or -1 (no memory).
  int Reserve(uint32_t size);
  // Sets the used count; kOutOfRange when `n` exceeds the capacity.
  int SetLength(uint32_t n);
  // Reads 4 bytes at `offset`, most significant first; kOutOfRange (nothing read) when they are not all
  // within the used bytes, else 0.
  int ReadInt(uint32_t& value, uint32_t offset) const;
  // Copies `length` bytes from `offset` into `destination`; kOutOfRange (nothing copied) when they are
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

// A read-only run of bytes inside a buffer that several holders share; the buffer lives as long
// as any run of it. A frame relayed to many receivers travels this way: one buffer for all.
class SharedBytes {
 public:
  SharedBytes() = default;
  // The run [offset, offset + length) of `buffer`; an empty run when it does not lie within the
  // buffer's used bytes.
  SharedBytes(std::shared_ptr<const Buffer> buffer, uint32_t offset, uint32_t length);
  // The whole of `buffer`, whose bytes move into shared ownership without a copy (`buffer` is
  // empty afterwards). An empty run when no memory.
  static SharedBytes TakeOver(Buffer& buffer);
  // A shared copy of `length` bytes. An empty run when no memory.
  static SharedBytes CopyOf(const void* bytes, uint32_t length);
  // The run without its first `count` bytes (an empty run of the same buffer when it has no
  // more).
  SharedBytes Skip(uint32_t count) const;

  // Null for an empty run.
  const uint8_t* GetBytes() const { return m_pBuffer ? m_pBuffer->GetBytes() + m_nOffset : nullptr; }
  uint32_t GetLength() const { return m_nLength; }
  // True while the run refers to a buffer (also a run of no bytes within one).
  bool IsSet() const { return m_pBuffer != nullptr; }
  const std::shared_ptr<const Buffer>& GetBuffer() const { return m_pBuffer; }

 private:
  std::shared_ptr<const Buffer> m_pBuffer;
  uint32_t m_nOffset = 0;
  uint32_t m_nLength = 0;
};

}  // namespace ZPRKernel
