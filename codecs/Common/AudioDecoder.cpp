/*
 * Makes the PCM buffer without throwing, so a failed allocation leaves a null buffer and a
 * capacity of 0.
 */
#include "codecs/Common/AudioDecoder.h"

#include <new>

namespace Codecs {

CAudioDecoder::CAudioDecoder() : CAudioDecoder(true) {}

CAudioDecoder::CAudioDecoder(bool allocatePcm) {
  if (allocatePcm) pcm_.reset(new (std::nothrow) uint8_t[kPcmBufferBytes]);
  pcmCapacity_ = pcm_ ? kPcmBufferBytes : 0;
}

CAudioDecoder::~CAudioDecoder() = default;

}  // namespace Codecs
