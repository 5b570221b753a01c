#pragma once
// Scales pictures of one size to another. Made once for a pixel kind, the two sizes and a filter,
// then applied to any number of pictures of that source size.
//
// Filter 1 copies the nearest source sample through a table of byte offsets and handles pixel
// kinds 1 (2 bytes a pixel), 3 (3 bytes), 4 (4 bytes) and 5, 6 (planar 4:2:0: a full-size 8-bit
// plane and two quarter-size planes); kind 2 copies nothing. Filters 2 to 10 (and any id other
// than 1, as Hermite) rescale 3-byte pixels in two separable passes, whatever the pixel kind.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Image/ResampleFilters.h"

namespace Codecs {

class CFrameResampler {
 public:
  // Sizes must lie in 1..65535; with any other size the resampler is not ready and Resample
  // writes nothing.
  CFrameResampler(int pixelKind, int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                  int filterId);

  // Whether Resample will write the target (sizes accepted, kind handled, buffers made).
  bool IsReady() const;

  // `source` holds a source-sized picture in the pixel kind's packed-row layout; `target` must
  // have room for a target-sized one in that layout (3 bytes per pixel when filtering). False when
  // nothing was written.
  bool Resample(const uint8_t* source, uint8_t* target);

 private:
  void BuildOffsetTable(int pixelKind);
  void BuildPlanarOffsets();
  void ResampleFiltered(const uint8_t* source, uint8_t* target);
  int16_t WeightedSum(const ContributionList& list, int channel) const;

  bool sizesValid_ = false;
  int filterId_;
  int sourceWidth_, sourceHeight_, targetWidth_, targetHeight_;

  std::vector<uint32_t> offsets_;  // filter 1: source byte offset of every target byte

  // Filtered path: 3 signed 16-bit samples per pixel in every image.
  std::vector<ContributionList> columns_;
  std::vector<ContributionList> rows_;
  std::unique_ptr<int16_t[]> sourceImage_;  // source size
  std::unique_ptr<int16_t[]> tempImage_;    // target width x source height
  std::unique_ptr<int16_t[]> targetImage_;  // target size
  std::unique_ptr<int16_t[]> lineBuffer_;   // one row or column of max(source width, height)
};

}  // namespace Codecs
