#pragma once
// The player's decoder for the difference video types (1, 2 and 4 to 8) over CDiffCodec. All
// decoders of the process decode one frame at a time, under one lock.
#include <cstdint>
#include <mutex>
#include <vector>

#include "codecs/Common/VideoDecoder.h"
#include "codecs/Video/Diff/DiffCodec.h"

namespace Codecs {

// The process-wide lock every CDiffVideoDecoder::Decode holds.
std::mutex& DiffDecoderLock();

class CDiffVideoDecoder : public CVideoDecoder {
 public:
  // mode and precisionFlag must equal the encoder's. The picture is |height| rows high; it is
  // written top row first, and the top-down flag is set when height is positive.
  CDiffVideoDecoder(int width, int height, int mode, int precisionFlag);
  ~CDiffVideoDecoder() override;

  // Decodes one frame into output (width x |height| x 4 bytes) as width x |height| pixels of 3
  // bytes, rows packed. colourSpace must be 0. An empty frame (length 0) shows the last picture
  // again; a delta frame before the first key frame, or after a damaged frame, is dropped and
  // leaves the output as it was. True on success.
  bool Decode(const uint8_t* data, uint8_t* output, int length, int colourSpace, uint8_t keyFlag) override;

  int GetMode() const { return m_nMode; }

 private:
  CDiffCodec m_Codec;
  int m_nMode;
  // The codec writes rows 4-byte aligned; for widths whose packed rows are not, it decodes here
  // and the rows are then packed into the caller's picture.
  std::vector<uint8_t> m_PaddedPicture;
  bool m_bHasPicture = false;  // the codec holds a decoded picture to show again
};

}  // namespace Codecs
