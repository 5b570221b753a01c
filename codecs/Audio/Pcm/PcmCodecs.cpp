/*
 * Copies sound blocks byte for byte into buffers the codecs own, reporting the copied length.
 */
#include "codecs/Audio/Pcm/PcmCodecs.h"

#include <algorithm>
#include <cstring>

namespace Codecs {

bool CPcmEncoder::Encode(const uint8_t* pcm, int length) {
  if (!pcm || length < 0 || !EnsureOutput(length) || !output_) return false;
  if (length > 0) std::memcpy(output_.get(), pcm, length);
  outputLength_ = length;
  keyFlag_ = 1;
  return true;
}

int CPcmDecoder::Decode(const uint8_t* data, int length) {
  if (!data || length <= 0 || !pcm_) return kInvalidInput;
  // A block longer than the buffer is cut: 400000 bytes into 320000 return 320000.
  const int count = std::min(length, pcmCapacity_);
  std::memcpy(pcm_.get(), data, count);
  return count;
}

}  // namespace Codecs
