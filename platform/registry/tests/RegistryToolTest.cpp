// The registry tool as an operator uses it: values written with set read back with get in each
// kind, a dump shows the tree with every value in an unambiguous form, and wrong command lines
// or missing keys are told apart by the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTool.h"

using namespace platform;

namespace {

// What one run of the tool leaves behind: its exit code and its two output streams, kept apart so
// that a test can check the printed result and the error text separately.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool inside the test process, with string streams in place of the standard ones. args
// holds only what follows the program name. What one call stores is still there for the next, so a
// set can be checked by a later get.
ToolRun Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = RunRegistryTool(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(RegistryTool, SetValuesReadBackWithGetInEachKind) {
  const std::string key = "HKCR\\CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}\\InprocServer32";
  // An empty name addresses the key's default value, which get reads below when it is given no
  // name.
  ASSERT_EQ(Tool({"set", key, "", "/opt/tarvo/lib/libtest_capture_control.so"}).code, kRegistryToolDone);
  ASSERT_EQ(Tool({"set", key, "ThreadingModel", "Apartment"}).code, kRegistryToolDone);
  // The root is written in its short form and in lower case here, and in upper case when read
  // back. The number goes in as hex and comes out as decimal: 0x10 is printed as 16.
  ASSERT_EQ(Tool({"set", "--dword", "hklm\\Software\\Uninstall", "NoModify", "0x10"}).code,
            kRegistryToolDone);
  // Bytes may be separated by a comma or a space, so "00,ff 7a" is three bytes, and get prints
  // them with spaces only. The long root name and HKCU lead to the same key.
  ASSERT_EQ(Tool({"set", "--binary", "HKEY_CURRENT_USER\\Blob", "Data", "00,ff 7a"}).code, kRegistryToolDone);

  EXPECT_EQ(Tool({"get", key}).out, "/opt/tarvo/lib/libtest_capture_control.so\n");
  // Key and value names match in any letter case, while the stored text keeps its own.
  EXPECT_EQ(
      Tool({"get", "hkcr\\clsid\\{5e50769c-7454-493d-b113-70ff9f7cb7e3}\\InprocServer32", "threadingmodel"})
          .out,
      "Apartment\n");
  EXPECT_EQ(Tool({"get", "HKLM\\Software\\Uninstall", "NoModify"}).out, "16\n");
  EXPECT_EQ(Tool({"get", "HKCU\\Blob", "Data"}).out, "00 ff 7a\n");

  // What a program reads from the same registry.
  ScopedKey opened;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Uninstall", KEY_READ, opened.Out()), ERROR_SUCCESS);
  uint32_t number = 0;
  ASSERT_EQ(RegQueryDword(opened.Get(), "NoModify", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 16u);
}

// A secret set by a script stays out of the process list: --value-file takes the value from a
// file's first line or standard input ("-"), in each kind.
TEST(RegistryTool, AValueFromAFileOrStandardInputIsSetAsGiven) {
  const std::string file = testing::TempDir() + "tarvoreg-value.txt";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the tool reads it. The value must stop before the CR LF.
  std::ofstream(file) << "ann-pass\r\nnot this line\n";
  ASSERT_EQ(Tool({"set", "HKCU\\Client", "Password", "--value-file", file}).code, kRegistryToolDone);
  EXPECT_EQ(Tool({"get", "HKCU\\Client", "Password"}).out, "ann-pass\n");
  // Opening the file again empties it first. The text then goes through the same number parsing as
  // an argument: 0x10 becomes 16.
  std::ofstream(file) << "0x10\n";
  ASSERT_EQ(Tool({"set", "--dword", "HKCU\\Client", "Port", "--value-file", file}).code, kRegistryToolDone);
  EXPECT_EQ(Tool({"get", "HKCU\\Client", "Port"}).out, "16\n");

  // Keeps a second descriptor for the real standard input, so that it can be put back after the
  // run.
  const int savedInput = dup(0);
  std::ofstream(file) << "from input\n";
  const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  // Descriptor 0 now refers to the file and stays open when the descriptor it was copied from is
  // closed.
  dup2(in, 0);
  close(in);
  // An end-of-file mark left on stdin by an earlier read could otherwise hide the new input.
  clearerr(stdin);
  const ToolRun fromInput = Tool({"set", "HKCU\\Client", "Email", "--value-file", "-"});
  // Standard input is restored before the result is asserted, because a failed ASSERT returns at
  // once and would leave descriptor 0 on the file.
  dup2(savedInput, 0);
  close(savedInput);
  clearerr(stdin);
  ASSERT_EQ(fromInput.code, kRegistryToolDone) << fromInput.err;
  EXPECT_EQ(Tool({"get", "HKCU\\Client", "Email"}).out, "from input\n");

  // A value file that cannot be read counts as a wrong command line, not as a failed registry
  // operation.
  const ToolRun missing = Tool({"set", "HKCU\\Client", "Other", "--value-file", file + ".missing"});
  EXPECT_EQ(missing.code, kRegistryToolUsage);
  EXPECT_NE(missing.err.find("cannot read the value file " + file + ".missing: No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(Tool({"get", "HKCU\\Client", "Other"}).code, kRegistryToolFailed) << "nothing was set";
}

TEST(RegistryTool, DumpShowsTheTreeWithEveryValue) {
  ASSERT_EQ(Tool({"set", "HKLM\\Tarvo\\Entry", "DisplayName", "Tarvo \"Sight\" C:\\x"}).code,
            kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "HKLM\\Tarvo\\Entry", "", "default"}).code, kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "--dword", "HKLM\\Tarvo\\Entry", "NoRepair", "1"}).code, kRegistryToolDone);
  // A binary value of no bytes is still a value: the dump shows it as "hex:" with nothing after
  // it.
  ASSERT_EQ(Tool({"set", "--binary", "HKLM\\Tarvo\\Entry\\Sub", "Empty", ""}).code, kRegistryToolDone);
  const ToolRun dump = Tool({"dump", "HKLM\\Tarvo"});
  ASSERT_EQ(dump.code, kRegistryToolDone) << dump.err;
  // The whole text is compared, so order and blank lines count. Tarvo holds no values but still
  // gets a header, the default value is shown as @, and quotes and backslashes are escaped, so
  // C:\x appears as C:\\x.
  EXPECT_EQ(dump.out,
            "[HKEY_LOCAL_MACHINE\\Tarvo]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Tarvo\\Entry]\n"
            "\"DisplayName\"=\"Tarvo \\\"Sight\\\" C:\\\\x\"\n"
            "@=\"default\"\n"
            "\"NoRepair\"=dword:00000001\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Tarvo\\Entry\\Sub]\n"
            "\"Empty\"=hex:\n"
            "\n");
  // Only single headers are looked for, since other tests may have left keys in the same registry.
  const ToolRun all = Tool({"dump"});
  EXPECT_EQ(all.code, kRegistryToolDone);
  EXPECT_NE(all.out.find("[HKEY_CLASSES_ROOT]\n"), std::string::npos);
  EXPECT_NE(all.out.find("[HKEY_LOCAL_MACHINE\\Tarvo\\Entry\\Sub]\n"), std::string::npos);
}

TEST(RegistryTool, FailuresAndWrongCommandLinesAreToldApart) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // The failed cases are well-formed commands that cannot be carried out; the usage cases cannot
  // be accepted as written. 4294967296 is one more than 32 bits can hold, "abc" leaves half a byte
  // over, and "zz" has no hex digits.
  const Case cases[] = {
      {{"get", "HKCU\\Missing"}, kRegistryToolFailed},
      {{"get", "HKCU", "missing value"}, kRegistryToolFailed},
      {{"dump", "HKLM\\Missing"}, kRegistryToolFailed},
      {{}, kRegistryToolUsage},
      {{"list"}, kRegistryToolUsage},
      {{"get"}, kRegistryToolUsage},
      {{"get", "HKXX\\Key"}, kRegistryToolUsage},
      {{"set", "HKCU\\Key", "name"}, kRegistryToolUsage},
      {{"set", "--dword", "HKCU\\Key", "name", "4294967296"}, kRegistryToolUsage},
      {{"set", "--dword", "HKCU\\Key", "name", "-1"}, kRegistryToolUsage},
      {{"set", "--binary", "HKCU\\Key", "name", "abc"}, kRegistryToolUsage},
      {{"set", "--binary", "HKCU\\Key", "name", "zz"}, kRegistryToolUsage},
      {{"register"}, kRegistryToolUsage},
      {{"register", "libtarvoxie.so"}, kRegistryToolFailed},  // not an absolute path
      {{"unregister", "/nonexistent/libtarvoxie.so"}, kRegistryToolFailed},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, c.code) << testing::PrintToString(c.args);
    EXPECT_FALSE(run.err.empty()) << testing::PrintToString(c.args);
  }
  // Nothing was written by the refused commands.
  EXPECT_EQ(Tool({"get", "HKCU\\Key", "name"}).code, kRegistryToolFailed);
}

}  // namespace

namespace {

// A root the tool cannot use is named with the system's reason for every command, never as a
// bare error number, and nothing of a result reaches standard output (a dump's first header
// would read as an empty registry); a wrong command line leaves a fresh root without a registry
// file.
TEST(RegistryTool, ARootItCannotUseIsNamedWithItsReasonAndAUsageErrorMakesNoFile) {
  const std::string folder = std::string(testing::TempDir()) + "tool_roots_" + std::to_string(getpid());
  ASSERT_TRUE(MakeDirs(folder));
  // A plain file in the place of the root folder makes its use fail with "Not a directory".
  const std::string file = folder + "/a-file";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  setenv(kUserRootVariable, file.c_str(), 1);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dump"}, {"dump", "HKCR"}, {"dump", "HKCU\\Key"}, {"get", "HKCU\\Key", "name"}, {"get", "HKLM"},
           {"set", "HKCU\\Key", "name", "text"}}) {
    const ToolRun run = Tool(args);
    EXPECT_EQ(run.code, kRegistryToolFailed) << args[0];
    EXPECT_EQ(run.out, "") << testing::PrintToString(args) << " printed part of a result it failed to make";
    EXPECT_NE(run.err.find("the per-user folder is refused: " + file + ": Not a directory"), std::string::npos)
        << args[0] << ": " << run.err;
    EXPECT_EQ(run.err.find("registry error"), std::string::npos) << args[0] << ": " << run.err;
  }
  // This path is only named, not created, so a registry file found there must come from the tool.
  const std::string fresh = folder + "/fresh";
  setenv(kUserRootVariable, fresh.c_str(), 1);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"get"}, {"get", "HKXX\\Key"}, {"set", "--dword", "HKCU\\Key", "name", "x"}, {"dump", "HKXX"}, {"--help"}}) {
    // The result is ignored, as only the effect on the disk matters here.
    Tool(args);
    struct stat st {};
    EXPECT_NE(stat((fresh + "/registry.db").c_str(), &st), 0) << testing::PrintToString(args);
  }
}

}  // namespace
