#include "codecs/Video/Diff/FrameRateSetting.h"

#include <cstdio>

namespace Codecs {

std::string ReadFrameRateText() { return std::string(kFrameRateDefault).substr(0, kFrameRateMaxChars); }

float ReadFrameRate() {
  float rate = 0.0f;
  if (std::sscanf(ReadFrameRateText().c_str(), "%f", &rate) != 1) return 0.0f;
  return rate;
}

}  // namespace Codecs
