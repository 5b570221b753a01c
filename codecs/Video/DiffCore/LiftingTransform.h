#pragma once
// Multi-level reversible integer wavelet transform (5/3 lifting) of interleaved colour planes:
// three int16 samples a pixel (Y, Cb, Cr), rows packed, all three components transformed alike.
//
// After Forward the plane holds, at each level from the finest, the low-pass part in the
// top-left corner, high horizontal frequencies to its right, high vertical ones below it and
// both high in the remaining corner; the next coarser level splits the top-left corner again.
// Inverse undoes Forward exactly for any input (all lifting steps wrap in 16 bits alike).
//
// The decoders use InverseToRows instead: it reads the coefficients from three separate planes (as
// the coefficient coder holds them) and hands over each finished picture row, so that no
// interleaved copy is made and the rows are used while they are still in the cache.
#include <cstddef>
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

  // Takes the picture rows of InverseToRows, top row first, each row once.
  class RowSink {
   public:
    // The three components of picture row y, width samples each, valid during the call.
    virtual void Row(uint32_t y, const int16_t* luma, const int16_t* cb, const int16_t* cr) = 0;

   protected:
    ~RowSink() = default;
  };
  // The inverse of three separate coefficient planes (Y, Cb, Cr, width * height samples each, the
  // layout Forward leaves): the same samples Inverse gives on the interleaved planes. The planes
  // are only read; with clearSource every coefficient is set to 0 after its last use, so that the
  // planes are all zero on return without a pass of their own.
  void InverseToRows(int16_t* const planes[3], bool clearSource, RowSink& sink);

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

  // One component's state while InverseToRows runs one level.
  struct LevelRun {
    const int16_t* low;  // the level's low band: the coarser level's output, or the plane's corner
    size_t lowStride;
    int16_t* plane;  // the coefficient plane, row length width_
    bool clear;
    SubbandLevel level;
    int16_t* lows[2];  // the column step's even outputs m and m + 1, full level width
    int16_t* column;   // the odd output of pair m
    int16_t* rowLows;  // the row step's even outputs
  };
  LevelRun StartLevel(uint32_t component, uint32_t k, int16_t* plane, bool clear);
  // Picture rows 2m and 2m + 1 of the level, in natural order, into out0 and out1.
  void LevelPair(LevelRun& run, uint32_t m, int16_t* out0, int16_t* out1);
  // The last row of a level of odd height (its last low row, not lifted).
  void LevelLastRow(LevelRun& run, int16_t* out);
  void LowsOfColumns(const LevelRun& run, uint32_t m, int16_t* lows);
  void RowInverse(LevelRun& run, const int16_t* in, int16_t* out);

  uint32_t width_;
  uint32_t height_;
  SubbandLayout layout_;
  std::vector<int16_t> block_;    // a level's rows in natural order while they are lifted
  std::vector<int16_t> evens_;    // one row's even samples, a line per component
  std::vector<int16_t> odds_;     // and its odd ones

  // InverseToRows: each component's outputs of every level but the finest, coarsest first, and
  // the rows the levels are worked in (per component: two column lows, one column high, the row
  // step's lows, two output rows).
  std::vector<size_t> levelOffsets_;
  std::vector<int16_t> levelOutputs_[3];
  std::vector<int16_t> rows_;
};

}  // namespace Codecs
