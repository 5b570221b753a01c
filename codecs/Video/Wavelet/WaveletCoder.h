#pragma once
// Turns a picture of integer planes (one for grey, Y/Cb/Cr for colour) into 32-bit words and back.
// Per plane: pad both sides up to a power of two, run the lifting transform, then let the
// zero-tree coder spend the plane's budget.
//
// Coded words (host order, after the frame's header word):
//   grey:   NY, then the Y plane stream (NY words)
//   colour: NY, NCb, NCr, then the Y, Cb and Cr plane streams
#include <cstdint>
#include <memory>

#include "codecs/Common/SubbandLayout.h"
#include "codecs/Video/Wavelet/TreeCoder.h"
#include "codecs/Video/Wavelet/WaveletTransform.h"

namespace Codecs {

class CWaveletCoder {
 public:
  // The most words Encode writes (three plane counts and three streams of the largest size).
  static constexpr uint32_t kLargestCodedWords = 3 + 3 * CTreeCoder::kLargestStreamWords;
  // The largest picture side a coder is made for.
  static constexpr uint32_t kLargestSide = CTreeCoder::kLargestSide;

  // Decode's results for frames whose counts do not fit the words received.
  static constexpr int kTooFewWords = -11;
  static constexpr int kBadLumaCount = -1;
  static constexpr int kBadCbCount = -3;
  static constexpr int kBadCrCount = -5;

  // A coder for pictures of width x height (even, 2..kLargestSide); largest streams in bytes
  // (both callers pass 20000). nullptr for other sizes or when memory is short.
  static std::unique_ptr<CWaveletCoder> Create(uint32_t width, uint32_t height, uint32_t largestLumaStream,
                                               uint32_t largestChromaStream, bool colour);
  ~CWaveletCoder();

  // Codes the planes (Y, then Cb and Cr for colour) into words, which must hold
  // kLargestCodedWords. Budgets are in bytes; negative or tiny budgets give the shortest streams.
  // The planes are overwritten. Returns the number of words written.
  uint32_t Encode(int32_t* planes, uint32_t* words, int64_t lumaBudget, int64_t chromaBudget);

  // Decodes wordCount host-order words (starting at NY) into the planes. Returns 0, or one of the
  // count errors above, in which case nothing more is decoded and the planes keep what the
  // earlier steps wrote.
  int Decode(const uint32_t* words, int32_t* planes, uint32_t wordCount);

  bool IsColour() const { return colour_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t PaddedWidth(bool chroma) const { return chroma ? paddedChromaWidth_ : paddedWidth_; }
  uint32_t PaddedHeight(bool chroma) const { return chroma ? paddedChromaHeight_ : paddedHeight_; }
  // The number of plane values: width x height, plus two quarter planes for colour.
  size_t PlaneValues() const;

 private:
  // The members of one plane kind (luma, or both chroma planes).
  struct PlaneKind {
    uint32_t width, height;
    uint32_t paddedWidth, paddedHeight;
    uint32_t largestStream;
    SubbandLayout layout;
    std::unique_ptr<CWaveletTransform> transform;
    std::unique_ptr<CTreeCoder> treeCoder;
  };

  CWaveletCoder() = default;
  bool Setup(uint32_t width, uint32_t height, uint32_t largestLuma, uint32_t largestChroma, bool colour);
  static bool SetupKind(PlaneKind& kind, uint32_t width, uint32_t height, uint32_t largestStream);
  uint32_t EncodePlane(PlaneKind& kind, int32_t* plane, uint32_t* stream, int64_t budget);
  void DecodePlane(PlaneKind& kind, const uint32_t* stream, uint32_t wordCount, int32_t* plane);
  int32_t* WorkArea(const PlaneKind& kind, int32_t* plane) const;

  bool colour_ = false;
  uint32_t width_ = 0, height_ = 0;
  uint32_t paddedWidth_ = 0, paddedHeight_ = 0;
  uint32_t paddedChromaWidth_ = 0, paddedChromaHeight_ = 0;
  std::unique_ptr<int32_t[]> workPlane_;     // the encoder's padded plane
  std::unique_ptr<int32_t[]> coefficients_;  // the decoder's coefficients, zero between planes
  PlaneKind luma_{};
  PlaneKind chroma_{};
};

}  // namespace Codecs
