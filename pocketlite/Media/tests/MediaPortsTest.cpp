// The local media ports come from the client's settings, so two clients with their own device
// roots can run on one machine; a setting that would make the streams unusable is ignored.
#include <gtest/gtest.h>

#include "pocketlite/Link/ClientProfile.h"
#include "pocketlite/Media/MediaPorts.h"

namespace PocketLite {
namespace {

TEST(MediaPorts, SettingsOrDefaults) {
  const platform::AppProfile profile = ClientProfile();
  struct Case {
    int video, sound;  // -1: the setting is absent
    uint16_t expectVideo, expectSound;
  } cases[] = {
      {-1, -1, 1976, 1977},  {2976, 2977, 2976, 2977},  {2976, -1, 2976, 1977},
      {0, 2977, 1976, 1977}, {70000, 2977, 1976, 1977}, {3000, 3000, 1976, 1977},
  };
  for (const Case& c : cases) {
    profile.DeleteEntry(kSettingsSection, kVideoPortSetting);
    profile.DeleteEntry(kSettingsSection, kSoundPortSetting);
    if (c.video >= 0) {
      ASSERT_TRUE(profile.WriteInt(kSettingsSection, kVideoPortSetting, c.video));
    }
    if (c.sound >= 0) {
      ASSERT_TRUE(profile.WriteInt(kSettingsSection, kSoundPortSetting, c.sound));
    }
    const MediaPorts ports = ReadMediaPorts();
    EXPECT_EQ(ports.video, c.expectVideo) << c.video << " " << c.sound;
    EXPECT_EQ(ports.sound, c.expectSound) << c.video << " " << c.sound;
    EXPECT_EQ(ports.Word(), uint32_t{c.expectVideo} | uint32_t{c.expectSound} << 16);
  }
}

}  // namespace
}  // namespace PocketLite
