/*
 * Decides whether a picture still belongs to the current scene by turning it into luma and
 * comparing its mean and rms differences from the previous luma with thresholds.
 */
#include "codecs/Video/DiffCore/SceneChange.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "codecs/Video/DiffCore/ColourConversion.h"

namespace Codecs {

LumaDifference MeasureDifference(const uint8_t* a, const uint8_t* b, uint32_t n) {
  const DifferenceFigures f = MeasureDifferenceFigures(a, b, n);
  return LumaDifference{static_cast<uint32_t>(f.mean), static_cast<uint32_t>(f.rms)};
}

bool IsSameScene(const uint8_t* picture, uint32_t pixelCount, bool offsetColour,
                 const SceneThresholds& thresholds, std::vector<uint8_t>& lumaA,
                 std::vector<uint8_t>& lumaB) {
  if (lumaA.size() < pixelCount || lumaB.size() < pixelCount) return false;
  if (offsetColour) {
    RgbToLumaOffset(picture, lumaB.data(), pixelCount);
  } else {
    RgbToLuma(picture, lumaB.data(), pixelCount);
  }
  const LumaDifference d = MeasureDifference(lumaB.data(), lumaA.data(), pixelCount);
  // The unsigned figures are widened before the subtraction, so it cannot wrap.
  const int64_t spread = std::llabs(static_cast<int64_t>(d.rms) - static_cast<int64_t>(d.mean));
  const bool changed =
      (d.mean >= thresholds.sad && spread >= thresholds.fluctuation) || d.rms >= thresholds.rms;
  if (changed) return false;
  // After a measured change there is no swap: lumaA keeps the older luma and lumaB holds the new
  // one.
  std::swap(lumaA, lumaB);
  return true;
}

}  // namespace Codecs
