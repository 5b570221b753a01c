// Shortcuts as desktop-entry files: "<name>.lnk" names "<name>.desktop", and the Exec line runs
// exactly the program and arguments given, whatever characters a path holds, because each
// argument is quoted and escaped by the desktop-entry rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/shell/Shortcut.h"

using namespace platform;

namespace {

// The ending is matched without regard to case and only at the very end of the name: "Tarvo
// Sight.LNK" loses its ending, while "notes.lnk.txt" keeps its whole name and gains ".desktop".
TEST(Shortcut, LinkNamesMapToDesktopEntryFiles) {
  const struct {
    const char* link;
    const char* file;
  } cases[] = {
      {"/apps/Tarvo Sight Lite/Uninstall.lnk", "/apps/Tarvo Sight Lite/Uninstall.desktop"},
      {"/desk/Tarvo Sight.LNK", "/desk/Tarvo Sight.desktop"},
      {"/desk/notes.lnk.txt", "/desk/notes.lnk.txt.desktop"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortcutFilePath(c.link), c.file) << c.link;
}

// Inside quotes two escapings stack: the quoting rule puts a backslash before a quote, dollar,
// backtick or backslash, then the string rule doubles each backslash. So one backslash in a path
// becomes four in the file, and a dollar gets two before it. A newline takes only the string rule,
// a percent sign doubles without needing quotes, and an empty argument must show as a quoted
// nothing or it would vanish.
TEST(Shortcut, ExecQuotesOnlyWhatNeedsQuotingAndEscapesInsideQuotes) {
  const struct {
    std::vector<std::string> command;
    const char* exec;
  } cases[] = {
      {{"/opt/tarvo/bin/zprlite", "/uninstall"}, "/opt/tarvo/bin/zprlite /uninstall"},
      {{"/home/ann/my apps/zprlite", "/uninstall"}, "\"/home/ann/my apps/zprlite\" /uninstall"},
      {{"/x/say \"hi\"", ""}, "\"/x/say \\\\\"hi\\\\\"\" \"\""},
      {{"/x/$HOME`id`"}, "\"/x/\\\\$HOME\\\\`id\\\\`\""},
      {{"/x/back\\slash"}, "\"/x/back\\\\\\\\slash\""},
      {{"/x/100%", "%f"}, "/x/100%% %%f"},
      {{"/x/line\nbreak"}, "\"/x/line\\nbreak\""},
      {{"/x/a;b&c|d"}, "\"/x/a;b&c|d\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecValue(c.command), c.exec) << c.command[0];
}

TEST(Shortcut, CreateWritesAnApplicationEntryAndDeleteRemovesIt) {
  const std::string link = std::string(testing::TempDir()) + "Uninstall.lnk";
  ASSERT_TRUE(CreateShortcut(link, "/opt/my tarvo/zprlite", {"/uninstall"}, "Uninstall"));
  const std::string file = ShortcutFilePath(link);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // Comparing the whole text also pins the key order and the final newline.
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nName=Uninstall\nComment=Uninstall\n"
            "Exec=\"/opt/my tarvo/zprlite\" /uninstall\nTerminal=false\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask keeps the set-ID and sticky bits in the comparison, not just the permissions.
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  EXPECT_TRUE(DeleteShortcut(link));
  // The second delete finds no file and must report failure.
  EXPECT_FALSE(DeleteShortcut(link));
  EXPECT_FALSE(
      CreateShortcut(std::string(testing::TempDir()) + "missing/folder/Uninstall.lnk", "/x", {}, ""));
}

}  // namespace
