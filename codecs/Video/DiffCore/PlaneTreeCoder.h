#pragma once
// Codes the three coefficient planes of a picture (Y, Cb, Cr, each in the nested sub-band
// layout) into one coefficient section of at most a given number of data bytes, and back.
//
// Each component has its own embedded bit-plane coder; their word streams are interleaved word
// by word (8 luma : 1 Cb : 1 Cr), so that the byte budget cuts all three at once and a
// truncated section still decodes to a coarser picture.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codecs/Common/SubbandLayout.h"
#include "codecs/Video/DiffCore/CoefficientTrees.h"
#include "codecs/Video/DiffCore/SetPartitionCoder.h"
#include "codecs/Video/DiffCore/StreamMultiplexer.h"
#include "codecs/Video/DiffCore/WordBits.h"

namespace Codecs {

class CPlaneTreeCoder {
 public:
  // Words each component's writer holds between two interleaving steps.
  static constexpr uint32_t kLumaStepWords = 2048;
  static constexpr uint32_t kChromaStepWords = 256;
  static constexpr int kLumaOffset = 128;

  // stopThreshold: 0 codes down to the last bit plane, 1 stops one plane early. The trees and
  // the coders' lists are made here, once for the size (one tree when both layouts are the same);
  // a failed allocation throws std::bad_alloc.
  CPlaneTreeCoder(const SubbandLayout& lumaLayout, const SubbandLayout& chromaLayout, int stopThreshold);
  CPlaneTreeCoder(const CPlaneTreeCoder&) = delete;
  CPlaneTreeCoder& operator=(const CPlaneTreeCoder&) = delete;

  // Planes of at least one transform level can be coded.
  bool Valid() const { return luma_.LevelCount() > 0 && chroma_.LevelCount() > 0; }

  // Writes the count header and then the word data into `output` (capacity bytes) and returns
  // the number of word-data bytes (never more than budget, which is taken as 0 when negative),
  // the header not included; or one of these.
  static constexpr int32_t kCannotCode = -1;       // a plane is missing or the layouts cannot be coded
  static constexpr int32_t kNoRoomForHeader = -2;  // for the largest count header
  int32_t Encode(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* output, size_t capacity,
                 int64_t budget);

  // Decodes a section of `length` bytes (from the start of its count header) into the planes,
  // which must be zero on entry. False when the header cannot be read or the coder is not valid;
  // a section shorter than its counts announce decodes as far as it goes.
  bool Decode(int16_t* y, int16_t* cb, int16_t* cr, const uint8_t* section, size_t length);

 private:
  int32_t EncodeComponents(const int16_t* y, const int16_t* cb, const int16_t* cr, uint8_t* output,
                           size_t budgetBytes);

  CCoefficientTrees luma_;
  std::unique_ptr<CCoefficientTrees> ownChroma_;  // only when the chroma layout differs
  const CCoefficientTrees& chroma_;
  // Each component's encoder and decoder share one set of lists.
  SetPartitionLists lists_[kComponentCount];
  CWordBitWriter writers_[kComponentCount];
  CSetPartitionEncoder encoders_[kComponentCount];
  CSetPartitionDecoder decoders_[kComponentCount];
  CStreamMultiplexer multiplexer_;
  CStreamDemultiplexer demultiplexer_;
};

}  // namespace Codecs
