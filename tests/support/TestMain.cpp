// CTest runs every test case as its own process, many at once. Each process gets a private
// scratch folder, used as testing::TempDir(), TMPDIR and the per-user root folder, so that tests
// writing fixed file names or per-user files never meet another test's files. The folder is
// removed when the process ends (set ZPR_KEEP_TEST_TMP to keep it).
#include <ftw.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

std::string MakeScratchFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base == '/' ? base : "/tmp") + "/zprtest.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string scratch = MakeScratchFolder();
  if (!scratch.empty()) {
    setenv("TEST_TMPDIR", (scratch + "/").c_str(), 1);
    setenv("TMPDIR", scratch.c_str(), 1);
    setenv("TARVO_ROOT", (scratch + "/root").c_str(), 1);
  }
  const int result = RUN_ALL_TESTS();
  if (!scratch.empty() && getenv("ZPR_KEEP_TEST_TMP") == nullptr)
    nftw(scratch.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return result;
}
