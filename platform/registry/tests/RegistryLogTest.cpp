// The registry keeps its data in registry.db, the file the settings page names: its write-ahead
// log stays bounded while programs write, however they end, and is emptied into the file when
// they end, so that a copy of registry.db alone holds every value. A damaged file set aside
// never takes another's name, and a root whose path SQLite cannot take is refused with that
// reason, leaving no file behind.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform;
using namespace platform::Testing;

namespace {

using RegistryLog = TempRootTest;

// What the log may hold at most: the bound at which a write empties it (4 MB), one write's pages
// past it, and room for SQLite's frame headers.
constexpr int64_t kLogBoundBytes = int64_t{5} << 20;
constexpr int kWriters = 3;
constexpr int kValuesEach = 1000;

int64_t SizeOf(const std::string& path) {
  struct stat about {};
  return stat(path.c_str(), &about) == 0 ? static_cast<int64_t>(about.st_size) : 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes kValuesEach values, each in a transaction of its own as a program saving a setting
// does; 0 when every write succeeded.
int WriteValues(int writer) {
  ScopedKey key;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Log", KEY_ALL_ACCESS, key.Out()) != ERROR_SUCCESS) return 1;
  for (int i = 0; i < kValuesEach; ++i)
    if (RegSetString(key.Get(), "W" + std::to_string(writer) + "-" + std::to_string(i), "value " + std::to_string(i)) !=
        ERROR_SUCCESS)
      return 2;
  return 0;
}

// Every value the writers wrote is found in the current root.
void ExpectEveryValue(const std::string& where) {
  ScopedKey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Log", KEY_READ, key.Out()), ERROR_SUCCESS) << where;
  int found = 0;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kValuesEach; ++i) {
      std::string text;
      if (RegQueryString(key.Get(), "W" + std::to_string(writer) + "-" + std::to_string(i), &text) == ERROR_SUCCESS &&
          text == "value " + std::to_string(i))
        ++found;
    }
  }
  EXPECT_EQ(found, kWriters * kValuesEach) << where;
}

// Writers in processes of their own write at once (each one's writes empty the log while the
// others write), ending as a program does (exit) or as a killed one (_exit: no handler runs).
// The log stays bounded all along; once they end normally, registry.db copied alone into
// another root holds every value.
TEST_F(RegistryLog, StaysBoundedWhileProcessesWriteAndIsEmptiedIntoTheFileWhenTheyEnd) {
  const std::string file = root_ + "/registry.db";
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "writers ended without their exit handlers" : "writers ended normally");
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 0) _exit(100);
        const int code = WriteValues(writer);
        if (killed) _exit(code);
        std::exit(code);
      }
      writers.push_back(pid);
    }
    close(go[0]);
    close(go[1]);  // lets every writer go at once
    // The log's size, looked at until every writer has ended.
    int64_t largest = 0;
    int ended = 0, failed = 0;
    while (ended < kWriters) {
      largest = std::max(largest, SizeOf(file + "-wal"));
      int status = 0;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        ++ended;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
      } else if (pid < 0 && errno != EINTR) {
        break;
      }
    }
    ASSERT_EQ(ended, kWriters);
    EXPECT_EQ(failed, 0);
    largest = std::max(largest, SizeOf(file + "-wal"));
    EXPECT_LE(largest, kLogBoundBytes) << "the log grew to " << largest << " bytes";
    if (killed) {
      // What the log still holds is found, and a program that starts reads a bounded log.
      ExpectEveryValue("the root the writers left");
      continue;
    }
    EXPECT_EQ(SizeOf(file + "-wal"), 0) << "the writers left their log unemptied";
    const std::string copy = root_ + "/copy";
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(file, copy + "/registry.db", std::filesystem::copy_options::overwrite_existing);
    setenv(kUserRootVariable, copy.c_str(), 1);
    ExpectEveryValue("a copy of registry.db alone");
    setenv(kUserRootVariable, root_.c_str(), 1);
  }
}

// One program writes a value 3,000 times over, and another 3,000 values: the log never passes
// its bound, and what is left of it when the store closes goes into the file.
TEST_F(RegistryLog, ThreeThousandWritesInOneProgramKeepTheLogBounded) {
  const std::string file = root_ + "/registry.db";
  RegistryStore store;
  ASSERT_EQ(store.Open(file, kRegistryBusyTimeoutMs), RegistryStore::Opened::kReadWrite) << store.Problem();
  const std::string small = "a small value";
  const std::vector<uint8_t> large(16 * 1024, 'v');
  int64_t largest = 0;
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(store.SetValue(RegistryStore::kCurrentUserId, "Same",
                             1, reinterpret_cast<const uint8_t*>(small.data()), static_cast<uint32_t>(small.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(store.SetValue(RegistryStore::kCurrentUserId, "V" + std::to_string(i % 100), 3, large.data(),
                             static_cast<uint32_t>(large.size())),
              ERROR_SUCCESS);
    largest = std::max(largest, SizeOf(file + "-wal"));
  }
  EXPECT_LE(largest, kLogBoundBytes) << "the log grew to " << largest << " bytes";
  EXPECT_TRUE(store.EmptyLog(kRegistryBusyTimeoutMs));
  EXPECT_EQ(SizeOf(file + "-wal"), 0);
}

std::string Stamp(time_t when) {
  tm local {};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Damaged files set aside one after another, within one second, and with files already at the
// names of this second and the next: each keeps a name of its own, and none is replaced.
TEST_F(RegistryLog, DamagedFilesSetAsideWithinOneSecondKeepNamesOfTheirOwn) {
  const std::string file = root_ + "/registry.db";
  const time_t now = time(nullptr);
  std::vector<std::string> planted;
  for (time_t t = now; t <= now + 2; ++t) {
    planted.push_back(file + ".damaged-" + Stamp(t));
    std::ofstream(planted.back()) << "planted";
  }
  std::vector<std::string> asides;
  for (const char* damage : {"first damaged file", "second damaged file"}) {
    std::ofstream(file, std::ios::trunc) << std::string(8192, 'x') << damage;
    RegistryStore store;
    ASSERT_EQ(store.Open(file, kRegistryBusyTimeoutMs), RegistryStore::Opened::kReadWrite) << store.Problem();
    ASSERT_FALSE(store.SetAside().empty()) << damage;
    EXPECT_NE(store.Problem().find("set aside as " + store.SetAside()), std::string::npos) << store.Problem();
    EXPECT_EQ(ReadAll(store.SetAside()).substr(8192), damage);
    asides.push_back(store.SetAside());
  }
  EXPECT_NE(asides[0], asides[1]);
  EXPECT_EQ(ReadAll(asides[0]).substr(8192), "first damaged file");
  for (const std::string& name : planted) EXPECT_EQ(ReadAll(name), "planted") << name;
}

// A root folder whose registry.db path SQLite cannot take: refused, with that reason, before
// any file is made, on the first run and on every later one. One byte shorter is used.
TEST_F(RegistryLog, APathTooLongForTheDatabaseIsRefusedWithItsReasonAndMakesNoFile) {
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  ASSERT_NE(vfs, nullptr);
  // SQLite keeps room for "-journal" after the database's path.
  const size_t most = static_cast<size_t>(vfs->mxPathname) - 8;
  const std::string resolved = std::filesystem::canonical(root_).string();
  for (const size_t length : {most, most + 1}) {
    // Folders of at most 200 characters, down to a path of `length` with "/registry.db".
    std::string folder = resolved + "/long-" + std::to_string(length);
    const size_t wanted = length - std::string("/registry.db").size();
    ASSERT_LT(folder.size() + 2, wanted);
    while (folder.size() < wanted) {
      // Each step leaves at least two characters, or none: room for "/" and a name.
      const size_t remaining = wanted - folder.size();
      const size_t part = remaining <= 201 ? remaining - 1 : std::min<size_t>(200, remaining - 3);
      folder += "/" + std::string(part, 'd');
    }
    ASSERT_EQ(folder.size(), wanted);
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/registry.db";
    for (int run = 0; run < 2; ++run) {
      RegistryStore store;
      const RegistryStore::Opened opened = store.Open(file, kRegistryBusyTimeoutMs);
      if (length <= most) {
        EXPECT_EQ(opened, RegistryStore::Opened::kReadWrite) << store.Problem();
        continue;
      }
      EXPECT_EQ(opened, RegistryStore::Opened::kFailed);
      EXPECT_EQ(store.Problem().find(file + ": File name too long"), 0u) << store.Problem();
      EXPECT_NE(store.Problem().find(std::to_string(most)), std::string::npos) << store.Problem();
      EXPECT_FALSE(std::filesystem::exists(file)) << "run " << run;
    }
  }
}

}  // namespace
