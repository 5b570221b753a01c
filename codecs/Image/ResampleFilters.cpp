/*
 * Turns a filter id and two sizes into weighted source samples for each target position.
 * BuildContributions takes the reach from FilterSupport, walks the source positions within it,
 * weighs each by its distance through FilterKernel and folds positions outside the picture back in
 * with MirrorIndex.
 */
#include "codecs/Image/ResampleFilters.h"

#include <algorithm>
#include <cmath>

namespace Codecs {

namespace {

constexpr float kPi = 3.1415927f;

float Sinc(float x) {
  // The limit at 0; the division below would give NaN.
  if (x == 0.0f) return 1.0f;
  const float px = kPi * x;
  return std::sin(px) / px;
}

// Half open, so of two samples exactly half a unit either side of the centre only one counts.
float Box(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float Triangle(float t) { return t < 1.0f ? 1.0f - t : 0.0f; }

float Bell(float t) {
  if (t < 0.5f) return 0.75f - t * t;
  if (t < 1.5f) return 0.5f * (t - 1.5f) * (t - 1.5f);
  return 0.0f;
}

float BSpline(float t) {
  if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
  if (t < 2.0f) return (2.0f - t) * (2.0f - t) * (2.0f - t) / 6.0f;
  return 0.0f;
}

float Hermite(float t) { return t < 1.0f ? 2.0f * t * t * t - 3.0f * t * t + 1.0f : 0.0f; }

float Lanczos3(float x, float t) { return t < 3.0f ? Sinc(x) * Sinc(x / 3.0f) : 0.0f; }

// The two cubic pieces meet at t = 1 with the value 1/18.
float Mitchell(float t) {
  if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
  if (t < 2.0f) return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

float Hamming(float x, float t) {
  return t < 3.0f ? Sinc(x) * (0.54f + 0.46f * std::cos(kPi * x / 3.0f)) : 0.0f;
}

float Blackman(float x, float t) {
  if (t >= 3.0f) return 0.0f;
  return Sinc(x) * (0.42f + 0.5f * std::cos(kPi * x / 3.0f) + 0.08f * std::cos(2.0f * kPi * x / 3.0f));
}

// A source index outside 0..n-1 is mirrored at the edge; pictures narrower than the kernel can
// mirror past the far edge, so the result is clamped as well.
int MirrorIndex(int j, int n) {
  // With n = 4, -1 becomes 1 but 4 becomes 3: only the upper edge repeats its sample.
  if (j < 0) j = -j;
  if (j >= n) j = 2 * n - j - 1;
  return std::clamp(j, 0, n - 1);
}

}  // namespace

// Kernels taking t rely on it being |x|, as they test only the upper bound.
float FilterKernel(int filterId, float x) {
  const float t = std::fabs(x);
  switch (filterId) {
    case kFilterBox: return Box(x);
    case kFilterTriangle: return Triangle(t);
    case kFilterBell: return Bell(t);
    case kFilterBSpline: return BSpline(t);
    case kFilterLanczos3: return Lanczos3(x, t);
    case kFilterMitchell: return Mitchell(t);
    case kFilterHamming: return Hamming(x, t);
    case kFilterBlackman: return Blackman(x, t);
    default: return Hermite(t);
  }
}

// Must match the cut-offs in the kernels: a smaller value would make BuildContributions drop
// samples that still carry weight.
float FilterSupport(int filterId) {
  switch (filterId) {
    case kFilterBox: return 0.5f;
    case kFilterTriangle: return 1.0f;
    case kFilterBell: return 1.5f;
    case kFilterBSpline: return 2.0f;
    case kFilterLanczos3: return 3.0f;
    case kFilterMitchell: return 2.0f;
    case kFilterHamming: return 3.0f;
    case kFilterBlackman: return 3.0f;
    default: return 1.0f;
  }
}

std::vector<ContributionList> BuildContributions(int sourceSize, int targetSize, int filterId) {
  std::vector<ContributionList> lists(std::max(targetSize, 0));
  if (sourceSize <= 0 || targetSize <= 0) return lists;
  const float scale = static_cast<float>(targetSize) / static_cast<float>(sourceSize);
  const float support = FilterSupport(filterId);
  // Minifying stretches the kernel over 1/scale source samples and scales its weights down.
  const bool minify = scale < 1.0f;
  // Halving 4 samples with the box filter gives 0.5 / 0.5 = 1, so target 1, centred on source 2,
  // visits sources 1 to 3.
  const float width = minify ? support / scale : support;
  const float step = 1.0f / scale;
  for (int i = 0; i < targetSize; ++i) {
    const float centre = static_cast<float>(i) * step;
    const int left = static_cast<int>(std::ceil(centre - width));
    const int right = static_cast<int>(std::floor(centre + width));
    ContributionList& list = lists[i];
    list.reserve(static_cast<size_t>(2.0f * width + 1.0f));
    for (int j = left; j <= right; ++j) {
      const float d = centre - static_cast<float>(j);
      // Distances shrink by scale to fit the kernel's own units; in that example sources 1, 2 and
      // 3 weigh 0.5, 0.5 and 0.
      const float weight = minify ? scale * FilterKernel(filterId, d * scale) : FilterKernel(filterId, d);
      list.push_back({MirrorIndex(j, sourceSize), weight});
    }
  }
  return lists;
}

}  // namespace Codecs
