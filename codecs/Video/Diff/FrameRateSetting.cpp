#include "codecs/Video/Diff/FrameRateSetting.h"

#include <cstdio>

#include "platform/registry/Profile.h"

namespace Codecs {

std::string ReadFrameRateText() {
  // The buffer holds the characters and their terminator.
  return platform::GetProfileString(kFrameRateSection, kFrameRateKey, kFrameRateDefault,
                                    kFrameRateMaxChars + 1);
}

float ReadFrameRate() {
  float rate = 0.0f;
  if (std::sscanf(ReadFrameRateText().c_str(), "%f", &rate) != 1) return 0.0f;
  return rate;
}

}  // namespace Codecs
