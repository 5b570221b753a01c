#pragma once
// The client's local media ports: where it receives pictures and sound, and what it announces to
// peers in the ports word of its media messages (video in the low 16 bits, sound in the high 16
// bits). Peers send to the ports each side announces, so the wire is the same whatever the
// numbers; settings of their own let two clients run on one machine.
#include <cstdint>

namespace PocketLite {

inline constexpr uint16_t kDefaultVideoPort = 1976;
inline constexpr uint16_t kDefaultSoundPort = 1977;
// DWORD values of the client's "Settings" section.
inline constexpr const char* kVideoPortSetting = "VideoPort";
inline constexpr const char* kSoundPortSetting = "SoundPort";

struct MediaPorts {
  uint16_t video = kDefaultVideoPort;
  uint16_t sound = kDefaultSoundPort;

  uint32_t Word() const { return uint32_t{video} | uint32_t{sound} << 16; }
};

// The ports of the current device root. Both settings must name distinct ports from 1 to
// 65535; otherwise both defaults apply, so the two streams never share a port.
MediaPorts ReadMediaPorts();

}  // namespace PocketLite
