#pragma once
// The integer lifting wavelet of the wavelet frame coder: a scaled 5/3 pair whose rounding makes
// it slightly lossy, so the encoder and every decoder must run exactly these steps.
#include <cstdint>
#include <vector>

#include "codecs/Common/SubbandLayout.h"

namespace Codecs {

// One-dimensional steps on n values in place. The forward step needs an even n of at least 2;
// the inverse step accepts any n of at least 2 (odd lengths occur in the finest inverse level).
void ForwardLift(int64_t* x, uint32_t n);
void InverseLift(int64_t* x, uint32_t n);
// The same steps on `lanes` lines side by side, value i of line b at x[i * lanes + b]: the
// transform lifts a block of columns at once this way, so that it reads and writes along rows.
void ForwardLiftLanes(int64_t* x, uint32_t n, uint32_t lanes);
void InverseLiftLanes(int64_t* x, uint32_t n, uint32_t lanes);

// Transforms one padded plane in place. The plane's row length is the padded width; each level
// splits the top-left area into low (even) and high (odd) halves, rows first, then columns.
class CWaveletTransform {
 public:
  // layout: the padded plane's sub-band layout; pictureHeight: the rows that hold picture data
  // (the rows below them are copies of the last one).
  CWaveletTransform(const SubbandLayout& layout, uint32_t paddedWidth, uint32_t paddedHeight,
                    uint32_t pictureHeight);

  void Forward(int32_t* plane);

  // Reconstructs only as much of the finest level as a picture of pictureWidth x pictureHeight
  // needs (two samples beyond it); the values outside that area are left half-transformed.
  void Inverse(int32_t* plane, uint32_t pictureWidth, uint32_t pictureHeight);

 private:
  void ForwardRows(int32_t* plane, uint32_t w, uint32_t rows);
  void ForwardColumns(int32_t* plane, uint32_t w, uint32_t h);
  void InverseColumns(int32_t* plane, uint32_t x0, uint32_t count, uint32_t lowHeight, uint32_t n);
  void InverseRow(int32_t* plane, uint32_t y, uint32_t lowWidth, uint32_t n);

  const SubbandLayout& layout_;
  uint32_t stride_;
  uint32_t paddedHeight_;
  uint32_t pictureHeight_;
  // Columns lifted side by side: enough to fill whole vector registers, few enough that the
  // block of a tall plane stays in the first-level caches' reach.
  static constexpr uint32_t kBlockColumns = 32;

  std::vector<int64_t> line_;   // one row
  std::vector<int64_t> block_;  // kBlockColumns columns of the padded height, row by row
};

}  // namespace Codecs
