#include "codecs/Common/AudioDecoder.h"

#include <new>

namespace Codecs {

CAudioDecoder::CAudioDecoder() : pcm_(new (std::nothrow) uint8_t[kPcmBufferBytes]) {
  pcmCapacity_ = pcm_ ? kPcmBufferBytes : 0;
}

CAudioDecoder::~CAudioDecoder() = default;

}  // namespace Codecs
