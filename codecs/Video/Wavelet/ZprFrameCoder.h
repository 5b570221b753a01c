#pragma once
// Frame coding of the ZPR encoder. Every 24-bit picture becomes one wavelet-format frame: either a
// self-contained key frame or a delta against what the decoder will have rebuilt so far, a
// rebuild this coder mirrors bit for bit. The rate control's plan decides each frame; a rate bank moves its budget so that the
// stream keeps its bit rate, and drops a picture while the stream is well over it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/Common/RateBank.h"
#include "codecs/Video/Wavelet/WaveletCoder.h"
#include "codecs/Video/Wavelet/ZprRateControl.h"

namespace Codecs {

// Converts a picture (width x height pixels of bytes b0 b1 b2, first row first) into planes:
// Y = (9798 b0 + 19235 b1 + 3735 b2) >> 15 for every pixel; for colour, per 2 x 2 block the
// averaged a0 a1 a2 give Cb = ((16384 a2 - 10857 a1 - 5527 a0) >> 15) + 128 and
// Cr = ((16384 a0 - 13719 a1 - 2665 a2) >> 15) + 128 in the quarter planes after Y.
void PictureToPlanes(const uint8_t* picture, uint32_t width, uint32_t height, bool colour, int32_t* planes);

class ZprFrameCoder {
 public:
  // Words the coder's output may take behind the header word.
  static constexpr uint32_t kWordBufferWords = 16382;
  // The longest frame Encode can write, in bytes.
  static constexpr size_t kLargestFrameBytes = (size_t{CWaveletCoder::kLargestCodedWords} + 1) * 4;

  // nullptr for sizes the wavelet coder refuses or when memory is short.
  static std::unique_ptr<ZprFrameCoder> Create(uint32_t width, uint32_t height, float frameRate,
                                               int32_t bitRate, bool colour);

  // Codes one picture into out (at least kLargestFrameBytes). Returns false when an argument is
  // missing or out is too small; otherwise length is the frame's size, 0 when the frame was
  // dropped, and key tells whether it is a key frame.
  bool Encode(const uint8_t* picture, uint8_t* out, size_t capacity, size_t& length, bool& key);

  // The last frame's plan and the reconstruction a decoder now holds (0..255 per value).
  const FramePlan& LastPlan() const { return lastPlan_; }
  const int32_t* Reference() const { return reference_.get(); }
  size_t PlaneValues() const { return coder_->PlaneValues(); }
  const ZprRateControl& RateControl() const { return rateControl_; }

 private:
  ZprFrameCoder(uint32_t width, uint32_t height, float frameRate, int32_t bitRate, bool colour);

  uint32_t width_, height_;
  bool colour_;
  ZprRateControl rateControl_;
  RateBank bank_;
  FramePlan lastPlan_;
  std::unique_ptr<CWaveletCoder> coder_;
  std::unique_ptr<uint32_t[]> words_;
  std::unique_ptr<int32_t[]> current_;
  std::unique_ptr<int32_t[]> reference_;
};

}  // namespace Codecs
