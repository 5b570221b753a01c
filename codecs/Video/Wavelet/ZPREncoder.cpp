#include "codecs/Video/Wavelet/ZPREncoder.h"

#include <algorithm>
#include <new>

namespace Codecs {

CZPREncoder::CZPREncoder(int width, int height, float frameRate, int bitRate, int colourFlag)
    : CVideoEncoder(width, height, frameRate, bitRate) {
  if (width > 0 && height > 0)
    coder_ = ZprFrameCoder::Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), frameRate, bitRate,
                                   colourFlag == 1);
}

CZPREncoder::~CZPREncoder() = default;

// The usual output buffer (width x height x 4 + 256 bytes) is too small for the longest frame the
// budgets allow on small pictures, so this encoder sizes its buffer for both.
bool CZPREncoder::EnsureFrameOutput() {
  if (output_) return true;
  const size_t capacity = std::max<size_t>(static_cast<size_t>(std::max(GetOutputCapacity(), 0)),
                                           ZprFrameCoder::kLargestFrameBytes);
  output_.reset(new (std::nothrow) uint8_t[capacity]);
  outputCapacity_ = output_ ? capacity : 0;
  return output_ != nullptr;
}

int CZPREncoder::Encode(const uint8_t* picture, int option) {
  if (!EnsureFrameOutput() || !picture || option != 0 || !coder_) return 0;
  size_t length = 0;
  bool key = false;
  if (!coder_->Encode(picture, output_.get(), outputCapacity_, length, key)) return 0;
  outputLength_ = static_cast<int>(length);
  if (length > 0) keyFlag_ = key ? 1 : 0;
  return 1;
}

}  // namespace Codecs
