#pragma once
// The frame bodies a channel carries: the 4-byte time stamp and the payload. Viewer sessions
// end on a longer body, so every way into a channel refuses one; a shorter one holds no time.
#include <cstdint>

namespace ZPRRelay {

inline constexpr uint32_t kMaxFrameBytes = 64000;
inline constexpr uint32_t kMinFrameBytes = 4;

}  // namespace ZPRRelay
