// Paths beside the program or library, path joining, and every special folder kind on Linux.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Folders.h"
#include "relay/Utils/PathUtils.h"

using namespace ZPRRelay;

namespace {

// Checks both sides of the limit: module path length plus name length plus 2 may reach 2600 but
// not pass it.
TEST(BuildSiblingPath, CapacityAndLengthLimits) {
  const std::string folder = "/opt/tarvo/";
  const std::string module = folder + std::string(1000, 'm');  // 1011 characters
  // 2598 - 1011 leaves 1587 characters for the name. The joined path is only 11 + 1587 = 1598
  // long, because the limit counts the module's own file name although the result drops it.
  const std::string fits(2598 - module.size(), 'n');           // lengths add up to 2598
  const std::string tooLong = fits + "n";                      // 2599
  // Larger than the capacity, so the size passed in each case, not the real buffer, decides the
  // outcome.
  std::vector<char> buffer(4000);
  // The expected contents tell where a call gave up: a size of 2599 fails before the path is read
  // and leaves the buffer empty, while the later failures leave the module path in it. A null name
  // is one of those later failures.
  const struct {
    std::string modulePath;
    size_t size;
    const char* name;
    int result;
    std::string contents;
  } cases[] = {
      {module, 2600, fits.c_str(), 1, folder + fits},
      {module, 2599, "x", 0, ""},
      {module, 2600, tooLong.c_str(), 0, module},
      {"program", 2600, "x", 0, "program"},  // no folder separator
      {module, 2600, nullptr, 0, module},
      {"/opt/tarvo/zprlite", 2600, "Skins\\Default\\Logo.jpg", 1, "/opt/tarvo/Skins/Default/Logo.jpg"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's text, so an untouched buffer reads as "".
    buffer[0] = '\0';
    EXPECT_EQ(BuildSiblingPathFrom(c.modulePath, buffer.data(), c.size, c.name), c.result)
        << c.modulePath.size() << " " << c.size;
    EXPECT_EQ(std::string(buffer.data()), c.contents);
  }
}

TEST(BuildSiblingPath, ProgramAndLibraryModules) {
  std::vector<char> buffer(kSiblingPathCapacity);
  // A null module names the program, so the result is compared with the executable's folder.
  ASSERT_EQ(BuildSiblingPath(nullptr, buffer.data(), buffer.size(), "btnclick.wav"), 1);
  EXPECT_EQ(std::string(buffer.data()), platform::ExecutableDir() + "/btnclick.wav");
  // A library is named by an address inside it.
  const void* inLibrary = reinterpret_cast<const void*>(&platform::GetTempPath);
  ASSERT_EQ(BuildSiblingPath(inLibrary, buffer.data(), buffer.size(), "rvwzres.dll"), 1);
  // The expectation asks for the folder of whichever module holds that address, so it does not
  // depend on where the library is installed.
  EXPECT_EQ(std::string(buffer.data()), platform::ModuleDirOf(inLibrary) + "/rvwzres.dll");
  EXPECT_EQ(GetSiblingPath("Skins\\Default\\Logo.jpg"),
            platform::ExecutableDir() + "/Skins/Default/Logo.jpg");
  // The folder form keeps its final '/', which ExecutableDir() leaves out.
  EXPECT_EQ(GetModuleFolder(nullptr), platform::ExecutableDir() + "/");
  EXPECT_EQ(GetModulePath(nullptr), platform::ExecutablePath());
}

TEST(AppendPathPart, SeparatorOnlyWhereNeeded) {
  // An empty path gets no separator, so "x" stays relative. A backslash already ending the path
  // counts as a separator and is kept, while backslashes inside the part turn into '/'. A null
  // part still leaves "a" with its separator, as "a/".
  const struct {
    const char* path;
    const char* part;
    const char* joined;
  } cases[] = {
      {"", "x", "x"},         {"a", "x", "a/x"},    {"a/", "x", "a/x"}, {"a\\", "x", "a\\x"},
      {"a", "b\\c", "a/b/c"}, {"a", nullptr, "a/"}, {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    AppendPathPart(&path, c.part);
    EXPECT_EQ(path, c.joined) << c.path;
    // The returning form must agree with the one that changes its argument.
    EXPECT_EQ(AppendPathPart(std::string_view(c.path), c.part), c.joined) << c.path;
  }
}

TEST(GetSpecialFolder, EveryKind) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const std::string base = std::string(testing::TempDir()) + "special_folders_" + std::to_string(getpid());
  const std::string home = base + "/home", root = base + "/root";
  setenv("HOME", home.c_str(), 1);
  setenv(platform::kUserRootVariable, root.c_str(), 1);
  // Set without a final '/', so kind 15 shows that one is added.
  setenv("TMPDIR", "/scratch", 1);
  // With these unset the standard defaults apply, and the table can name them: .local/share and
  // .config below the home folder, /usr/local/share and /etc/xdg for all users.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
    unsetenv(name);

  using namespace platform;
  ScopedKey machine, user;
  const char* kKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kKey, KEY_ALL_ACCESS, machine.Out()), 0);
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, user.Out()), 0);
  // Machine and user values differ in their prefix, so a result shows which root it was read from.
  // Only the user values end in '/', yet each expected folder ends in exactly one: the separator
  // is added when absent and not doubled.
  for (const char* name : {"ProgramFilesDir", "Cache", "Cookies", "History", "MediaPath"}) {
    ASSERT_EQ(RegSetString(machine.Get(), name, std::string("/machine/") + name), 0);
    ASSERT_EQ(RegSetString(user.Get(), name, std::string("/user/") + name + "/"), 0);
  }

  const std::string win = root + "/windows/", data = home + "/.local/share/";
  const std::string user_name = GetUserName();
  // Kinds 18 to 20 switch from the user to the machine value with allUsers, while kind 11 reads
  // the machine value either way. Kinds 0 and 30 lie just outside the known range and give "".
  const struct {
    int kind;
    bool allUsers;
    std::string folder;
  } cases[] = {
      {1, false, win},
      {2, false, win + "system32/"},
      {3, false, win + "System/"},
      {4, false, ""},
      {5, false, home + "/Desktop/"},
      {5, true, ""},
      {6, false, data + "applications/"},
      {6, true, "/usr/local/share/applications/"},
      {7, false, data + "applications/"},
      {7, true, "/usr/local/share/applications/"},
      {8, false, home + "/.config/autostart/"},
      {8, true, "/etc/xdg/autostart/"},
      {9, false, data + "fonts/"},
      {10, false, home + "/Documents/"},
      {11, false, "/machine/ProgramFilesDir/"},
      {11, true, "/machine/ProgramFilesDir/"},
      {12, false, root + "/SendTo/"},
      {13, false, home + "/Templates/"},
      {14, false, root + "/Recent/"},
      {15, false, "/scratch/"},
      {16, false, root + "/Favorites/"},
      {17, false, data},
      {18, false, "/user/Cache/"},
      {18, true, "/machine/Cache/"},
      {19, false, "/user/Cookies/"},
      {19, true, "/machine/Cookies/"},
      {20, false, "/user/History/"},
      {20, true, "/machine/History/"},
      {21, false, ""},
      {22, false, ""},
      {23, false, win + "Cursors/"},
      {24, false, win + "Help/"},
      {25, false, win + "Inf/"},
      {26, true, "/machine/MediaPath/"},
      {27, false, win + "Profiles/"},
      {28, false, win + "ShellNew/"},
      {29, false, win + "Profiles/" + user_name + "/"},
      {0, false, ""},
      {30, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetSpecialFolder(c.kind, c.allUsers), c.folder) << c.kind << " " << c.allUsers;

  // With the value gone, kind 26 must give "" and not a lone '/'.
  ASSERT_EQ(RegDeleteValue(machine.Get(), "MediaPath"), 0);
  EXPECT_EQ(GetSpecialFolder(26, false), "");
  EXPECT_EQ(GetCurrentVersionValue("Cache", false), "/user/Cache/");
  // Unlike the folders by kind, these two functions add no '/' at the end.
  EXPECT_EQ(GetWindowsFolder("Fonts\\Extra"), root + "/windows/Fonts/Extra");
  EXPECT_EQ(GetSystemFolder(), root + "/windows/system32");
  // Later tests in the same process would otherwise still see /scratch as the temporary folder.
  unsetenv("TMPDIR");
}

}  // namespace
