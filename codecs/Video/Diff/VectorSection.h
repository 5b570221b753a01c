#pragma once
// Codes the vector bytes of a delta frame (one signed byte per block for dx, then for dy) as a
// vector section with the order-1 PPM byte coder, and reads such a section back; the bit
// buffer checks a section's bit count against the bytes present before it reads any.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Codecs {

class CPpmCoder;
class CArithBitBuffer;

class VectorSectionCoder {
 public:
  // The bit buffer holds pixelCount x 32 bits, far above any vector section of such a picture.
  explicit VectorSectionCoder(uint32_t pixelCount);
  ~VectorSectionCoder();
  bool IsValid() const { return ppm_ != nullptr && bits_ != nullptr; }

  // Writes the section for `count` bytes into `output`; returns its size, or kSectionNotWritten
  // when the coder failed or the section does not fit `capacity`.
  static constexpr int64_t kSectionNotWritten = -1;
  int64_t Encode(const int8_t* vectors, size_t count, uint8_t* output, size_t capacity);

  // Reads a section from at most `length` bytes and decodes exactly `count` bytes into
  // `vectors`; returns the section's size, or kSectionUnreadable when the bit count does not fit
  // the bytes present or the buffer, or the section holds fewer than `count` bytes.
  static constexpr int64_t kSectionUnreadable = -1;
  int64_t Decode(const uint8_t* input, size_t length, size_t count, int8_t* vectors);

 private:
  std::unique_ptr<CPpmCoder> ppm_;
  std::unique_ptr<CArithBitBuffer> bits_;
};

}  // namespace Codecs
