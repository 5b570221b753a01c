#pragma once
// Decoded Vorbis samples to 16-bit PCM.
#include <cstdint>

namespace Codecs {

// trunc(f x 32767), clamped to the 16-bit range (1.0 -> 32767, -1.0 -> -32767); NaN gives 0.
inline int16_t FloatToPcm16(float f) {
  const float v = f * 32767.0f;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  if (!(v == v)) return 0;
  return static_cast<int16_t>(v);
}

}  // namespace Codecs
