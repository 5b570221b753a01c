// The capture window's win.ini section: defaults when nothing is stored, the clip path kept in
// the per-user folder, and the values written at the window's end under their names.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Capture/Options/CaptureProfile.h"
#include "platform/registry/Profile.h"
#include "platform/registry/tests/TempRoot.h"
#include "platform/shell/Folders.h"

using namespace platform::Testing;

using namespace Capture;

namespace {

using CaptureProfile = TempRootTest;

// The fixture's root_ is the per-user folder here, so the stored settings of whoever runs the test
// play no part.
TEST_F(CaptureProfile, DefaultsWhenNothingIsStored) {
  const CaptureWindowSettings settings = ReadCaptureWindowSettings();
  EXPECT_EQ(settings.VideoDevice, 0);
  EXPECT_EQ(settings.AudioDevice, 0);
  EXPECT_FALSE(settings.UseMulti);
  EXPECT_TRUE(settings.Loop);
  EXPECT_EQ(settings.ClipPath, root_ + "/capture.avi");
  // The expected user depends on the machine: the login name, or "anonymous" when there is none.
  const std::string login = platform::GetUserName();
  EXPECT_EQ(settings.User, login.empty() ? "anonymous" : login);
  EXPECT_EQ(settings.Password, "");  // no built-in password
  EXPECT_EQ(ReadProfileInt(kProfileVideoInput), -1);
  EXPECT_EQ(ReadProfileInt(kProfileAutoOnline), 0);
}

// A relative path is put below root_ with its backslashes turned, a drive letter becomes a drive_c
// folder there, and a path that starts with a slash is used unchanged.
TEST_F(CaptureProfile, ClipPathsStayInThePerUserFolder) {
  const struct {
    const char* stored;
    std::string path;
  } cases[] = {
      {"capture.avi", root_ + "/capture.avi"},
      {"clips\\day1.avi", root_ + "/clips/day1.avi"},
      {"c:\\video\\in.avi", root_ + "/drive_c/video/in.avi"},
      {"/srv/clips/in.avi", "/srv/clips/in.avi"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteProfileText(kProfileAviFile, c.stored));
    EXPECT_EQ(ReadClipPath(), c.path) << c.stored;
  }
  // A stored path longer than the limit is cut to kClipPathBytes - 1 characters, not refused.
  ASSERT_TRUE(WriteProfileText(kProfileAviFile, std::string(600, 'a')));
  EXPECT_EQ(ReadClipPath(), root_ + "/" + std::string(kClipPathBytes - 1, 'a'));
}

TEST_F(CaptureProfile, WindowEndWritesItsValuesInOrder) {
  // Stored beforehand because the window's end does not write a password: the entry must survive
  // the write and be read back below.
  ASSERT_TRUE(platform::WriteProfileString(kCaptureProfileSection, "Password", "operator secret"));
  CaptureWindowState state;
  state.User = "owner";
  state.Preview = false;
  // Left, top, right, bottom; the file lists them as L, R, T, B, so 324 comes before 8 there.
  state.VideoArea = {4, 8, 324, 248};
  state.VideoDevice = 2;
  state.AudioDevice = 1;
  state.UseMulti = true;
  state.Loop = false;
  state.ClipPath = root_ + "/clip.avi";
  ASSERT_TRUE(WriteCaptureWindowSettings(state));

  // The raw file is compared, which fixes the section name, the entry names, their order and the 0
  // or 1 form of the flags. Reading back through the same module would not show a change in these.
  std::ifstream file(platform::WinIniPath());
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(),
            "[PgCaptureCtrl]\nPassword=operator secret\nUser=owner\nPreview=0\nL=4\nR=324\nT=8\nB=248\n"
            "VideoDevice=2\nAudioDevice=1\nUseMulti=1\nLoop=0\nAVIFile=" +
                root_ + "/clip.avi\n");

  const CaptureWindowSettings settings = ReadCaptureWindowSettings();
  EXPECT_EQ(settings.VideoDevice, 2);
  EXPECT_EQ(settings.AudioDevice, 1);
  EXPECT_TRUE(settings.UseMulti);
  EXPECT_FALSE(settings.Loop);
  EXPECT_EQ(settings.ClipPath, state.ClipPath);
  EXPECT_EQ(settings.User, "owner");
  EXPECT_EQ(settings.Password, "operator secret");
}

}  // namespace
