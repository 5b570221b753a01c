#pragma once
// Set-partitioning zero-tree coder of one transformed plane: codes the coefficients bit plane by
// bit plane into a stream of 32-bit words until a byte budget is used up, and decodes them back.
//
// A plane's stream of N words starts with the word 1 and four zero words; coded bits fill words
// 5 onwards, most significant bit first.
#include <cstdint>
#include <memory>

namespace Codecs {

class CTreeCoder {
 public:
  // The most bytes a plane stream may take; budgets above it are cut to it.
  static constexpr uint32_t kLargestStreamBytes = 20000;
  // The longest stream Encode can produce, in words.
  static constexpr uint32_t kLargestStreamWords = kLargestStreamBytes / 4 + 4;
  // The largest padded side a coder is made for; larger planes are refused by Create.
  static constexpr uint32_t kLargestSide = 4096;

  // A coder for a padded plane of width x height (powers of two, 1..kLargestSide); nullptr for
  // other sizes or when the lists cannot be allocated.
  static std::unique_ptr<CTreeCoder> Create(uint32_t width, uint32_t height);
  ~CTreeCoder();

  // Codes the plane (row stride = width) into stream, which must hold kLargestStreamWords words.
  // budgetBytes is the room for the stream (negative counts as 0). Returns the stream's word count,
  // at least 5.
  uint32_t Encode(const int32_t* plane, uint32_t* stream, int64_t budgetBytes);

  // Decodes a stream of wordCount words into the plane (every value written). Reads only words
  // below wordCount; a stream of 6 words or fewer gives an all-zero plane.
  void Decode(int32_t* plane, const uint32_t* stream, uint32_t wordCount);
  // The same into a plane that is all zero already: only the coefficients found significant are
  // written. ClearDecoded then sets those back to zero, so that a decoder keeps its plane zero
  // between streams without clearing the whole of it.
  void DecodeOntoZero(int32_t* plane, const uint32_t* stream, uint32_t wordCount);
  void ClearDecoded(int32_t* plane);
  // Every decoded coefficient's magnitude is below this.
  uint32_t DecodedMagnitudeLimit() const { return 2u << firstBitPlane_; }

  uint32_t TreeLevels() const { return treeLevels_; }
  uint32_t FirstBitPlane() const { return firstBitPlane_; }

 private:
  class EncodeSide;
  class DecodeSide;
  struct Lists;

  CTreeCoder(uint32_t width, uint32_t height);
  bool Allocate();
  void StartLists();
  bool HasGrandchildren(uint32_t index) const;
  // Runs the passes from bit plane `first` down to `last`; stops when the side's stream ends.
  template <class Side>
  void RunPasses(Side& side, int first, int last);
  template <class Side>
  bool PixelPass(Side& side, int n);
  template <class Side>
  bool SetPass(Side& side, int n);

  uint32_t width_;
  uint32_t height_;
  uint32_t treeLevels_;
  uint32_t firstBitPlane_;
  std::unique_ptr<Lists> lists_;
  std::unique_ptr<uint8_t[]> levels_;       // encoder: floor(log2 |c|), 0 for |c| <= 1
  std::unique_ptr<uint8_t[]> descendants_;  // encoder: the largest level among the descendants
};

}  // namespace Codecs
