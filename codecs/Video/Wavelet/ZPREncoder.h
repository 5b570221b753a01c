#pragma once
// The capture side's encoder for video type 9: each 24-bit picture becomes one wavelet frame, a
// key frame or a delta frame, or is dropped when it differs too much from the reference (see
// ZprFrameCoder and ZprRateControl).
#include <cstdint>
#include <memory>

#include "codecs/Common/VideoEncoder.h"
#include "codecs/Video/Wavelet/ZprFrameCoder.h"

namespace Codecs {

class CZPREncoder : public CVideoEncoder {
 public:
  // colourFlag 1 codes three planes, any other value grey. Sizes the wavelet coder refuses
  // (odd, not positive, too large) leave the encoder without a coder: every Encode then fails.
  CZPREncoder(int width, int height, float frameRate, int bitRate, int colourFlag);
  ~CZPREncoder() override;

  // picture: width x height pixels of three bytes, first row first; option must be 0. True on
  // success (output length 0 when the frame was dropped).
  bool Encode(const uint8_t* picture, int option) override;

  // The frame coder (for statistics and tests); nullptr when the size was refused.
  const ZprFrameCoder* FrameCoder() const { return coder_.get(); }

 private:
  bool EnsureFrameOutput();

  std::unique_ptr<ZprFrameCoder> coder_;
  size_t outputCapacity_ = 0;
};

}  // namespace Codecs
