#pragma once
// Base of every capture-side audio encoder: 16-bit PCM in, coded bytes out.
#include <cstdint>
#include <memory>

namespace Codecs {

class CMediaCodec {
 public:
  CMediaCodec() = default;
  CMediaCodec(const CMediaCodec&) = delete;
  CMediaCodec& operator=(const CMediaCodec&) = delete;
  virtual ~CMediaCodec();

  // True when this call produced output (GetOutput / GetOutputLength describe it); false while the
  // encoder is still collecting input, or when it failed.
  virtual bool Encode(const uint8_t* pcm, int length) = 0;
  // Milliseconds of input swallowed before the first output.
  virtual int64_t GetDelay();
  virtual uint8_t* GetOutput();
  // Bytes of the last output; 0 while there is no output buffer.
  virtual int GetOutputLength();
  // Output bytes an input of inputLength bytes may need.
  virtual int GetMaxOutputSize(int inputLength) = 0;

  // Makes the output buffer hold at least GetMaxOutputSize(inputLength) bytes. A buffer that is
  // already large enough is kept; a replaced one loses its output. False when the allocation
  // failed (the buffer is then gone).
  bool EnsureOutput(int inputLength);

  // 1 when the last call produced output; copied into the audio frame's key flag.
  int GetKeyFlag() const { return keyFlag_; }
  int GetOutputCapacity() const { return outputCapacity_; }

 protected:
  std::unique_ptr<uint8_t[]> output_;
  int keyFlag_ = 0;
  int outputLength_ = 0;
  int outputCapacity_ = 0;
};

}  // namespace Codecs
