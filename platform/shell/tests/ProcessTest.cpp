// Programs started without waiting, as an uninstaller starts its script: in the folder asked
// for, with standard input, output and error on /dev/null, and refused before anything runs
// when there is nothing to start or the folder is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/shell/Process.h"

using namespace platform;

namespace {

constexpr uint64_t kWaitMs = 5000;

// The file's text once its last line is "done"; "" when that does not come in time.
std::string WaitForDoneFile(const std::string& path) {
  const uint64_t deadline = NowMs() + kWaitMs;
  while (NowMs() < deadline) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string content = text.str();
    if (content.size() >= 5 && content.compare(content.size() - 5, 5, "done\n") == 0) return content;
    SleepMs(5);
  }
  return "";
}

TEST(StartDetachedProcess, RunsInTheFolderAskedForWithItsStandardStreamsOnDevNull) {
  const std::string folder = std::string(testing::TempDir()) + "start folder";
  ASSERT_TRUE(MakeDirs(folder));
  const std::string out = folder + "/out";
  // The shell is the program under test here; $$ is its own process, whose streams we read.
  const std::string script =
      "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); printf '%s\\n' \"$(pwd)\" \"$streams\" "
      "done > \"$0\"";
  ProcessStart how;
  how.folder = folder;
  how.quiet = true;
  ASSERT_TRUE(StartDetachedProcess({"/bin/sh", "-c", script, out}, how));
  EXPECT_EQ(WaitForDoneFile(out), folder + "\n/dev/null\n/dev/null\n/dev/null\ndone\n");
}

// A secret handed to a program in its environment replaces ours of the same name (a name that only
// starts the same is another) and leaves the rest of ours as it is.
TEST(StartDetachedProcess, TheEnvironmentGivenIsAddedToOursInPlaceOfTheSameName) {
  const std::string out = std::string(testing::TempDir()) + "environment-out";
  setenv("TARVO_PROCESS_TEST_KEPT", "ours", 1);
  setenv("TARVO_PROCESS_TEST_SECRET", "ours", 1);
  setenv("TARVO_PROCESS_TEST_SECRET_LONGER", "ours too", 1);
  ProcessStart how;
  how.environment = {"TARVO_PROCESS_TEST_SECRET=given", "TARVO_PROCESS_TEST_NEW=a=b"};
  ASSERT_TRUE(StartDetachedProcess(
      {"/bin/sh", "-c", "env | grep '^TARVO_PROCESS_TEST_' | sort > \"$0\"; echo done >> \"$0\"", out}, how));
  EXPECT_EQ(WaitForDoneFile(out),
            "TARVO_PROCESS_TEST_KEPT=ours\nTARVO_PROCESS_TEST_NEW=a=b\nTARVO_PROCESS_TEST_SECRET=given\n"
            "TARVO_PROCESS_TEST_SECRET_LONGER=ours too\ndone\n");
  unsetenv("TARVO_PROCESS_TEST_KEPT");
  unsetenv("TARVO_PROCESS_TEST_SECRET");
  unsetenv("TARVO_PROCESS_TEST_SECRET_LONGER");
}

TEST(StartDetachedProcess, NothingStartsWithoutAProgramOrItsFolder) {
  const std::string marker = std::string(testing::TempDir()) + "marker";
  const std::string touch = "echo done > " + marker;
  struct Case {
    std::vector<std::string> args;
    std::string folder;
  } const cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"/nonexistent/program"}, ""},
      {{"sh", "-c", touch}, ""},  // a bare name is not looked up unless asked for
      {{"/bin/sh", "-c", touch}, "/nonexistent/folder"},
  };
  for (const Case& c : cases) {
    ProcessStart how;
    how.folder = c.folder;
    EXPECT_FALSE(StartDetachedProcess(c.args, how)) << testing::PrintToString(c.args);
  }
  ProcessStart search;
  search.searchPath = true;
  ASSERT_TRUE(StartDetachedProcess({"sh", "-c", touch}, search));
  EXPECT_EQ(WaitForDoneFile(marker), "done\n");
}

// The browser opener gets an http or https address as its one argument and nothing else; other
// schemes never reach it. A stand-in xdg-open on PATH records its arguments.
TEST(OpenWebAddress, OnlyWebAddressesReachTheOpenerAsOneArgument) {
  const std::string folder = std::string(testing::TempDir()) + "opener";
  ASSERT_TRUE(MakeDirs(folder));
  const std::string out = folder + "/args";
  std::ofstream(folder + "/xdg-open")
      << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << out << ".tmp\necho done >> " << out << ".tmp\nmv "
      << out << ".tmp " << out << "\n";
  ASSERT_EQ(chmod((folder + "/xdg-open").c_str(), 0700), 0);
  const char* oldPath = getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  setenv("PATH", (folder + ":" + savedPath).c_str(), 1);

  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "http://",
                              "/usr/bin/id", "-h http://x", ""})
    EXPECT_FALSE(OpenWebAddress(refused)) << refused;
  EXPECT_TRUE(OpenWebAddress("HTTPS://example.test/register.aspx?a=1;b=$(id)"));
  EXPECT_EQ(WaitForDoneFile(out), "1|HTTPS://example.test/register.aspx?a=1;b=$(id)|done\n");
  setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
