// Several programs share one registry: a value written by one process is read by another, and
// two processes writing at the same time lose nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/registry/Profile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/tests/TempRoot.h"

using namespace platform::Testing;

using namespace platform;

namespace {

using RegistryProcesses = TempRootTest;

// Runs work in a child process once the parent lets it go, then lets the parent run its own
// part at the same time; the child's exit code is work's result.
int RunInChildAlongside(const std::function<int()>& child, const std::function<void()>& parent) {
  int go[2];
  if (pipe(go) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(100);
    _exit(child());
  }
  close(go[0]);
  if (write(go[1], "x", 1) != 1) return -1;
  close(go[1]);
  parent();
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int WriteValues(const char* prefix, int count) {
  ScopedKey key;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, key.Out()) != 0) return 1;
  for (int i = 0; i < count; ++i)
    if (RegSetDword(key.Get(), prefix + std::to_string(i), i) != ERROR_SUCCESS) return 2;
  return 0;
}

TEST_F(RegistryProcesses, TwoProcessesWriteAndReadEachOther) {
  constexpr int kValues = 150;
  ScopedKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, key.Out()), 0);
  ASSERT_EQ(RegSetString(key.Get(), "FromParent", "before fork"), ERROR_SUCCESS);

  int parentResult = -1;
  const int childResult = RunInChildAlongside(
      [] {
        // The child opens the database again instead of using the parent's connection.
        ScopedKey shared;
        std::string text;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, shared.Out()) != 0) return 3;
        if (RegQueryString(shared.Get(), "FromParent", &text) != 0 || text != "before fork") return 4;
        if (RegDeleteValue(shared.Get(), "FromParent") != 0) return 5;
        return WriteValues("child", kValues);
      },
      [&] { parentResult = WriteValues("parent", kValues); });

  EXPECT_EQ(childResult, 0);
  EXPECT_EQ(parentResult, 0);
  int count = 0;
  std::string name;
  while (RegEnumValue(key.Get(), static_cast<uint32_t>(count), &name) == ERROR_SUCCESS) ++count;
  EXPECT_EQ(count, 2 * kValues);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(key.Get(), "FromParent", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryProcesses, TwoProcessesWriteOneIniFile) {
  constexpr int kKeys = 40;
  auto writeKeys = [](const char* prefix) {
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = prefix + std::to_string(i);
      if (!WriteProfileString("Shared", key.c_str(), "1")) return 1;
    }
    return 0;
  };
  int parentResult = -1;
  const int childResult =
      RunInChildAlongside([&] { return writeKeys("child"); }, [&] { parentResult = writeKeys("parent"); });
  EXPECT_EQ(childResult, 0);
  EXPECT_EQ(parentResult, 0);
  for (int i = 0; i < kKeys; ++i) {
    EXPECT_EQ(GetProfileInt("Shared", "child" + std::to_string(i), 0), 1) << i;
    EXPECT_EQ(GetProfileInt("Shared", "parent" + std::to_string(i), 0), 1) << i;
  }
}

}  // namespace
