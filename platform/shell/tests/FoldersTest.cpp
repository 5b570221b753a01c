// Special folders follow the XDG rules of the environment at the time of the call, so an
// installer that puts its shortcuts in the start menu's programs folder writes .desktop files
// where the desktop's menu finds them, and tests can point every folder into a temporary tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/core/Paths.h"
#include "platform/shell/Folders.h"

using namespace platform;

namespace {

class Folders : public testing::Test {
 protected:
  void SetUp() override {
    base_ = std::string(testing::TempDir()) + "shell_folders_" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    home_ = base_ + "/home";
    root_ = base_ + "/root";
    ASSERT_TRUE(MakeDirs(home_ + "/.config"));
    setenv("HOME", home_.c_str(), 1);
    setenv(kUserRootVariable, root_.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_DIRS");
  }
  std::string base_, home_, root_;
};

TEST_F(Folders, EverySpecialFolderKindHasItsXdgPlace) {
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "# written by the user-dirs tool\n"
                                                   << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                   << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
                                                   << "XDG_TEMPLATES_DIR=\"relative/ignored\"\n";
  setenv("XDG_DATA_DIRS", "relative:/opt/share:/usr/share", 1);

  const struct {
    int csidl;
    std::string path;
  } cases[] = {
      {CSIDL_DESKTOP, home_ + "/Schreibtisch"},
      {CSIDL_DESKTOPDIRECTORY, home_ + "/Schreibtisch"},
      {CSIDL_PROGRAMS, home_ + "/.local/share/applications"},
      {CSIDL_STARTMENU, home_ + "/.local/share/applications"},
      {CSIDL_STARTUP, home_ + "/.config/autostart"},
      {CSIDL_PERSONAL, "/srv/docs"},
      {CSIDL_TEMPLATES, home_ + "/Templates"},
      {CSIDL_FONTS, home_ + "/.local/share/fonts"},
      {CSIDL_APPDATA, home_ + "/.local/share"},
      {CSIDL_LOCAL_APPDATA, home_ + "/.local/share"},
      {CSIDL_FAVORITES, root_ + "/Favorites"},
      {CSIDL_RECENT, root_ + "/Recent"},
      {CSIDL_SENDTO, root_ + "/SendTo"},
      {CSIDL_COMMON_PROGRAMS, "/opt/share/applications"},
      {CSIDL_COMMON_STARTMENU, "/opt/share/applications"},
      {CSIDL_COMMON_STARTUP, "/etc/xdg/autostart"},
      {CSIDL_WINDOWS, root_ + "/windows"},
      {CSIDL_SYSTEM, root_ + "/windows/system32"},
      {CSIDL_NETHOOD, ""},
      {CSIDL_PRINTHOOD, ""},
      {CSIDL_COMMON_DESKTOPDIRECTORY, ""},
      {0x7777, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetSpecialFolderPath(c.csidl), c.path) << c.csidl;
}

TEST_F(Folders, XdgVariablesMustBeAbsolute) {
  setenv("XDG_DATA_HOME", "/data/home", 1);
  setenv("XDG_CONFIG_HOME", "not/absolute", 1);
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_PROGRAMS), "/data/home/applications");
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_STARTUP), home_ + "/.config/autostart");
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOP), home_ + "/Desktop");
  // A user folder set to the home folder itself, as the user-dirs tool writes a disabled one.
  unsetenv("XDG_CONFIG_HOME");
  std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_TEMPLATES_DIR=\"$HOME/\"\n";
  EXPECT_EQ(GetSpecialFolderPath(CSIDL_TEMPLATES), home_);
}

TEST_F(Folders, TempPathEndsWithSlash) {
  const struct {
    const char* tmpdir;
    const char* path;
  } cases[] = {{"/var/tmp", "/var/tmp/"}, {"/scratch/", "/scratch/"}, {"rel", "/tmp/"}, {"", "/tmp/"}};
  for (const auto& c : cases) {
    setenv("TMPDIR", c.tmpdir, 1);
    EXPECT_EQ(GetTempPath(), c.path) << c.tmpdir;
  }
  unsetenv("TMPDIR");
}

TEST_F(Folders, DriveLetterPathsStayInsideTheRoot) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"c:\\temp\\tuning.ini", root_ + "/drive_c/temp/tuning.ini"},
      {"D:/x", root_ + "/drive_d/x"},
      {"C:", root_ + "/drive_c"},
      {"/usr/share/x", "/usr/share/x"},
      {"Skins\\Default\\Logo.jpg", "Skins/Default/Logo.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalPath(c.in), c.out) << c.in;
}

// A handheld's folders hang below the device's own root, so two clients on one machine, each
// with its own root, never share a contact file.
TEST_F(Folders, HandheldPathsStartAtTheDeviceRoot) {
  EXPECT_EQ(DevicePath("\\My Documents\\TarvoCamContacts"), root_ + "/My Documents/TarvoCamContacts");
  EXPECT_EQ(DevicePath("/Windows/x.dat"), root_ + "/Windows/x.dat");
  EXPECT_EQ(DevicePath("\\"), root_);
  const std::string other = base_ + "/other";
  setenv(kUserRootVariable, other.c_str(), 1);
  EXPECT_EQ(DevicePath("\\My Documents"), other + "/My Documents");
}

TEST_F(Folders, UserNameIsKnown) { EXPECT_FALSE(GetUserName().empty()); }

}  // namespace
