// CTest runs every test case as its own process, many at once. Each process gets a private
// scratch folder, used as testing::TempDir(), TMPDIR and the per-user root folder, so that tests
// writing fixed file names or per-user files never meet another test's files. The folder is
// removed when the process ends (set ZPR_KEEP_TEST_TMP to keep it).
#include <gtest/gtest.h>

#include "tests/support/ScratchFolder.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const Testing::ScratchFolder scratch;
  return RUN_ALL_TESTS();
}
