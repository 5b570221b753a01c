// The program's settings on a fresh machine, after the user changed them, and under an
// administrator's defaults, which are read anew on every call.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "platform/core/Paths.h"
#include "platform/registry/AppProfile.h"
#include "platform/registry/tests/TempRoot.h"
#include "zprlite/Settings/Settings.h"

using namespace platform::Testing;

using namespace ZPRLite;

namespace {

// Installs profile_ as the application profile, so the settings under test and the direct profile_
// calls in the tests work on the same stored values. The base SetUp runs first, before the profile
// is installed.
class CSettingsTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    platform::SetAppProfile(profile_);
  }
  // Where the program keeps its profile: the registry key set at start and the program's name.
  const platform::AppProfile profile_{"TARVO Sight Lite 1.0", "Tarvo Sight Lite"};
};

// Nothing is written before Load, so each value must come from the fallback passed to the read.
// Numbers are spelled out instead of using the constants, so a changed default makes this test
// fail.
TEST_F(CSettingsTest, FreshMachineDefaults) {
  CSettings settings;
  settings.Load();
  EXPECT_EQ(settings.GetRegisterURL(), std::string("http://") + kMakerWebHost + "/register.aspx");
  EXPECT_EQ(settings.GetLocalServerPort(), 80);
  EXPECT_EQ(settings.GetPublicServerPort(), 8080);
  EXPECT_EQ(settings.GetPublicServerHost(), kMakerConnectionHost);
  EXPECT_EQ(settings.GetIsPublic(), 0);
  EXPECT_EQ(settings.GetViewerPassword(), "");
  EXPECT_EQ(settings.GetAdminPassword(), "");
  EXPECT_EQ(settings.GetUseViewerPassword(), 0);
  EXPECT_EQ(settings.GetUseColor(), 1);
  EXPECT_EQ(settings.GetUseAudio(), 0);
  EXPECT_EQ(settings.GetBandwidth(), 9600);
  EXPECT_EQ(settings.GetFPS(), "3.0");
  EXPECT_EQ(settings.GetLoginServerHostDefault(), kMakerConnectionHost);
  EXPECT_EQ(settings.GetLoginServerPortDefault(), 8000);
  EXPECT_EQ(settings.GetPublicServerHostDefault(), kMakerConnectionHost);
  EXPECT_EQ(settings.GetPublicServerPortDefault(), 8080);
}

// A second CSettings object plays the restarted program: it shares no fields with the first, so
// what it returns after Load must have gone through the profile. The numbers and passwords set
// here all differ from their defaults, so a lost write cannot pass unnoticed.
TEST_F(CSettingsTest, SettersWriteThroughAndSurviveARestart) {
  CSettings settings;
  settings.Load();
  settings.SetLocalServerPort(8554);
  settings.SetPublicServerPort(9000);
  settings.SetPublicServerHost("relay.example");
  settings.SetIsPublic(1);
  settings.SetViewerPassword("view");
  settings.SetAdminPassword("admin");
  settings.SetUseViewerPassword(1);
  settings.SetUseColor(0);
  settings.SetUseAudio(1);
  settings.SetBandwidth(28800);
  settings.SetFPS("2.75");  // fractions stay as written
  // Reads past the cache to show that the setter has already written. The fallback 0 differs from
  // 28800, so a missing value fails.
  EXPECT_EQ(profile_.GetInt(kSettingsSection, "Bandwidth", 0), 28800);

  CSettings restarted;
  restarted.Load();
  EXPECT_EQ(restarted.GetLocalServerPort(), 8554);
  EXPECT_EQ(restarted.GetPublicServerPort(), 9000);
  EXPECT_EQ(restarted.GetPublicServerHost(), "relay.example");
  EXPECT_EQ(restarted.GetIsPublic(), 1);
  EXPECT_EQ(restarted.GetViewerPassword(), "view");
  EXPECT_EQ(restarted.GetAdminPassword(), "admin");
  EXPECT_EQ(restarted.GetUseViewerPassword(), 1);
  EXPECT_EQ(restarted.GetUseColor(), 0);
  EXPECT_EQ(restarted.GetUseAudio(), 1);
  EXPECT_EQ(restarted.GetBandwidth(), 28800);
  EXPECT_EQ(restarted.GetFPS(), "2.75");
}

// Walks through the order of precedence: built-in default, then administrator's default, then the
// user's own choice.
TEST_F(CSettingsTest, AdministratorDefaultsMoveUsersWhoNeverChose) {
  CSettings settings;
  settings.Load();
  // The defaults have no setter in CSettings, so they are written straight to the profile. ASSERT
  // ends the test if a write fails, since the later expectations depend on it.
  ASSERT_TRUE(profile_.WriteInt(kSettingsSection, "PublicServerPortDefault", 7070));
  ASSERT_TRUE(profile_.WriteString(kSettingsSection, "PublicServerHostDefault", "public.example"));
  ASSERT_TRUE(profile_.WriteString(kSettingsSection, "LoginServerHostDefault", "login.example"));
  ASSERT_TRUE(profile_.WriteInt(kSettingsSection, "LoginServerPortDefault", 9100));
  // Read anew on every call, without Load.
  EXPECT_EQ(settings.GetPublicServerPortDefault(), 7070);
  EXPECT_EQ(settings.GetLoginServerHostDefault(), "login.example");
  EXPECT_EQ(settings.GetLoginServerPortDefault(), 9100);
  EXPECT_EQ(settings.GetPublicServerPort(), 8080);  // cached until the next Load

  // No PublicServerPort has been stored yet, so this Load falls back to the administrator's 7070
  // where the first one fell back to 8080.
  settings.Load();
  EXPECT_EQ(settings.GetPublicServerPort(), 7070);
  EXPECT_EQ(settings.GetPublicServerHost(), "public.example");

  // Once the user chose a public server, the choice holds whatever the defaults say.
  settings.SetPublicServerPort(6000);
  settings.SetPublicServerHost("mine.example");
  // Moves the default after the user's choice. Load now passes 7171 as the fallback, but finds the
  // stored 6000 and never uses it.
  ASSERT_TRUE(profile_.WriteInt(kSettingsSection, "PublicServerPortDefault", 7171));
  settings.Load();
  EXPECT_EQ(settings.GetPublicServerPort(), 6000);
  EXPECT_EQ(settings.GetPublicServerHost(), "mine.example");
}

TEST_F(CSettingsTest, ThreadsReadWhileTheUserWrites) {
  CSettings settings;
  settings.Load();
  // The writer steps through "0.5" to "49.5" while the main thread reads. Load has already put
  // "3.0" in the field, so an empty result could not be a legitimate value at any moment.
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) settings.SetFPS(std::to_string(i) + ".5");
  });
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(settings.GetFPS().empty());
  // Joining first guarantees that the last write is done; the checks below could otherwise see an
  // earlier value.
  writer.join();
  EXPECT_EQ(settings.GetFPS(), "49.5");
  // The field and the profile must agree on the last value, because Store changes both under one
  // lock.
  EXPECT_EQ(profile_.GetString(kSettingsSection, "FPS", ""), "49.5");
}

}  // namespace
