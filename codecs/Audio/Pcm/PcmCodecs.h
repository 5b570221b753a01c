#pragma once
// Plain PCM (audio type 2): the encoder and decoder copy the sound through unchanged.
#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/MediaCodec.h"

namespace Codecs {

class CPcmEncoder : public CMediaCodec {
 public:
  // True with a copy of the block as output; false without PCM, for a negative length or when no buffer
  // could be made.
  bool Encode(const uint8_t* pcm, int length) override;
  int GetMaxOutputSize(int inputLength) override { return inputLength; }
};

class CPcmDecoder : public CAudioDecoder {
 public:
  // Copies up to the PCM buffer's capacity; kInvalidInput without data, for lengths of 0 or less, or
  // without a buffer.
  int Decode(const uint8_t* data, int length) override;
};

}  // namespace Codecs
