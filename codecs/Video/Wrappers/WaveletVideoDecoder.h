#pragma once
// The player's decoder for video type 9 (wavelet frames), over the shared frame decoding core.
#include <cstdint>
#include <memory>

#include "codecs/Common/VideoDecoder.h"
#include "codecs/Video/Wavelet/WaveletFrameDecoder.h"

namespace Codecs {

class CWaveletVideoDecoder : public CVideoDecoder {
 public:
  // wordSwap 1: the frames' words are stored most significant byte first, as the capture side's
  // encoder writes them; 0: least significant byte first, as a modem camera station sends them.
  // The picture is written bottom row first.
  // Sizes the coder refuses (odd, not positive, too large) leave the decoder unusable: every
  // Decode then fails.
  CWaveletVideoDecoder(int width, int height, int wordSwap);
  ~CWaveletVideoDecoder() override;

  // Decodes one frame into output (width x height x 3 bytes are written); colourSpace is not
  // used; keyFlag 1 marks a key frame. True on success (also for a damaged frame, which still
  // yields a picture), false when an argument is missing or the frame cannot be held.
  bool Decode(const uint8_t* data, uint8_t* output, int length, int colourSpace, uint8_t keyFlag) override;

 private:
  std::unique_ptr<WaveletFrameDecoder> core_;
};

}  // namespace Codecs
