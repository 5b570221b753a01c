// The settings store meets roots it cannot use as it would like: a file where the folder should
// be, a folder that cannot be written (a read-only file system), a full disk, a database that
// is damaged, a folder below /tmp that another user made first, and no HOME at all. Each
// program relies on the rule these rows check: a store that cannot be written can still be
// read, a damaged one is named and set aside so the program starts on its defaults, another
// user's folder is never used, and every failure names the file and the system's reason.
//
// Each row runs in a child process of its own: it gets a fresh registry connection, and the
// file systems a row mounts (a read-only view, a small full one, a private /tmp) live in the
// child's own mount namespace and vanish with it.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/core/testing/PrivateMounts.h"
#include "platform/registry/LostSettings.h"
#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"

using namespace platform;
using namespace platform::Testing;

namespace {

constexpr const char* kKey = "Software\\Roots";
// A value larger than the log files a store has, so that writing it needs room on the disk.
const std::string kLargeValue(64 * 1024, 's');

// What a child saw: its report and its standard error.
struct ChildRun {
  std::string report;
  std::string err;
  bool exited = false;
};

// Runs body in a child whose standard error is kept; its result is the report.
ChildRun InChild(const std::function<std::string()>& body) {
  int report[2], err[2];
  ChildRun run;
  if (pipe(report) != 0 || pipe(err) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(err[0]);
    dup2(err[1], 2);
    const std::string text = body();
    if (write(report[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  close(err[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(report[0], buffer, sizeof buffer)) > 0) run.report.append(buffer, static_cast<size_t>(n));
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) run.err.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  close(err[0]);
  int status = 0;
  run.exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string NewFolder(const std::string& name) {
  std::string path = std::string(testing::TempDir()) + name + "_XXXXXX";
  return mkdtemp(path.data()) ? path : std::string();
}

// Writes the value through the registry, as a program saves a setting.
LONG Write(const std::string& name, const std::string& text) {
  ScopedKey key;
  LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS, key.Out());
  return rc == ERROR_SUCCESS ? RegSetString(key.Get(), name, text) : rc;
}

// The value as a program reads a setting; "<error N>" when the read failed.
std::string Read(const std::string& name) {
  ScopedKey key;
  std::string text;
  LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, kKey, KEY_READ, key.Out());
  if (rc == ERROR_SUCCESS) rc = RegQueryString(key.Get(), name, &text);
  return rc == ERROR_SUCCESS ? text : "<error " + std::to_string(rc) + ">";
}

// A registry file with one value, left as a program that ended leaves it (its log files beside
// it) or, with closed, written out whole and closed (no log files).
void MakeStore(const std::string& root, bool closed) {
  if (closed) {
    sqlite3* db = nullptr;
    sqlite3_open((root + "/registry.db").c_str(), &db);
    sqlite3_close(db);
  }
  InChild([&] {
    setenv(kUserRootVariable, root.c_str(), 1);
    Write("Colour", "1");
    for (int i = 0; i < 40; ++i) Write("Filler" + std::to_string(i), std::string(200, 'x'));
    return std::string();
  });
  if (closed) {
    sqlite3* db = nullptr;
    sqlite3_open((root + "/registry.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);  // the last connection removes the log files
  }
}

// One row: how the root is made (in the child, before the registry is used, false to skip),
// what a read and a write then give, and what the failure text holds.
// What a row needs of this process beyond its own files.
enum class Needs { kNothing, kMounts, kRoot };

struct RootCase {
  const char* name;
  Needs needs;
  bool closedStore;  // the store made beforehand was closed cleanly (no log files)
  std::function<bool(const std::string& root)> prepare;
  const char* read;       // the value read, or "<error N>"
  LONG write;             // what the write gives
  const char* failure;    // in the write's failure text, after the root ("" none expected)
  const char* stderrHas;  // in standard error ("" nothing expected)
};

bool FullDisk(const std::string& root) { return FullDiskOver(root, kRegistryFiles); }

bool Overwrite(const std::string& root, off_t at, const std::string& bytes) {
  const int fd = open((root + "/registry.db").c_str(), O_WRONLY);
  const bool done = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  return done;
}

bool CutShort(const std::string& root) {
  struct stat st {};
  return stat((root + "/registry.db").c_str(), &st) == 0 && truncate((root + "/registry.db").c_str(), st.st_size / 2) == 0;
}

TEST(RegistryRoots, EachRootThatCannotBeUsedIsReadWhereItCanBeAndNamedWithItsReason) {
  const bool mounts = CanMakePrivateMounts();
  const std::vector<RootCase> cases = {
      {"a file", Needs::kNothing, false,
       [](const std::string& root) {
         rmdir(root.c_str());
         const int fd = open(root.c_str(), O_WRONLY | O_CREAT, 0600);
         close(fd);
         return fd >= 0;
       },
       "<error 1016>", ERROR_REGISTRY_IO_FAILED, ": Not a directory", "the per-user folder is refused"},
      {"writable by every user", Needs::kNothing, false,
       [](const std::string& root) { return chmod(root.c_str(), 0777) == 0; },
       "<error 1016>", ERROR_REGISTRY_IO_FAILED, " may be written by every user (mode 0777)",
       "the per-user folder is refused"},
      {"another user's", Needs::kRoot, false,
       [](const std::string& root) { return chown(root.c_str(), 65534, 65534) == 0; },
       "<error 1016>", ERROR_REGISTRY_IO_FAILED, " belongs to user 65534, not to this user",
       "the per-user folder is refused"},
      {"missing", Needs::kNothing, false,
       [](const std::string& root) { return rmdir(root.c_str()) == 0; },
       "<error 2>", ERROR_SUCCESS, "", ""},
      {"read-only, left by a program", Needs::kMounts, false, ReadOnlyView, "1", ERROR_REGISTRY_IO_FAILED,
       "/registry.db: cannot be written: Read-only file system", "cannot be written"},
      {"read-only, closed cleanly", Needs::kMounts, true, ReadOnlyView, "1", ERROR_REGISTRY_IO_FAILED,
       "/registry.db: cannot be written: Read-only file system", "cannot be written"},
      {"full, closed cleanly", Needs::kMounts, true, FullDisk, "1", ERROR_REGISTRY_IO_FAILED,
       "/registry.db: cannot be written: No space left on device", "No space left on device"},
      {"full, left by a program", Needs::kMounts, false, FullDisk, "1", ERROR_REGISTRY_IO_FAILED,
       "/registry.db: No space left on device", "No space left on device"},
      {"overwritten at its start", Needs::kNothing, true,
       [](const std::string& root) { return Overwrite(root, 0, "this is no database at all"); },
       "<error 2>", ERROR_SUCCESS, "", "/registry.db: file is not a database; set aside as "},
      {"cut short", Needs::kNothing, true, CutShort, "<error 2>", ERROR_SUCCESS, "",
       "/registry.db: database disk image is malformed; set aside as "},
  };
  for (const RootCase& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.needs == Needs::kMounts && !mounts) {
      // A read-only view and a small file system are mounts, which need root (or a user
      // namespace) on this machine.
      std::printf("skipped row \"%s\": this process may not mount file systems\n", row.name);
      continue;
    }
    if (row.needs == Needs::kRoot && getuid() != 0) {
      std::printf("skipped row \"%s\": only root can give a folder to another user\n", row.name);
      continue;
    }
    const std::string root = NewFolder("roots");
    ASSERT_FALSE(root.empty());
    if (row.read == std::string("1")) MakeStore(root, row.closedStore);
    if (row.name == std::string("overwritten at its start") || row.name == std::string("cut short"))
      MakeStore(root, true);
    const ChildRun run = InChild([&] {
      if (!row.prepare(root)) return std::string("cannot prepare");
      setenv(kUserRootVariable, root.c_str(), 1);
      std::string report = Read("Colour") + "\n";
      const LONG written = Write("Sound", kLargeValue);
      report += std::to_string(written) + "\n" + RegistryFailure() + "\n" + RegistryChangesLost();
      return report;
    });
    ASSERT_TRUE(run.exited) << run.err;
    ASSERT_NE(run.report, "cannot prepare");
    const size_t first = run.report.find('\n'), second = run.report.find('\n', first + 1),
                 third = run.report.find('\n', second + 1);
    ASSERT_NE(third, std::string::npos) << run.report;
    EXPECT_EQ(run.report.substr(0, first), row.read);
    EXPECT_EQ(run.report.substr(first + 1, second - first - 1), std::to_string(row.write));
    const std::string failure = run.report.substr(second + 1, third - second - 1);
    const std::string lost = run.report.substr(third + 1);
    if (*row.failure != 0) {
      EXPECT_NE(failure.find(root), std::string::npos) << "the file is named: " << failure;
      EXPECT_NE(failure.find(row.failure), std::string::npos) << failure;
      EXPECT_EQ(lost, failure) << "a write that failed is a change lost";
    } else {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(lost, "");
    }
    if (*row.stderrHas != 0) {
      EXPECT_NE(run.err.find(row.stderrHas), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(root), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
    if (std::string(row.stderrHas).find("set aside") != std::string::npos) {
      // The damaged file is kept beside the new one, under the name the line gives.
      const size_t at = run.err.find("set aside as ") + 13;
      const std::string aside = run.err.substr(at, run.err.find(';', at) - at);
      struct stat st {};
      EXPECT_EQ(stat(aside.c_str(), &st), 0) << aside;
      EXPECT_EQ(InChild([&] {
                  setenv(kUserRootVariable, root.c_str(), 1);
                  return Read("Sound");
                }).report,
                kLargeValue)
          << "the new store keeps what is written to it";
    }
  }
}

// A program's last step: a change lost to a store it could not write, or a lost log line, turns
// the code of a job done into the program's code for lost settings, the loss named on standard
// error with the file and the reason; any other code stands, and nothing lost changes nothing.
TEST(RegistryRoots, LostSettingsTurnOnlyTheDoneCodeIntoTheProgramsCodeForThem) {
  if (!CanMakePrivateMounts()) GTEST_SKIP() << "a store that cannot be written is a mount, which this process may not make";
  struct LostCase {
    const char* name;
    std::function<bool(const std::string& root)> prepare;  // null: a store it can write
    bool logLinesLost;
    int code;
    int ends;
    // Each a line of its own, after "prog: its settings could not be saved: ROOT".
    std::vector<std::string> says;
  };
  const auto profileIsAFolder = [](const std::string& root) {
    return MakeDirs(root + "/windows/win.ini", 0700);
  };
  const std::string readOnly = ": Read-only file system";
  const std::vector<LostCase> cases = {
      {"kept, done", nullptr, false, 0, 0, {}},
      {"kept, failed", nullptr, false, 3, 3, {}},
      {"log lines lost, done", nullptr, true, 0, 7, {}},
      {"read-only, done", ReadOnlyView, false, 0, 7, {"/registry.db: cannot be written" + readOnly, "/windows/win.ini" + readOnly}},
      {"read-only, failed", ReadOnlyView, false, 3, 3, {"/registry.db: cannot be written" + readOnly, "/windows/win.ini" + readOnly}},
      {"full, done", FullDisk, true, 0, 7, {"/registry.db: cannot be written: No space left on device", "/windows/win.ini: No space left on device"}},
      {"profile unwritable, done", profileIsAFolder, false, 0, 7, {"/windows/win.ini: Is a directory"}},
  };
  for (const LostCase& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string root = NewFolder("lost");
    ASSERT_FALSE(root.empty());
    MakeStore(root, true);
    const ChildRun run = InChild([&] {
      if (row.prepare && !row.prepare(root)) return std::string("cannot prepare");
      setenv(kUserRootVariable, root.c_str(), 1);
      SetRegistryFailureEcho(false);
      Write("Sound", kLargeValue);
      WriteProfileString("Sound", "Volume", std::string(8192, '9').c_str());
      return std::to_string(TellLostSettings("prog", row.code, 0, 7, row.logLinesLost));
    });
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.report, std::to_string(row.ends)) << run.err;
    std::vector<std::string> lines;
    std::istringstream said(run.err);
    for (std::string line; std::getline(said, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), row.says.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], "prog: its settings could not be saved: " + root + row.says[i]) << run.err;
  }
}

// With HOME unset the root is the home folder the password database gives; below /tmp only when
// the user has none there, and only in a folder of the user's own with mode 0700.
TEST(RegistryRoots, WithoutHomeTheRootIsNeverAFolderAnotherUserMadeBelowTmp) {
  if (!CanMakePrivateMounts()) GTEST_SKIP() << "a private /tmp is a mount, which this process may not make";
  // A user id no password database entry has, so that only /tmp is left.
  constexpr uid_t kNoEntryUser = 54321;
  constexpr uid_t kOtherUser = 65534;
  const std::string folder = "/tmp/tarvo-" + std::to_string(kNoEntryUser);
  struct TmpCase {
    const char* name;
    uid_t owner;  // of the folder made beforehand; 0: none made
    mode_t mode;
    const char* problem;  // "" the folder is used
  };
  const std::vector<TmpCase> cases = {
      {"none there", 0, 0, ""},
      {"the user's own, 0700", kNoEntryUser, 0700, ""},
      {"another user's, 0777", kOtherUser, 0777, " was made by user 65534 (mode 0777), not by this user"},
      {"the user's own, 0777", kNoEntryUser, 0777, " may be used by other users (mode 0777)"},
  };
  for (const TmpCase& row : cases) {
    SCOPED_TRACE(row.name);
    const ChildRun run = InChild([&] {
      if (!PrivateMounts() || mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return std::string("no /tmp");
      if (row.owner != 0 && (mkdir(folder.c_str(), row.mode) != 0 || chown(folder.c_str(), row.owner, row.owner) != 0 ||
                             chmod(folder.c_str(), row.mode) != 0))
        return std::string("cannot prepare");
      unsetenv(kUserRootVariable);
      unsetenv("XDG_DATA_HOME");
      unsetenv("HOME");
      if (setresgid(kNoEntryUser, kNoEntryUser, kNoEntryUser) != 0 ||
          setresuid(kNoEntryUser, kNoEntryUser, kNoEntryUser) != 0)
        return std::string("cannot become another user");
      const UserRootChoice choice = ChooseUserRoot();
      const LONG written = Write("Sound", "on");
      return choice.path + "\n" + choice.problem + "\n" + std::to_string(written) + "\n" + RegistryFailure();
    });
    ASSERT_TRUE(run.exited) << run.err;
    std::vector<std::string> lines;
    for (size_t start = 0, end; start <= run.report.size(); start = end + 1) {
      end = run.report.find('\n', start);
      if (end == std::string::npos) end = run.report.size();
      lines.push_back(run.report.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u) << run.report;
    EXPECT_EQ(lines[0], folder);
    if (*row.problem == 0) {
      EXPECT_EQ(lines[1], "");
      EXPECT_EQ(lines[2], std::to_string(ERROR_SUCCESS)) << lines[3];
    } else {
      EXPECT_EQ(lines[1], folder + row.problem + ": set HOME or TARVO_ROOT");
      EXPECT_EQ(lines[2], std::to_string(ERROR_REGISTRY_IO_FAILED));
      EXPECT_EQ(lines[3], "the per-user folder is refused: " + lines[1]);
      EXPECT_NE(run.err.find(lines[3]), std::string::npos) << "said on standard error: " << run.err;
    }
  }
}

TEST(RegistryRoots, WithoutHomeTheRootIsTheHomeFolderOfThePasswordDatabase) {
  // "nobody" has an entry whose home folder does not exist; the root is chosen below it, not
  // below /tmp, and cannot be made there.
  // Only as root can the test become a user whose home folder it may not write.
  if (getuid() != 0) GTEST_SKIP() << "the test would make the folder in this user's own home";
  const ChildRun run = InChild([] {
    unsetenv(kUserRootVariable);
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    if ((setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
      return std::string("cannot become nobody");
    const UserRootChoice choice = ChooseUserRoot();
    return choice.path + "\n" + choice.problem;
  });
  ASSERT_TRUE(run.exited) << run.err;
  if (run.report == "cannot become nobody") GTEST_SKIP() << "this process may not change its user";
  EXPECT_EQ(run.report.rfind("/tmp/", 0), std::string::npos) << run.report;
  EXPECT_NE(run.report.find("/.local/share/tarvo"), std::string::npos) << run.report;
  // A home folder that does not exist below a folder nobody may write in: the reason is the
  // refused mkdir's, not that of a look at the missing folder afterwards.
  if (run.report.rfind("/nonexistent/", 0) == 0) {
    EXPECT_NE(run.report.find(": cannot be made: Permission denied"), std::string::npos) << run.report;
  }
}

}  // namespace
