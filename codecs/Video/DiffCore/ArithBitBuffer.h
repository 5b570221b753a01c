#pragma once
// Bit buffer of the vector sections. Bits go into 32-bit words from bit 31 down to bit 0; the
// words are kept as little-endian bytes, which is also their order in a section:
//   N (4 bytes, little-endian): the number of coded bits
//   the first floor(N / 8) + 1 bytes of the word array
// so the first coded bit is bit 7 of byte 3. Bits read past the loaded data read as 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Codecs {

class CArithBitBuffer {
 public:
  // Room for pixelCount x 32 bits, far above any vector section of a picture that size. When the
  // room cannot be allocated the capacity is 0: writes overflow and loads fail.
  explicit CArithBitBuffer(uint32_t pixelCount);

  uint64_t CapacityBits() const { return capacityBits_; }
  uint64_t BitsWritten() const { return written_; }
  // True once a write went beyond the capacity; the bits beyond were dropped.
  bool Overflowed() const { return overflowed_; }

  void PutBit(bool bit);
  bool GetBit();

  // Empties the buffer for the next use.
  void Clear();
  // Writes the section (N, then floor(N / 8) + 1 bytes) and clears the buffer. Returns the bytes
  // written, or kNotTaken, writing nothing, when the buffer overflowed or `capacity` is too small.
  static constexpr int64_t kNotTaken = -1;
  int64_t Take(uint8_t* output, size_t capacity);
  // Clears the buffer and loads a section from `input`. Returns the bytes consumed, or kNotLoaded
  // when fewer than 4 bytes are present, N exceeds the buffer, or the section exceeds `length`.
  static constexpr int64_t kNotLoaded = -1;
  int64_t Load(const uint8_t* input, size_t length);

  // Bytes a section of N coded bits occupies.
  static uint64_t SectionBytes(uint64_t bits) { return 4 + bits / 8 + 1; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // Zeroed by calloc: a buffer sized for the worst picture takes memory only where bits go.
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0;
  uint64_t capacityBits_;
  uint64_t written_ = 0;
  uint64_t read_ = 0;
  bool overflowed_ = false;
  size_t loadedBytes_ = 0;  // bytes the last Load copied in
};

}  // namespace Codecs
