// "/install" and "/uninstall" as a user meets them: the exact boxes with their texts, titles and
// buttons; nothing written when the browser library cannot be registered; one copy of every key
// and shortcut however often it runs; a removal that changes nothing unless the user says Yes,
// and then deletes the six shortcuts, the empty menu folder and the entry tree and starts the
// package's script once; and a script anyone but its owner could change is never started.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTool.h"
#include "platform/ui/MessageBox.h"
#include "zprlite/Install/Install.h"

using namespace platform;
using namespace ZPRLite;
namespace fs = std::filesystem;

namespace {

// Each test sets up a machine folder through UseMachine, queues the user's answers in m_answers,
// calls the installer's functions directly and then compares three traces: the boxes recorded in
// m_boxes, the registry as the dump tool lists it, and the files on disk. The browser library is a
// real module copied into place, and the uninstall script is a real shell script that shows it ran
// by writing to the marker file. StartUninstallScript does not wait for the script, so the tests
// poll the marker for at most kWaitMs.
constexpr uint64_t kWaitMs = 5000;
constexpr const char* kEntryKey =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoSightLite";
// Written by the module's own DllRegisterServer, not by the installer, so it shows separately
// whether registration ran. The identifier has to match the one in RegisterModule.cpp.
constexpr const char* kClassKey = "HKCR\\CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}";

// A file that cannot be opened reads as "", which WaitForLine relies on while the marker does not
// exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text, unsigned mode) {
  // The temporary stream closes at the end of this statement, so the text is on file before the
  // mode changes and a script is no longer open for writing when it is started.
  std::ofstream(path) << text;
  // chmod sets the mode exactly, whereas a mode given at creation would lose the umask's bits:
  // under umask 022, the 0770 case would become 0750 and no longer be group-writable.
  chmod(path.c_str(), mode);
}

// The registry tool's listing of a key ("" when it is missing), or of everything.
std::string Dump(const char* key = nullptr) {
  std::ostringstream out, err;
  std::vector<std::string> args{"dump"};
  if (key) args.push_back(key);
  return RunRegistryTool(args, out, err) == kRegistryToolDone ? out.str() : "";
}

// The file's text once it has a line; "" when none comes in time.
std::string WaitForLine(const std::string& path) {
  const uint64_t deadline = NowMs() + kWaitMs;
  // The shell creates the marker before pwd writes into it, so an existing file may still be
  // empty. Waiting for the final newline avoids reading half a line.
  for (std::string text; NowMs() < deadline; SleepMs(5))
    if (text = ReadFile(path); !text.empty() && text.back() == '\n') return text;
  return "";
}

// One machine: its own per-user root and home, a program folder with a blank in its path, and a
// person who answers the boxes.
class Installation : public testing::Test {
 protected:
  void SetUp() override { UseMachine("machine"); }
  void TearDown() override { SetMessageBoxResponder(m_previous); }

  void UseMachine(const std::string& name) {
    m_base = std::string(testing::TempDir()) + name;
    // Both library folders are needed up front, because PlaceLibrary copies a file and makes no
    // folders.
    ASSERT_TRUE(MakeDirs(m_base + "/home") && MakeDirs(m_base + "/Tarvo Sight/bin") &&
                MakeDirs(m_base + "/Tarvo Sight/lib"));
    setenv("HOME", (m_base + "/home").c_str(), 1);
    setenv(kUserRootVariable, (m_base + "/root").c_str(), 1);
    // Without these variables the XDG data folder falls back to .local/share below HOME, which is
    // where Applications() looks. A value inherited from the developer's session would send the
    // shortcuts elsewhere.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
      unsetenv(variable);
    m_boxes.clear();
    m_previous = SetMessageBoxResponder([this](const MessageBoxRequest& box) {
      m_boxes.push_back(box);
      // A box nobody planned for gets its default button, but it has already been recorded, so the
      // comparison of m_boxes still shows it.
      if (m_answers.empty()) return MessageBoxDefaultButton(box.flags);
      const int answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    });
  }

  // Ends in '/', as FolderOf's result does, because callers append file names to it directly.
  std::string ProgramFolder() const { return m_base + "/Tarvo Sight/bin/"; }
  // No file is created at this path; the installer only derives folders and command texts from it.
  std::string ProgramPath() const { return ProgramFolder() + "zprlite"; }
  std::string Applications() const { return m_base + "/home/.local/share/applications/"; }
  std::string MenuFolder() const { return Applications() + "Tarvo Sight Lite"; }
  std::string Desktop() const { return m_base + "/home/Desktop/"; }
  // Lies outside the program folder and has a blank in its name, so the script has to quote it.
  std::string Marker() const { return m_base + "/script ran"; }

  // Puts a built module where the browser library is looked for ("bin" or "lib").
  std::string PlaceLibrary(const char* module, const char* folder) {
    // Built without "..", so it equals the normalized ../lib candidate from InstallPathsFor as
    // well as the one beside the program.
    const std::string target = m_base + "/Tarvo Sight/" + folder + "/" + kBrowserLibraryName;
    fs::copy_file(module, target, fs::copy_options::overwrite_existing);
    return target;
  }
  int Install() { return InstallProgram(InstallPathsFor(ProgramPath())); }
  // A script beside the program that appends the folder it runs in to the marker.
  void PlaceScript(const std::string& folder, unsigned mode) {
    // The folder must end in '/'. Since >> appends, a second run would add a second line instead
    // of hiding behind the first.
    WriteFile(folder + kUninstallScriptName, "#!/bin/sh\npwd >> '" + Marker() + "'\n", mode);
  }

  std::string m_base;
  std::deque<int> m_answers;
  std::vector<MessageBoxRequest> m_boxes;
  MessageBoxResponder m_previous;
};

// The parts of a request that differ from box to box; Boxes checks the caption and owner, which
// are the same for all.
struct Box {
  std::string text;
  UINT flags;
};

std::vector<Box> Boxes(const std::vector<MessageBoxRequest>& requests) {
  std::vector<Box> boxes;
  for (const MessageBoxRequest& r : requests) {
    EXPECT_EQ(r.caption, "Tarvo Sight Lite");
    EXPECT_EQ(r.owner, nullptr);
    boxes.push_back({r.text, r.flags});
  }
  return boxes;
}

// Lets EXPECT_EQ compare whole vectors of boxes, while PrintTo below gives a readable failure
// message. Both are found by argument lookup, so they must stay in Box's namespace.
bool operator==(const Box& a, const Box& b) { return a.text == b.text && a.flags == b.flags; }
void PrintTo(const Box& box, std::ostream* out) { *out << "{\"" << box.text << "\", " << box.flags << "}"; }

TEST_F(Installation, InstallReportsOnlyAFailedRegistrationAndThenWritesNothing) {
  const std::string launch =
      "Tarvo Sight Lite Capture Setup is complete.\nWould you like to launch application now?";
  const struct Case {
    const char* name;
    const char* module;  // null: no library anywhere
    const char* folder;
    int answer;
    int result;
    bool installed;
  } cases[] = {
      {"no library", nullptr, "bin", IDYES, kInstallEnd, false},
      {"negative registration", INSTALL_TEST_MODULE_FAILING, "bin", IDYES, kInstallEnd, false},
      {"no export", INSTALL_TEST_MODULE_WITHOUT_EXPORT, "lib", IDYES, kInstallEnd, false},
      {"registered beside the program, Yes", INSTALL_TEST_MODULE, "bin", IDYES, kInstallLaunch, true},
      {"registered in ../lib, No", INSTALL_TEST_MODULE, "lib", IDNO, kInstallEnd, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The address difference is the case's index, giving "machine 0", "machine 1" and so on. It
    // works only while c is a reference into the array.
    UseMachine("machine " + std::to_string(&c - cases));
    // With no library anywhere, the message names the first candidate, the one beside the program,
    // because ChooseLibrary falls back to it.
    const std::string library =
        c.module ? PlaceLibrary(c.module, c.folder) : ProgramFolder() + kBrowserLibraryName;
    // In the failing cases the OK box takes this IDYES. The result is still kInstallEnd, which
    // shows that the answer to that box does not lead to a launch.
    m_answers = {c.answer};
    EXPECT_EQ(Install(), c.result);
    // The texts are spelled out instead of being built from the header's constants, so an
    // accidental change to a constant fails here.
    const std::vector<Box> expected =
        c.installed ? std::vector<Box>{{launch, MB_YESNO}}
                    : std::vector<Box>{
                          {"Setup is not complete.\nUnable to register component: \"" + library +
                               ".\nYou must have administrator rigths for install Tarvo Sight Lite Capture.",
                           MB_OK}};
    EXPECT_EQ(Boxes(m_boxes), expected);
    EXPECT_EQ(!Dump(kEntryKey).empty(), c.installed);
    EXPECT_EQ(fs::exists(MenuFolder() + "/Uninstall.desktop"), c.installed);
    EXPECT_EQ(!Dump(kClassKey).empty(), c.installed);
  }
}

TEST_F(Installation, InstallingTwiceLeavesOneCopyOfEveryKeyAndShortcut) {
  PlaceLibrary(INSTALL_TEST_MODULE, "bin");
  m_answers = {IDNO, IDNO};
  // kInstallEnd means either a failure or a No, so this result alone does not prove an
  // installation; the exact entry and shortcut checked below do.
  ASSERT_EQ(Install(), kInstallEnd);
  const std::string once = Dump();
  ASSERT_EQ(Install(), kInstallEnd);
  EXPECT_EQ(Dump(), once);

  // The values are expected in the order WriteUninstallEntry sets them, not alphabetically.
  EXPECT_EQ(Dump(kEntryKey),
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarvoSightLite]\n"
            "\"DisplayName\"=\"Tarvo Sight Lite\"\n"
            "\"UninstallString\"=\"" +
                ProgramPath() +
                " /uninstall\"\n"
                "\"NoModify\"=dword:00000001\n"
                "\"NoRepair\"=dword:00000001\n\n");
  std::vector<std::string> menu;
  for (const auto& entry : fs::directory_iterator(MenuFolder())) menu.push_back(entry.path().filename());
  EXPECT_EQ(menu, std::vector<std::string>{"Uninstall.desktop"});
  // The program path is quoted because of the blank in "Tarvo Sight"; the switch stays outside the
  // quotes as an argument of its own.
  EXPECT_EQ(ReadFile(MenuFolder() + "/Uninstall.desktop"),
            "[Desktop Entry]\nType=Application\nName=Uninstall\nComment=Uninstall\nExec=\"" + ProgramPath() +
                "\" /uninstall\nTerminal=false\n");
}

TEST_F(Installation, UninstallChangesNothingUnlessTheAnswerIsYes) {
  const struct Case {
    const char* name;
    int answer;
    bool otherFileInMenu;
  } cases[] = {
      {"No", IDNO, false},
      {"Yes", IDYES, false},
      {"Yes with a file of someone else in the menu folder", IDYES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine("machine " + std::to_string(&c - cases));
    PlaceLibrary(INSTALL_TEST_MODULE, "bin");
    PlaceScript(ProgramFolder(), 0700);
    m_answers = {IDNO};
    ASSERT_EQ(Install(), kInstallEnd);
    ASSERT_TRUE(MakeDirs(Desktop()));
    // The first two are the .lnk names of kDesktopShortcuts as they appear on disk. Other.desktop
    // is in no list and must survive.
    for (const char* name : {"Tarvo Sight.desktop", "Tarvo Sight Lite Capture.desktop", "Other.desktop"})
      WriteFile(Desktop() + name, "[Desktop Entry]\n", 0644);
    // Together with the Uninstall.desktop that Install wrote, these make up the four menu
    // shortcuts the removal knows.
    for (const char* name :
         {"Tarvo Sight.desktop", "Tarvo Sight Lite Capture.desktop", "Tarvo Sight Lite Capture Help.desktop"})
      WriteFile(MenuFolder() + "/" + name, "[Desktop Entry]\n", 0644);
    if (c.otherFileInMenu) WriteFile(MenuFolder() + "/notes.txt", "", 0644);
    ScopedKey deeper;
    // Two levels below the entry, so deleting only the entry key or its direct children would not
    // be enough.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "\\Extra\\Deeper",
                             KEY_ALL_ACCESS, deeper.Out()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetString(deeper.Get(), "x", "y"), ERROR_SUCCESS);
    const std::string before = Dump();

    // Drops the launch question recorded during Install, leaving only the removal's own box to
    // compare.
    m_boxes.clear();
    m_answers = {c.answer};
    UninstallProgram(ProgramPath());
    EXPECT_EQ(Boxes(m_boxes),
              (std::vector<Box>{
                  {"This will uninstall Tarvo Sight Lite from your computer.\nContinue?", MB_YESNO}}));
    const bool removed = c.answer == IDYES;
    if (!removed) {
      EXPECT_EQ(Dump(), before);
      EXPECT_TRUE(fs::exists(MenuFolder() + "/Uninstall.desktop"));
      EXPECT_TRUE(fs::exists(Desktop() + "Tarvo Sight.desktop"));
      EXPECT_FALSE(fs::exists(Marker()));
      continue;
    }
    EXPECT_TRUE(Dump(kEntryKey).empty());
    EXPECT_FALSE(Dump(kClassKey).empty()) << "the library's own keys are not the removal's";
    std::vector<std::string> desktop;
    for (const auto& entry : fs::directory_iterator(Desktop())) desktop.push_back(entry.path().filename());
    EXPECT_EQ(desktop, std::vector<std::string>{"Other.desktop"});
    // rmdir fails on a folder that is not empty, so the foreign file keeps the menu folder while
    // the shortcuts around it still go.
    if (c.otherFileInMenu) {
      std::vector<std::string> menu;
      for (const auto& entry : fs::directory_iterator(MenuFolder())) menu.push_back(entry.path().filename());
      EXPECT_EQ(menu, std::vector<std::string>{"notes.txt"});
    } else {
      EXPECT_FALSE(fs::exists(MenuFolder()));
    }
    // The script ran once, in the program's folder.
    EXPECT_EQ(WaitForLine(Marker()), m_base + "/Tarvo Sight/bin\n");
  }
}

TEST_F(Installation, OnlyAScriptNobodyElseCanChangeIsStarted) {
  const struct Case {
    const char* name;
    unsigned mode;  // 0: no script; kLink: a link to a good script; kFolder: a folder of that name
    int result;
  } cases[] = {
      {"owner only", 0700, kScriptStarted},     {"readable and runnable by all", 0755, kScriptStarted},
      {"group-writable", 0770, kScriptRefused}, {"writable by others", 0703, kScriptRefused},
      {"not executable", 0600, kScriptRefused}, {"a link", 1, kScriptRefused},
      {"a folder", 2, kScriptRefused},          {"missing", 0, kScriptMissing},
  };
  // The write check masks the mode with 0022: 0755 leaves 0, 0770 leaves 0020 and 0703 leaves
  // 0002, so the last two are refused. 0600 passes the mask but fails the execute check. Modes 0,
  // 1 and 2 are not permissions here but choose no script, a link and a folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseMachine("machine " + std::to_string(&c - cases));
    const std::string folder = ProgramFolder();
    // The link's target would be accepted by itself, so the refusal comes from lstat seeing the
    // link and not what it points to.
    if (c.mode == 1) {
      PlaceScript(m_base + "/", 0700);
      ASSERT_EQ(
          symlink((m_base + "/" + kUninstallScriptName).c_str(), (folder + kUninstallScriptName).c_str()), 0);
    } else if (c.mode == 2) {
      ASSERT_TRUE(MakeDirs(folder + kUninstallScriptName));
    } else if (c.mode != 0) {
      PlaceScript(folder, c.mode);
    }
    EXPECT_EQ(StartUninstallScript(folder), c.result);
    if (c.result == kScriptStarted) {
      EXPECT_EQ(WaitForLine(Marker()), m_base + "/Tarvo Sight/bin\n");
    }
  }
  // A path that does not start with '/' is turned away before the disk is consulted, so it counts
  // as missing, not refused.
  EXPECT_EQ(StartUninstallScript("relative/folder/"), kScriptMissing);
}

}  // namespace
