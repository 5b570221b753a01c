#pragma once
// The integer lifting wavelet of the wavelet frame coder: a scaled 5/3 pair whose rounding makes
// it slightly lossy, so the encoder and every decoder must run exactly these steps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/Common/SubbandLayout.h"

namespace Codecs {

// One-dimensional steps on n values in place. The forward step needs an even n of at least 2;
// the inverse step accepts any n of at least 2 (odd lengths occur in the finest inverse level).
void ForwardLift(int64_t* x, uint32_t n);
void InverseLift(int64_t* x, uint32_t n);
// The forward step on `lanes` lines side by side, value i of line b at x[i * lanes + b]: the
// transform lifts a block of columns at once this way, so that it reads and writes along rows.
void ForwardLiftLanes(int64_t* x, uint32_t n, uint32_t lanes);

// Transforms one padded plane in place. The plane's row length is the padded width; each level
// splits the top-left area into low (even) and high (odd) halves, rows first, then columns.
class CWaveletTransform {
 public:
  // layout: the padded plane's sub-band layout; pictureHeight: the rows that hold picture data
  // (the rows below them are copies of the last one).
  CWaveletTransform(const SubbandLayout& layout, uint32_t paddedWidth, uint32_t paddedHeight,
                    uint32_t pictureHeight);

  void Forward(int32_t* plane);

  // Reconstructs the top-left pictureWidth x pictureHeight of a transformed plane into `picture`
  // (rows pictureStride values apart). The finest level is reconstructed only as far as that area
  // needs, two samples beyond it, whose last columns and rows therefore differ slightly from a
  // full inverse (every decoder does the same). The coefficients are only read. coefficientBound:
  // no coefficient's magnitude exceeds it (the tree coder's limit); 0 when not known.
  void Inverse(const int32_t* coefficients, uint32_t coefficientBound, int32_t* picture, size_t pictureStride,
               uint32_t pictureWidth, uint32_t pictureHeight);

  // What one level of Inverse does (exposed for the level loop in the source file).
  struct LevelPlan {
    uint32_t lowWidth, lowHeight;  // where the high halves start
    uint32_t columnLength;         // values each column step lifts
    uint32_t lowColumns;           // columns 0.. lifted down
    uint32_t highColumns;          // columns lowWidth.. lifted down
    bool rawLowColumn;             // column lowColumns is taken as it is
    uint32_t rowLength;            // values each row step lifts
    uint32_t rows, columns;        // the output kept
    const int32_t* low;            // the low band: the coarser level's output or the coefficients
    size_t lowStride;
    int32_t* out;
    size_t outStride;
  };

 private:
  void ForwardRows(int32_t* plane, uint32_t w, uint32_t rows);
  void ForwardColumns(int32_t* plane, uint32_t w, uint32_t h);

  const SubbandLayout& layout_;
  uint32_t stride_;
  uint32_t paddedHeight_;
  uint32_t pictureHeight_;
  // Columns lifted side by side: enough to fill whole vector registers, few enough that the
  // block of a tall plane stays in the first-level caches' reach.
  static constexpr uint32_t kBlockColumns = 32;

  std::vector<int64_t> line_;   // one row
  std::vector<int64_t> block_;  // kBlockColumns columns of the padded height, row by row
  // Inverse: every level's output but the finest's, coarsest first, and the rows it works in.
  std::vector<size_t> levelOffsets_;
  std::vector<int32_t> levelOutputs_;
  std::vector<int64_t> work64_;  // the rows a level is lifted in, in 64 bits
  std::vector<int32_t> work32_;  // the same in 32 bits, and the column step's output rows
};

}  // namespace Codecs
