/*
 * Puts the shared wavelet frame core behind the video decoder interface: the constructor tries to
 * create the core, and Decode hands frames on to it or fails while there is none.
 */
#include "codecs/Video/Wrappers/WaveletVideoDecoder.h"

namespace Codecs {

CWaveletVideoDecoder::CWaveletVideoDecoder(int width, int height, int wordSwap)
    : CVideoDecoder(width, height, 0) {
  // A negative height (a top-down bitmap's) gives the same picture size.
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  // The sign checks come before the casts, which would turn a negative width into a huge unsigned
  // one.
  if (width > 0 && rows > 0 && rows <= CWaveletCoder::kLargestSide)
    core_ =
        WaveletFrameDecoder::Create(static_cast<uint32_t>(width), static_cast<uint32_t>(rows), wordSwap != 0);
}

CWaveletVideoDecoder::~CWaveletVideoDecoder() = default;

bool CWaveletVideoDecoder::Decode(const uint8_t* data, uint8_t* output, int length, int, uint8_t keyFlag) {
  if (!core_ || !data || !output || length < 0) return false;
  return core_->Decode(data, static_cast<size_t>(length), keyFlag == 1, output);
}

}  // namespace Codecs
