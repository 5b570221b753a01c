#pragma once
// A private folder for one test or fuzz process. It becomes TMPDIR, TEST_TMPDIR (the folder
// testing::TempDir() names) and the per-user root folder below it, so that code writing fixed
// file names or per-user files never meets another process's files nor the user's own. The
// folder is removed when the object goes (set ZPR_KEEP_TEST_TMP to keep it).
#include <string>

namespace Testing {

class ScratchFolder {
 public:
  // Makes the folder under $TMPDIR (or /tmp) and points the variables at it; Path() is empty
  // when the folder could not be made, and the variables are then left alone.
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

}  // namespace Testing
