#pragma once
// Ogg Vorbis sound in the codec interfaces: one object either encodes (capture side) or decodes
// (player), chosen at construction.
#include <cstdint>

#include "codecs/Audio/Ogg/OggLayer.h"
#include "codecs/Common/AudioDecoder.h"
#include "codecs/Common/MediaCodec.h"

namespace Codecs {

class COggCodec : public CAudioDecoder, public CMediaCodec {
 public:
  // Largest PCM block Encode takes.
  static constexpr int kMaxEncodeBytes = 5000;

  // IsReady() tells whether the set-up worked; quality is accepted and not used.
  COggCodec(int encoder, int channels, int rate, int pageSamples, int managed, int minimum, int nominal,
            int maximum, float quality);
  COggCodec(int encoder, const OggSettings& settings);
  ~COggCodec() override;

  bool IsReady() const { return m_lpCoder != nullptr || m_lpDecoder != nullptr; }

  // PCM bytes in the PCM buffer; kInvalidInput for invalid arguments, kDecodeFailed.
  int Decode(const uint8_t* data, int length) override;

  // True when Ogg pages were produced; false while Vorbis is still collecting input (that input then
  // counts towards the delay), for blocks above kMaxEncodeBytes and on failure.
  bool Encode(const uint8_t* pcm, int length) override;
  int64_t GetDelay() override { return m_nDelay; }
  uint8_t* GetOutput() override { return m_pOutput; }
  int GetOutputLength() override { return m_pOutput ? outputLength_ : 0; }
  int GetMaxOutputSize(int inputLength) override { return inputLength; }

 private:
  OggEncoderState* m_lpCoder = nullptr;
  OggDecoderState* m_lpDecoder = nullptr;
  int64_t m_nDelay = 0;
  int m_bWaitingForFirstOutput = 1;
  int m_nBytesPerSecond;
  uint8_t* m_pOutput = nullptr;
};

}  // namespace Codecs
