/*
 * Codes motion vector bytes into a section and back, with a PPM coder working on a bit buffer that
 * is copied out or loaded. Both directions reuse that one buffer.
 */
#include "codecs/Video/Diff/VectorSection.h"

#include <new>

#include "codecs/Video/DiffCore/ArithBitBuffer.h"
#include "codecs/Video/DiffCore/PpmCoder.h"

namespace Codecs {

VectorSectionCoder::VectorSectionCoder(uint32_t pixelCount) {
  try {
    ppm_ = std::make_unique<CPpmCoder>();
    bits_ = std::make_unique<CArithBitBuffer>(pixelCount);
  } catch (const std::bad_alloc&) {
    // Running out of memory leaves both members null instead of throwing to the owner.
    ppm_.reset();
    bits_.reset();
  }
}

VectorSectionCoder::~VectorSectionCoder() = default;

int64_t VectorSectionCoder::Encode(const int8_t* vectors, size_t count, uint8_t* output, size_t capacity) {
  if (!IsValid() || vectors == nullptr || output == nullptr || count > UINT32_MAX) return kSectionNotWritten;
  if (!ppm_->Encode(reinterpret_cast<const uint8_t*>(vectors), uint32_t(count), *bits_)) {
    // Drops whatever the failed run left, since the next call reuses the buffer.
    bits_->Clear();
    return kSectionNotWritten;
  }
  const int64_t size = bits_->Take(output, capacity);
  bits_->Clear();
  return size;
}

// Decoding writes straight into `vectors`, so a failed call can leave it partly overwritten;
// CObmcPredictor passes a scratch array.
int64_t VectorSectionCoder::Decode(const uint8_t* input, size_t length, size_t count, int8_t* vectors) {
  if (!IsValid() || input == nullptr || vectors == nullptr || count > UINT32_MAX) return kSectionUnreadable;
  const int64_t size = bits_->Load(input, length);
  if (size < 0) return kSectionUnreadable;
  // Every block has its vector: a section that ends early is not one the encoder wrote.
  if (ppm_->Decode(*bits_, uint32_t(count), reinterpret_cast<uint8_t*>(vectors)) != int64_t(count))
    return kSectionUnreadable;
  return size;
}

}  // namespace Codecs
