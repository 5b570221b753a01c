#pragma once
// Block-copy motion prediction. The encoder searches the luma planes ring by ring, exhaustively,
// for each block's displacement and sends one vector per block in the delta frame; the decoder
// assembles the new picture from the previous one's blocks, moved by those vectors.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Video/Diff/VectorSection.h"

namespace Codecs {

class CBlockCopyPredictor {
 public:
  // Vector component marking a block copied from its own place (no match was found).
  static constexpr int8_t kCopyInPlace = 127;
  // A block of 8 x 8 is accepted when its best SAD is below this.
  static constexpr uint32_t kSmallBlockLimit = 400;

  // Block size 8 x 8 or 16 x 16; the picture a multiple of it and at least one block; range
  // at most 16 pixels each way (vectors are signed bytes and 127 is reserved). Returns 0,
  // kUnsupportedSize for a size or range it cannot handle, kNoVectorCoder. Buffers are made anew
  // only when the size changes.
  static constexpr int kUnsupportedSize = -3;
  static constexpr int kNoVectorCoder = -4;
  int Setup(uint32_t blockWidth, uint32_t blockHeight, uint32_t width, uint32_t height, uint32_t range);

  // Block match of `current` against `previous` (both luma, width bytes a row). Returns 1
  // when matched / unmatched > 2, 0 otherwise, kNotSetUp before Setup.
  static constexpr int kNotSetUp = -1;
  int Search(const uint8_t* previous, const uint8_t* current, uint32_t t);

  // target = source displaced block by block, 1 or 3 bytes a pixel; source and target must
  // be different pictures. False before Setup.
  bool BuildLuma(const uint8_t* source, uint8_t* target) const { return Build(source, target, 1); }
  bool BuildPicture(const uint8_t* source, uint8_t* target) const { return Build(source, target, 3); }

  // Vector bytes: dx of every block, then dy. SetVectors accepts only vectors whose source
  // block lies inside the picture (or dx = 127), and changes nothing otherwise.
  const std::vector<int8_t>& Vectors() const { return vectors_; }
  bool SetVectors(const int8_t* vectors, size_t count);

  // Writes the vector section into `output`; its size, or kVectorsNotWritten when it does not fit.
  static constexpr int64_t kVectorsNotWritten = -1;
  int64_t EncodeVectors(uint8_t* output, size_t capacity);
  // Reads a vector section from at most `length` bytes and keeps its vectors when every
  // source block lies inside the picture; the section's size, or kVectorsRejected (vectors
  // unchanged).
  static constexpr int64_t kVectorsRejected = -1;
  int64_t DecodeVectors(const uint8_t* input, size_t length);

  uint32_t BlockCount() const { return blockColumns_ * blockRows_; }
  uint32_t MatchedCount() const { return matched_; }
  uint32_t UnmatchedCount() const { return unmatched_; }

 private:
  bool Build(const uint8_t* source, uint8_t* target, int bytesPerPixel) const;
  uint32_t FindBest(const uint8_t* previous, const uint8_t* current, int x, int y, int& bestX,
                    int& bestY) const;

  uint32_t blockWidth_ = 0, blockHeight_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int range_ = 0;
  uint32_t blockColumns_ = 0, blockRows_ = 0;
  uint32_t limit_ = 0;  // acceptance limit for 16 x 16 blocks
  uint32_t matched_ = 0, unmatched_ = 1;
  std::vector<int8_t> vectors_;
  std::vector<int8_t> decoded_;  // a section's vectors before they are checked
  std::unique_ptr<VectorSectionCoder> vectorCoder_;
};

}  // namespace Codecs
