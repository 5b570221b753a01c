#pragma once
// The player's MPEG-4 decoder (video type 3) over the system's xvidcore library.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/Common/VideoDecoder.h"

namespace Codecs {

class CMpeg4VideoDecoder : public CVideoDecoder {
 public:
  // Not created for pictures narrower than kMpeg4NarrowestPicture (Mpeg4Library.h), heights that
  // are not positive, or when memory runs out.
  CMpeg4VideoDecoder(int width, int height);
  ~CMpeg4VideoDecoder() override;

  // Decodes one coded frame into output as width x height pixels of three bytes (blue, green,
  // red), the bottom picture row first. colourSpace must be 0 (packed 24-bit). True when a
  // picture was written; false on failure, when the frame holds no picture, or when its stream header
  // announces another picture size (the picture would not fit the caller's buffer).
  // The library never sees the caller's buffers: it reads a padded copy of the frame and writes
  // into a picture of whole blocks owned here. Every byte of the caller's picture is written: the
  // rows and columns the library leaves out at odd and interlaced sizes repeat their neighbours.
  bool Decode(const uint8_t* input, uint8_t* output, int length, int colourSpace, uint8_t keyFlag) override;

  bool IsCreated() const { return created_; }

 private:
  // Both run under the decoder lock.
  bool CreateHandle();
  void DestroyHandle();
  bool CopyFrame(const uint8_t* data, size_t length);
  void CopyPictureOut(uint8_t* output) const;

  void* handle_ = nullptr;
  bool created_ = false;
  std::unique_ptr<uint8_t[]> blockPicture_;
  // The row length the library is given (Mpeg4VideoDecoder.cpp says which).
  size_t blockStride_ = 0;
  // Whether the stream's last layer header announced interlaced pictures.
  bool interlaced_ = false;
  std::unique_ptr<uint8_t[]> frame_;
  size_t frameCapacity_ = 0;
};

}  // namespace Codecs
