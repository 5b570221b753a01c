// The runtime folder is where the processes of one per-user root meet, so it must be the same
// for them all, private to the user, and short enough for socket addresses; the file names made
// in it must never reach another folder.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/core/Paths.h"
#include "platform/core/RuntimeFolder.h"

namespace {

using namespace platform;

// Sets an environment variable (or clears it, for nullopt) until the end of the scope.
class ScopedVariable {
 public:
  // The name is kept as a pointer, not copied, so it must outlive this object.
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because setenv and unsetenv may invalidate what
    // getenv returned. A variable that was unset leaves old_ empty, and the destructor then unsets
    // it again instead of leaving an empty string.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string MadeTempFolder() {
  // mkdtemp overwrites the six X characters in place, so on success the pattern itself holds the
  // path. An empty string means failure.
  std::string pattern = std::string(testing::TempDir()) + "runtime_XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // The mask drops the file type and keeps the permission and special bits. A path that cannot be
  // read gives 0, which fails the comparisons with 0700.
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(RuntimeFolder, IsAPrivateRunFolderOfTheRootAndRefusesOneOthersMayEnter) {
  const std::string root = MadeTempFolder();
  ASSERT_FALSE(root.empty());
  // "/run" adds 4 characters, so a root of 76 still fits the limit of 80 and one of 77 skips the
  // test.
  if (root.size() + 4 > 80) GTEST_SKIP() << "the temporary folder is too long for a run folder in it";
  ScopedVariable userRoot(kUserRootVariable, root);

  EXPECT_EQ(RuntimeFolder(), root + "/run");
  EXPECT_EQ(ModeOf(root + "/run"), 0700u);
  EXPECT_EQ(RuntimeFolder(), root + "/run") << "a second asker meets the same folder";

  ASSERT_EQ(chmod((root + "/run").c_str(), 0755), 0);
  EXPECT_EQ(RuntimeFolder(), "") << "a folder others may enter is never used";
  rmdir((root + "/run").c_str());
  rmdir(root.c_str());
}

TEST(RuntimeFolder, ARootTooLongForSocketsMeetsInAFolderNamedForIt) {
  const std::string base = MadeTempFolder();
  ASSERT_FALSE(base.empty());
  // The 90 letters alone pass the limit of 80, however short the temporary folder is.
  const std::string longRoot = base + "/" + std::string(90, 'a');
  const std::string otherRoot = base + "/" + std::string(90, 'b');
  // Without this variable the folder is expected under /tmp, with the user id in its name.
  ScopedVariable runtimeArea("XDG_RUNTIME_DIR", std::nullopt);
  const std::string expectedStart = "/tmp/tarvo-" + std::to_string(geteuid()) + "-";

  std::string first, other;
  {
    ScopedVariable userRoot(kUserRootVariable, longRoot);
    first = RuntimeFolder();
    EXPECT_EQ(RuntimeFolder(), first) << "every process of the root meets in the same folder";
  }
  {
    ScopedVariable userRoot(kUserRootVariable, otherRoot);
    other = RuntimeFolder();
  }
  // rfind with position 0 matches only at the start, so this checks the prefix.
  EXPECT_EQ(first.rfind(expectedStart, 0), 0u) << first;
  EXPECT_LE(first.size(), 80u);
  EXPECT_EQ(ModeOf(first), 0700u);
  EXPECT_NE(first, other) << "another root has a folder of its own";
  for (const std::string& folder : {first, other}) rmdir(folder.c_str());
  for (const std::string& root : {longRoot, otherRoot}) rmdir(root.c_str());
  rmdir(base.c_str());
}

TEST(RuntimeFolder, FileNamesEscapeEverythingButPlainCharacters) {
  struct Case {
    std::string name;
    std::string file;
  };
  // The percent sign is escaped too, which keeps "a/b" and "a%2Fb" apart: they become "a%2Fb" and
  // "a%252Fb". The last two cases have no usable file name and give an empty string: an empty
  // name, and one that already fills NAME_MAX before "event." is added.
  const Case cases[] = {
      {"Site_One-2", "event.Site_One-2"},
      {"../up", "event.%2E%2E%2Fup"},
      {"a/b", "event.a%2Fb"},
      {"a%2Fb", "event.a%252Fb"},
      {"Global\\Site", "event.Global%5CSite"},
      {"", ""},
      {std::string(NAME_MAX, 'x'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RuntimeFileName("event", c.name), c.file) << c.name;
}

}  // namespace
