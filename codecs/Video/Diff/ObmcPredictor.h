#pragma once
// Motion prediction of the OBMC mode: one vector per 8 x 8 luma block found by block matching
// against the previous luma, and a prediction of the colour planes in which every block adds
// its displaced neighbourhood under a smooth window, so that block edges do not show.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Video/Diff/VectorSection.h"

namespace Codecs {

enum ObmcSearchMethod : int32_t { kObmcSpiral = 0, kObmcFourStep = 1, kObmcDiamond = 2 };

class CObmcPredictor {
 public:
  // Margin of the padded references around the picture.
  static constexpr int kMargin = 32;
  // The windows reach 3 pixels before a block and 14 pixels across it; within a 32-pixel
  // margin no vector component may exceed 29.
  static constexpr int kMaxVector = 29;

  struct Block {
    int32_t x, y;  // top-left pixel
    uint8_t width, height;
    int8_t dx, dy;
  };

  // Coded size: multiples of 8, at least 16 x 16 (the windows need two blocks each way), at
  // most 0xFFF8 each way. IsValid() says whether the size was accepted and the buffers made.
  CObmcPredictor(uint32_t width, uint32_t height, int32_t searchMethod, int32_t sadKind, int32_t unused,
                 int32_t overlap);
  bool IsValid() const { return valid_; }

  // `current` is kept (width x height bytes, read by Search); `previous` is padded at once.
  void SetLumaPictures(const uint8_t* current, const uint8_t* previous);
  // Pads the reference reconstruction: pixel count x 3 int16, Y Cb Cr of each pixel together.
  void SetReference(const int16_t* colourPlanes);
  // The decoder's way to the same without a copy: each row of the new reconstruction goes into
  // the next reference (width samples of one component), and CommitReference makes it the
  // reference once every row is in. Prediction reads the current reference until then.
  int16_t* NextReferenceRow(uint32_t component, uint32_t y);
  void CommitReference();
  // The reference reconstruction, interleaved as SetReference takes it.
  void CopyReference(int16_t* colourPlanes);

  // Finds every block's vector. Returns 1 when at least twice as many blocks matched within
  // thresholdArgument x 64 as did not, 0 when too many matched poorly, kNoLuma when no current or
  // previous luma was given.
  static constexpr int kNoLuma = -1;
  int Search(uint32_t thresholdArgument);

  // Vector bytes: dx of every block, then dy of every block. SetVectors checks every vector
  // against the padded margin before storing any; false leaves the vectors unchanged.
  std::vector<int8_t> Vectors() const;
  bool SetVectors(const int8_t* vectors, size_t count);

  // Writes the vector section into `output`; its size, or kVectorsNotWritten when it does not fit.
  static constexpr int64_t kVectorsNotWritten = -1;
  int64_t EncodeVectors(uint8_t* output, size_t capacity);
  // Reads a vector section from at most `length` bytes and stores its vectors when every one
  // is in range; the section's size, or kVectorsRejected (the stored vectors then stay as they
  // were).
  static constexpr int64_t kVectorsRejected = -1;
  int64_t DecodeVectors(const uint8_t* input, size_t length);

  // Forms the prediction (pixel count x 3 int16, interleaved) from the padded reference; false
  // when no reference was set.
  bool Predict(int16_t* prediction);
  // One row y of the prediction, its components apart (width samples each).
  bool PredictRow(uint32_t y, int16_t* luma, int16_t* cb, int16_t* cr);

  uint32_t BlockCount() const { return static_cast<uint32_t>(blocks_.size()); }
  const Block& BlockAt(uint32_t i) const { return blocks_[i]; }
  uint32_t MatchedCount() const { return matched_; }
  uint32_t PoorCount() const { return poor_; }

 private:
  uint32_t BlockSad(const uint8_t* blockBuffer, const Block& b, int dx, int dy, uint32_t best) const;
  void CopyVectors(int8_t* out) const;
  void CountMatch(uint32_t bestSad);
  void SearchSpiral(const uint8_t* blockBuffer, Block& b);
  uint32_t SearchFourStep(const uint8_t* blockBuffer, Block& b);
  uint32_t SearchDiamond(const uint8_t* blockBuffer, Block& b);

  bool valid_ = false;
  uint32_t width_ = 0, height_ = 0;
  uint32_t pixelCount_ = 0;
  uint32_t paddedWidth_ = 0, paddedHeight_ = 0;
  uint32_t blockColumns_ = 0, blockRows_ = 0;
  int32_t searchMethod_ = kObmcDiamond;
  uint32_t threshold_ = 0;
  uint32_t matched_ = 0, poor_ = 1;
  bool haveLuma_ = false, haveReference_ = false;
  uint32_t (*sad_)(const uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, uint32_t) = nullptr;

  std::vector<Block> blocks_;
  std::vector<int8_t> vectorBytes_;
  std::unique_ptr<VectorSectionCoder> vectorCoder_;
  int16_t* ReferencePlane(int buffer, uint32_t component);

  std::vector<uint8_t> paddedLuma_;
  // The reference reconstruction and the next one, each three padded planes (Y, Cb, Cr).
  std::vector<int16_t> paddedColour_[2];
  int current_ = 0;
  std::vector<int16_t> rowSums_;         // PredictRow's sums, a row per component
  std::vector<int16_t> predictionRows_;  // Predict's rows, a row per component
  const uint8_t* currentLuma_ = nullptr;
};

}  // namespace Codecs
