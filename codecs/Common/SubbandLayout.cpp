/*
 * Halves a plane repeatedly, collecting levels finest first, then stores them reversed.
 */
#include "codecs/Common/SubbandLayout.h"

#include <algorithm>

namespace Codecs {

SubbandLayout::SubbandLayout(uint32_t width, uint32_t height) {
  uint32_t w = std::min<uint32_t>(width, 0xFFFF);
  uint32_t h = std::min<uint32_t>(height, 0xFFFF);
  std::vector<SubbandLevel> finestFirst;
  // For 160 x 120 the low halves are 80x60, 40x30, 20x15, 10x8, 5x4 and 3x2: six levels.
  while (w > 3 && h > 3) {
    finestFirst.push_back(SubbandLevel{static_cast<uint16_t>((w + 1) >> 1), static_cast<uint16_t>(w >> 1),
                                       static_cast<uint16_t>((h + 1) >> 1), static_cast<uint16_t>(h >> 1)});
    w = (w + 1) >> 1;
    h = (h + 1) >> 1;
  }
  levels_.assign(finestFirst.rbegin(), finestFirst.rend());
}

}  // namespace Codecs
