// The per-user root folder follows its environment variable, and the test clock replaces the
// process clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"

using namespace platform;

static void FunctionInTheProgram() {}

TEST(Paths, UserRootFromVariableIsCreated) {
  std::string dir = std::string(testing::TempDir()) + "core_root_test/a/b/";
  setenv(kUserRootVariable, dir.c_str(), 1);
  std::string root = UserRoot();
  unsetenv(kUserRootVariable);
  EXPECT_EQ(root, dir.substr(0, dir.size() - 1));
  struct stat st {};
  ASSERT_EQ(stat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(Paths, ExecutableAndSlashes) {
  EXPECT_FALSE(ExecutablePath().empty());
  // The test program links platform_core as a shared library that lives in build/lib.
  EXPECT_NE(ModuleDirOf(reinterpret_cast<const void*>(&ExecutableDir)), ExecutableDir());
  EXPECT_EQ(ModuleDirOf(reinterpret_cast<const void*>(&FunctionInTheProgram)), ExecutableDir());
  EXPECT_EQ(ModulePathOf(nullptr), ExecutablePath());
  std::string library = ModulePathOf(reinterpret_cast<const void*>(&ExecutableDir));
  EXPECT_EQ(library.substr(library.rfind('/') + 1), "libplatform_core.so");
  EXPECT_EQ(ToSlashes("c:\\temp\\x.ini"), "c:/temp/x.ini");
}

TEST(Clock, TestClockReplacesAndRestores) {
  uint64_t before = NowMs();
  SetClockForTesting([] { return uint64_t{0x100000005}; });
  EXPECT_EQ(NowMs(), 0x100000005u);
  EXPECT_EQ(GetTickCount(), 5u);
  SetClockForTesting(nullptr);
  EXPECT_GE(NowMs(), before);
}
