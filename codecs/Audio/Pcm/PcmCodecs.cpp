#include "codecs/Audio/Pcm/PcmCodecs.h"

#include <algorithm>
#include <cstring>

namespace Codecs {

int CPcmEncoder::Encode(const uint8_t* pcm, int length) {
  if (!pcm || length < 0 || !EnsureOutput(length) || !output_) return 0;
  if (length > 0) std::memcpy(output_.get(), pcm, length);
  outputLength_ = length;
  keyFlag_ = 1;
  return 1;
}

int CPcmDecoder::Decode(const uint8_t* data, int length) {
  if (!data || length <= 0 || !pcm_) return kInvalidInput;
  const int count = std::min(length, pcmCapacity_);
  std::memcpy(pcm_.get(), data, count);
  return count;
}

}  // namespace Codecs
