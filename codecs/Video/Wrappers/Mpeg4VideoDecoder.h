#pragma once
// The player's MPEG-4 decoder (video type 3) over the system's xvidcore library.
#include <cstdint>

#include "codecs/Common/VideoDecoder.h"

namespace Codecs {

class CMpeg4VideoDecoder : public CVideoDecoder {
 public:
  CMpeg4VideoDecoder(int width, int height);
  ~CMpeg4VideoDecoder() override;

  // Decodes one coded frame into output as width x height pixels of three bytes (blue, green,
  // red), the bottom picture row first. colourSpace must be 0 (packed 24-bit). True when a
  // picture was written; false on failure, when the frame holds no picture, or when its stream header
  // announces another picture size (the picture would not fit the caller's buffer).
  bool Decode(const uint8_t* data, uint8_t* output, int length, int colourSpace, uint8_t keyFlag) override;

  bool IsCreated() const { return created_; }

 private:
  // Both run under the decoder lock.
  bool CreateHandle();
  void DestroyHandle();

  void* handle_ = nullptr;
  bool created_ = false;
};

}  // namespace Codecs
