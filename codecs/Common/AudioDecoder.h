#pragma once
// Base of the player's audio decoders: coded bytes in, 16-bit PCM (host byte order) out into a
// buffer the decoder owns and the player reads after each Decode.
#include <cstdint>
#include <memory>

namespace Codecs {

class CAudioDecoder {
 public:
  static constexpr int kPcmBufferBytes = 320000;

  // Allocates the PCM buffer; when that fails GetPcmCapacity() is 0 and the decoder is unusable.
  CAudioDecoder();
  CAudioDecoder(const CAudioDecoder&) = delete;
  CAudioDecoder& operator=(const CAudioDecoder&) = delete;
  virtual ~CAudioDecoder();

  // PCM bytes written into the PCM buffer; 0 when the call produced no sound; negative on failure:
  // kInvalidInput (no data, an empty block, or no decoder state or PCM buffer) or kDecodeFailed.
  static constexpr int kInvalidInput = -1;
  static constexpr int kDecodeFailed = -2;
  virtual int Decode(const uint8_t* data, int length) = 0;

  uint8_t* GetPcmBuffer() { return pcm_.get(); }
  int GetPcmCapacity() const { return pcmCapacity_; }

 protected:
  // For classes that also serve as encoders and need no PCM buffer in that role.
  explicit CAudioDecoder(bool allocatePcm);

  std::unique_ptr<uint8_t[]> pcm_;
  int pcmCapacity_ = 0;
};

}  // namespace Codecs
