/*
 * Reads the local media port pair from the client's profile and checks it as a pair before
 * narrowing it to 16 bits.
 */
#include "pocketlite/Media/MediaPorts.h"

#include "pocketlite/Link/ClientProfile.h"

namespace PocketLite {

MediaPorts ReadMediaPorts() {
  const platform::AppProfile profile = ClientProfile();
  const int video = profile.GetInt(kSettingsSection, kVideoPortSetting, kDefaultVideoPort);
  const int sound = profile.GetInt(kSettingsSection, kSoundPortSetting, kDefaultSoundPort);
  const auto usable = [](int port) { return port >= 1 && port <= 65535; };
  // Checked while still int: 70000 would narrow to 4464.
  if (!usable(video) || !usable(sound) || video == sound) return MediaPorts{};
  return MediaPorts{static_cast<uint16_t>(video), static_cast<uint16_t>(sound)};
}

}  // namespace PocketLite
