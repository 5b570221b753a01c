#pragma once
// Multi-level reversible integer wavelet transform (5/3 lifting) of interleaved colour planes:
// three int16 samples a pixel (Y, Cb, Cr), rows packed, all three components transformed alike.
//
// After Forward the plane holds, at each level from the finest, the low-pass part in the
// top-left corner, high horizontal frequencies to its right, high vertical ones below it and
// both high in the remaining corner; the next coarser level splits the top-left corner again.
// Inverse undoes Forward exactly for any input (all lifting steps wrap in 16 bits alike).
#include <cstdint>
#include <vector>

#include "codecs/Common/SubbandLayout.h"

namespace Codecs {

class CLiftingTransform {
 public:
  CLiftingTransform(uint32_t width, uint32_t height);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  const SubbandLayout& Layout() const { return layout_; }

  // planes: width * height * 3 samples.
  void Forward(int16_t* planes);
  void Inverse(int16_t* planes);

  // One-dimensional steps on n samples `stride` apart (exposed for tests): Forward leaves the
  // low outputs first (ceil(n / 2) of them) and the high outputs after them; Inverse takes that
  // order back. n must be at least 2.
  static void ForwardLine(int16_t* samples, uint32_t n, uint32_t stride, int16_t* scratch);
  static void InverseLine(int16_t* samples, uint32_t n, uint32_t stride, int16_t* scratch);

 private:
  void ForwardLevel(int16_t* planes, uint32_t w, uint32_t h);
  void InverseLevel(int16_t* planes, uint32_t w, uint32_t h);
  // A row's pixels in natural order into the component lines below, and back.
  void SplitRow(const int16_t* row, uint32_t w);
  void MergeRow(int16_t* row, uint32_t w);
  int16_t* Evens(uint32_t c) { return evens_.data() + c * ((width_ + 1) / 2); }
  int16_t* Odds(uint32_t c) { return odds_.data() + c * (width_ / 2); }

  uint32_t width_;
  uint32_t height_;
  SubbandLayout layout_;
  std::vector<int16_t> block_;    // a level's rows in natural order while they are lifted
  std::vector<int16_t> evens_;    // one row's even samples, a line per component
  std::vector<int16_t> odds_;     // and its odd ones
};

}  // namespace Codecs
