#pragma once
// Filter kernels of the image resampler and the per-column / per-row contribution lists built
// from them.
#include <vector>

namespace Codecs {

// Filter ids: 1 is the nearest-sample table; 2..10 the kernels below; any other id is Hermite.
enum ResampleFilter {
  kFilterNearest = 1,
  kFilterBox = 2,
  kFilterTriangle = 3,
  kFilterBell = 4,
  kFilterBSpline = 5,
  kFilterHermite = 6,
  kFilterLanczos3 = 7,
  kFilterMitchell = 8,
  kFilterHamming = 9,
  kFilterBlackman = 10,
};

// k(x) of the filter's kernel; 0 outside its support.
float FilterKernel(int filterId, float x);
// Distance beyond which the kernel is 0.
float FilterSupport(int filterId);

struct Contribution {
  int index;     // source index, mirrored and clamped into 0..size-1
  float weight;  // not normalised
};
using ContributionList = std::vector<Contribution>;

// One list per target index, mapping sourceSize samples onto targetSize. Both sizes must be
// positive.
std::vector<ContributionList> BuildContributions(int sourceSize, int targetSize, int filterId);

}  // namespace Codecs
