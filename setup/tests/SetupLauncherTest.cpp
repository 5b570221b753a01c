// The setup launcher as the package's installation relies on it: the application manager's
// registered path is taken only as a non-empty REG_SZ that fits 260 bytes with its terminator;
// the manager gets one argument, the absolute Setup.ini beside the launcher with any blanks it
// holds, and none of our descriptors, and is started only when that file is there to read; each
// failure is told under the launcher's title with the error icon and no owner, and ends with its
// exit code, as the program's exit status too.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "setup/SetupLauncher.h"
#include "tests/fakes/appmgr/FakeAppManager.h"

extern char** environ;

using namespace Setup;

namespace {

constexpr uint64_t kWaitMs = 10000;

// What the fake application manager was started with.
struct ManagerRun {
  std::vector<std::string> args;
  std::vector<int> inheritedFds;
};

std::string RecordPath() { return platform::UserRoot() + "/" + Fakes::kFakeAppManagerRecordName; }

// The fake manager's record once it exists; nothing when it does not come in time.
std::optional<ManagerRun> WaitForManagerRun() {
  for (const uint64_t deadline = platform::NowMs() + kWaitMs; platform::NowMs() < deadline;
       platform::SleepMs(5)) {
    std::ifstream file(RecordPath());
    if (!file) continue;
    ManagerRun run;
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("arg ", 0) == 0) run.args.push_back(line.substr(4));
      if (line.rfind("fd ", 0) == 0) run.inheritedFds.push_back(std::stoi(line.substr(3)));
    }
    return run;
  }
  return std::nullopt;
}

// Stores bytes as the manager's registered value, of the given type.
void SetManagerValue(uint32_t type, const std::string& bytes) {
  platform::ScopedKey key;
  ASSERT_EQ(platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, kAppManagerKey, platform::KEY_ALL_ACCESS,
                                     key.Out()),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSetValueEx(key.Get(), "", type, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size())),
            platform::ERROR_SUCCESS);
}

void SetManagerPath(const std::string& path) { SetManagerValue(platform::REG_SZ, path + '\0'); }

// A path name of exactly length characters below folder (which ends in '/').
std::string PathOfLength(const std::string& folder, size_t length) {
  return folder + std::string(length - folder.size(), 'm');
}

// The scratch folder's canonical form (the launcher knows itself by its resolved path),
// ending in '/'.
std::string Scratch() { return std::filesystem::canonical(testing::TempDir()).string() + "/"; }

// A package's Setup.ini in folder (which ends in '/').
void WriteSetupIni(const std::string& folder) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "Setup.ini") << "[CEAppManager]\n";
}

// The fake manager behind a path with blanks in it.
std::string ManagerWithBlanks() {
  const std::string folder = Scratch() + "app manager";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/fake appmgr";
  if (!std::filesystem::exists(path)) std::filesystem::create_symlink(FAKE_APPMGR_PATH, path);
  return path;
}

// Installs a responder that records every box and answers OK.
class SetupLauncher : public testing::Test {
 protected:
  void SetUp() override {
    std::remove(RecordPath().c_str());
    m_previous = platform::SetMessageBoxResponder([this](const platform::MessageBoxRequest& box) {
      m_boxes.push_back(box);
      return platform::IDOK;
    });
  }
  void TearDown() override { platform::SetMessageBoxResponder(m_previous); }

  // Runs the launcher and checks that it ended with exitCode, showing exactly the box of text
  // (none for "").
  void ExpectRun(std::string_view launcherPath, int exitCode, const std::string& text,
                 const std::string& label) {
    m_boxes.clear();
    EXPECT_EQ(RunSetup(launcherPath), exitCode) << label;
    if (text.empty()) {
      EXPECT_TRUE(m_boxes.empty()) << label;
      return;
    }
    ASSERT_EQ(m_boxes.size(), 1u) << label;
    EXPECT_EQ(m_boxes[0].text, text) << label;
    EXPECT_EQ(m_boxes[0].caption, "Pelgan Setup") << label;
    EXPECT_EQ(m_boxes[0].flags, platform::MB_OK | platform::MB_ICONERROR) << label;
    EXPECT_EQ(m_boxes[0].owner, nullptr) << label;
  }

  std::vector<platform::MessageBoxRequest> m_boxes;
  platform::MessageBoxResponder m_previous;
};

TEST_F(SetupLauncher, AManagerPathThatIsMissingEmptyOfAnotherTypeOrTooLongMeansNoManager) {
  const std::string launcher = Scratch() + "Setup";
  const std::string fake = FAKE_APPMGR_PATH;
  enum Stored { kNoKey, kOnlyANamedValue, kUnnamedValue };
  struct Case {
    const char* label;
    Stored stored;
    uint32_t type;
    std::string bytes;
  } const cases[] = {
      {"no key", kNoKey, 0, ""},
      {"key without the unnamed value", kOnlyANamedValue, 0, ""},
      {"empty text", kUnnamedValue, platform::REG_SZ, std::string(1, '\0')},
      {"no bytes at all", kUnnamedValue, platform::REG_SZ, ""},
      {"expandable text", kUnnamedValue, platform::REG_EXPAND_SZ, fake + '\0'},
      {"binary", kUnnamedValue, platform::REG_BINARY, fake + '\0'},
      {"number", kUnnamedValue, platform::REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
      {"260 characters and the terminator", kUnnamedValue, platform::REG_SZ, PathOfLength("/", 260) + '\0'},
      {"260 characters without a terminator", kUnnamedValue, platform::REG_SZ, PathOfLength("/", 260)},
  };
  for (const Case& c : cases) {
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, "Software");
    if (c.stored == kOnlyANamedValue) {
      platform::ScopedKey key;
      platform::RegCreateKeyEx(platform::HKEY_LOCAL_MACHINE, kAppManagerKey, platform::KEY_ALL_ACCESS,
                               key.Out());
      platform::RegSetString(key.Get(), "Path", fake);
    } else if (c.stored == kUnnamedValue) {
      SetManagerValue(c.type, c.bytes);
    }
    ExpectRun(launcher, kExitNoAppManager, "ActiveSync must be installed first.", c.label);
    char buffer[kAppManagerPathCapacity];
    EXPECT_EQ(ReadAppManagerPath(buffer), 0) << c.label;
    EXPECT_STREQ(buffer, "") << c.label;
  }
}

TEST_F(SetupLauncher, APathThatFitsIsReadEvenWithoutATerminatorAndAFailedStartIsReported) {
  const std::string launcher = Scratch() + "Setup";
  const std::string notExecutable = Scratch() + "Setup.ini";
  std::ofstream(notExecutable) << "[CEAppManager]\n";
  struct Case {
    const char* label;
    std::string bytes;
    std::string path;  // what ReadAppManagerPath gives
  } const cases[] = {
      {"259 characters, the most that fit", PathOfLength("/", 259) + '\0', PathOfLength("/", 259)},
      {"no terminator", "/no/such/manager", "/no/such/manager"},
      {"a file that cannot run", notExecutable + '\0', notExecutable},
      {"a folder", Scratch() + '\0', Scratch()},
  };
  for (const Case& c : cases) {
    SetManagerValue(platform::REG_SZ, c.bytes);
    char buffer[kAppManagerPathCapacity];
    EXPECT_EQ(ReadAppManagerPath(buffer), 1) << c.label;
    EXPECT_EQ(std::string(buffer), c.path) << c.label;
    ExpectRun(launcher, kExitStartFailed, "Unexpected error in ActiveSync.", c.label);
  }
}

TEST_F(SetupLauncher, TheManagerGetsTheAbsoluteSetupIniBesideTheLauncherAsOneArgumentAndNoDescriptors) {
  const std::string manager = ManagerWithBlanks();
  SetManagerPath(manager);
  const std::string folder = Scratch() + "pkg folder/";
  WriteSetupIni(folder);
  ExpectRun(folder + "Setup", kExitStarted, "", "in a folder with a blank");
  const std::optional<ManagerRun> run = WaitForManagerRun();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->args, (std::vector<std::string>{manager, folder + "Setup.ini"}));
  EXPECT_TRUE(run->inheritedFds.empty());

  // The longest launcher path whose Setup.ini fits the sibling path's 2600 bytes.
  std::remove(RecordPath().c_str());
  const std::string longest = PathOfLength(Scratch(), 2589);
  WriteSetupIni(Scratch());
  ExpectRun(longest, kExitStarted, "", "longest launcher path");
  const std::optional<ManagerRun> longRun = WaitForManagerRun();
  ASSERT_TRUE(longRun.has_value());
  EXPECT_EQ(longRun->args.back(), longest.substr(0, longest.rfind('/') + 1) + "Setup.ini");
}

// A manager started on a Setup.ini that is not there would fail where nobody sees it, after the
// launcher had ended with success: the launcher names the file and the reason, and ends with -3.
TEST_F(SetupLauncher, ASetupIniThatCannotBeReadIsNamedAndTheManagerIsNotStarted) {
  SetManagerPath(ManagerWithBlanks());
  const struct {
    const char* label;
    std::string folder;  // the launcher's, ending in '/'
    bool folderAsIni;    // Setup.ini there is a folder
    const char* reason;
  } cases[] = {
      {"no Setup.ini", Scratch() + "empty package/", false, "No such file or directory"},
      {"no such folder", Scratch() + "gone/", false, "No such file or directory"},
      {"a folder named Setup.ini", Scratch() + "odd package/", true, "not a file"},
  };
  for (const auto& c : cases) {
    if (c.folder != Scratch() + "gone/") std::filesystem::create_directories(c.folder);
    if (c.folderAsIni) std::filesystem::create_directories(c.folder + "Setup.ini");
    std::remove(RecordPath().c_str());
    ExpectRun(c.folder + "Setup", kExitNoSetupIni,
              "Cannot read the package's setup file " + c.folder + "Setup.ini: " + c.reason + ".", c.label);
    platform::SleepMs(100);
    EXPECT_FALSE(std::filesystem::exists(RecordPath())) << c.label << ": the manager was started";
  }
}

TEST_F(SetupLauncher, WithoutThePathOfSetupIniTheManagerIsNotGivenTheLaunchersOwnPath) {
  SetManagerPath(FAKE_APPMGR_PATH);
  const std::string tooLong = PathOfLength(Scratch(), 2590);
  struct Case {
    const char* label;
    std::string launcher;
  } const cases[] = {
      {"one character too long", tooLong},
      {"no folder", "Setup"},
      {"unknown", ""},
  };
  for (const Case& c : cases)
    ExpectRun(c.launcher, kExitStartFailed, "Unexpected error in ActiveSync.", c.label);
}

// The program itself, copied into a folder with a blank and started as a person's desktop would,
// with a descriptor of ours open that no program it starts may see.
class SetupProgram : public SetupLauncher {
 protected:
  void SetUp() override {
    SetupLauncher::SetUp();
    // The program shows its boxes on a display when it finds one; here nobody would answer them.
    setenv("TARVO_UI_BACKEND", "headless", 1);
    m_folder = Scratch() + "my package/";
    WriteSetupIni(m_folder);
    std::filesystem::copy_file(SETUP_PROGRAM_PATH, m_folder + "Setup",
                               std::filesystem::copy_options::overwrite_existing);
    // Above the low numbers, so that handing it over as descriptor 3 is a real move.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_descriptor = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
  }
  void TearDown() override {
    if (m_descriptor >= 0) close(m_descriptor);
    SetupLauncher::TearDown();
  }

  // Runs program with our descriptor as its descriptor 3 (and its standard error into errors,
  // when given); its exit status, -1 when it did not exit in time.
  int RunWithDescriptor(const std::string& program, const std::string& errors = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_descriptor, 3);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    for (const uint64_t deadline = platform::NowMs() + kWaitMs; platform::NowMs() < deadline;
         platform::SleepMs(5))
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }

  std::string m_folder;
  int m_descriptor = -1;
};

TEST_F(SetupProgram, StartsTheManagerWithItsOwnSetupIniAndExitsWithTheLauncherCodes) {
  ASSERT_GE(m_descriptor, 10);
  // Started plainly, the fake manager does see the descriptor handed over.
  ASSERT_EQ(RunWithDescriptor(FAKE_APPMGR_PATH), 0);
  std::optional<ManagerRun> run = WaitForManagerRun();
  ASSERT_TRUE(run.has_value());
  ASSERT_THAT(run->inheritedFds, testing::Contains(3));

  std::remove(RecordPath().c_str());
  const std::string manager = ManagerWithBlanks();
  SetManagerPath(manager);
  EXPECT_EQ(RunWithDescriptor(m_folder + "Setup"), 0);
  run = WaitForManagerRun();
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->args, (std::vector<std::string>{manager, m_folder + "Setup.ini"}));
  EXPECT_TRUE(run->inheritedFds.empty());

  // The failures' -1 and -2, as a one-byte exit status; each box is also one line on standard
  // error, so that it reaches a person started from a terminal or a log when no display shows it.
  const std::string errors = Scratch() + "errors";
  auto errorText = [&] {
    std::ifstream in(errors);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A failed start names the manager and the system's reason.
  SetManagerPath(Scratch() + "no such manager");
  EXPECT_EQ(RunWithDescriptor(m_folder + "Setup", errors), 254);
  EXPECT_EQ(errorText(), "Setup: cannot start the application manager " + Scratch() +
                             "no such manager: No such file or directory\n"
                             "Setup: Pelgan Setup: Unexpected error in ActiveSync.\n");
  // Without its Setup.ini the program ends with -3, naming the file.
  SetManagerPath(manager);
  std::filesystem::remove(m_folder + "Setup.ini");
  std::remove(RecordPath().c_str());
  EXPECT_EQ(RunWithDescriptor(m_folder + "Setup", errors), 253);
  EXPECT_EQ(errorText(), "Setup: Pelgan Setup: Cannot read the package's setup file " + m_folder +
                             "Setup.ini: No such file or directory.\n");
  EXPECT_FALSE(std::filesystem::exists(RecordPath()));
  WriteSetupIni(m_folder);
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, "Software");
  EXPECT_EQ(RunWithDescriptor(m_folder + "Setup", errors), 255);
  EXPECT_EQ(errorText(), "Setup: Pelgan Setup: ActiveSync must be installed first.\n");
}

}  // namespace
