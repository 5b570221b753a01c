#pragma once
// The capture side's MPEG-4 encoder (video type 3) over the system's xvidcore library. The
// library's own single-pass rate control holds the stream's bit rate; every picture is coded, as
// a dropped picture shows the previous one for a whole frame period and costs far more quality
// than the coarser quantiser the library picks instead.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/Common/VideoEncoder.h"

namespace Codecs {

class CMpeg4VideoEncoder : public CVideoEncoder {
 public:
  // The largest key-frame interval: 10 x the whole frames per second, at most this many frames.
  static constexpr int kLargestKeyInterval = 90;
  // The colour-space code of packed 24-bit pictures (blue, green, red bytes), the only one taken.
  static constexpr int kPacked24 = 0;

  // Frame rates below 1 count as 1. The created flag tells whether the library made an encoder:
  // not for pictures narrower than kMpeg4NarrowestPicture (Mpeg4Library.h), nor for sizes the
  // library refuses (odd widths and heights).
  CMpeg4VideoEncoder(int width, int height, float frameRate, int bitRate);
  ~CMpeg4VideoEncoder() override;

  // picture: width x height pixels of three bytes, first row first. True on success (the key
  // flag tells whether the library made an intra frame). The library never sees the caller's
  // picture: it reads a copy padded to whole blocks, owned here, and writes into an output that
  // holds the most it can code of those blocks (GetOutputCapacity()).
  bool Encode(const uint8_t* picture, int colourSpace) override;

  bool IsCreated() const { return created_; }
  // The frame-rate base and key interval given to the library (whole frames per second).
  int FrameBase() const { return frameBase_; }
  int KeyInterval() const { return keyInterval_; }

 private:
  void* handle_ = nullptr;
  bool created_ = false;
  std::unique_ptr<uint8_t[]> blockPicture_;
  size_t blockStride_ = 0;
  int frameBase_ = 1;
  int keyInterval_ = 10;
};

}  // namespace Codecs
