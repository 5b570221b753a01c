#pragma once
// The encoder's scene-change check (its scene test): compares the luma of the current picture
// with the previous one.
#include <cstdint>
#include <vector>

#include "codecs/Common/PictureDifference.h"

namespace Codecs {

struct LumaDifference {
  uint32_t mean = 0;  // mean absolute difference, integer division
  uint32_t rms = 0;   // floor of the root-mean-square difference
};

// Sums are kept in 64 bits, so any plane size is safe; n = 0 gives zeros.
LumaDifference MeasureDifference(const uint8_t* a, const uint8_t* b, uint32_t n);

struct SceneThresholds {
  uint32_t sad = 0;          // mean absolute difference
  uint32_t fluctuation = 0;  // distance between rms and mean
  uint32_t rms = 23;         // root-mean-square difference
};

// Computes the luma of `picture` (pixelCount 3-byte pixels; offset form when offsetColour) into
// lumaB and measures it against lumaA, the previous luma. A scene change is reported (false)
// when (mean >= sad and |rms - mean| >= fluctuation) or rms >= the rms threshold. For similar
// pictures (true) the buffers are swapped, so lumaA then holds the current luma.
// Both buffers must hold at least pixelCount bytes; otherwise false is returned, nothing touched.
bool IsSameScene(const uint8_t* picture, uint32_t pixelCount, bool offsetColour,
                 const SceneThresholds& thresholds, std::vector<uint8_t>& lumaA, std::vector<uint8_t>& lumaB);

}  // namespace Codecs
