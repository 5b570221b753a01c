#pragma once
// Edge-preserving smoothing of decoded pictures: every pixel becomes the mean of its 5 x 5
// neighbourhood weighted by distance and by colour likeness, so flat areas lose coding noise
// while edges stay sharp.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Codecs {

class CBilateralFilter {
 public:
  // Pictures of width x height pixels, 3 bytes a pixel, rows packed. sigma sets the spatial
  // fall-off (the codec uses 2). Both sides must be at least 2 pixels (the border mirror
  // reaches two pixels in); IsValid() tells whether the filter was made.
  CBilateralFilter(uint16_t width, uint16_t height, uint8_t sigma);

  bool IsValid() const { return !work_.empty(); }

  // Filters `picture` in place; it must hold width x height x 3 bytes. Returns false when
  // the filter is not valid or the picture is too small.
  bool Apply(uint8_t* picture, size_t bytes);

  static constexpr int kRangeTableSize = 513;  // differences -256 .. 256
  uint8_t RangeWeight(int difference) const { return range_[difference + 256]; }
  uint8_t SpatialWeight(int row, int column) const { return spatial_[row * 5 + column]; }

 private:
  void FillWorkCopy(const uint8_t* picture);
  void FilterPixel(const uint8_t* centre, uint8_t* out) const;

  uint16_t width_ = 0;
  uint16_t height_ = 0;
  uint8_t range_[kRangeTableSize] = {};
  uint8_t spatial_[25] = {};
  size_t workStride_ = 0;  // bytes of one work-copy row: (width + 4) x 3
  std::vector<uint8_t> work_;
};

}  // namespace Codecs
