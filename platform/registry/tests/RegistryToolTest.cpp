// The registry tool as an operator uses it: values written with set read back with get in each
// kind, a dump shows the tree with every value in an unambiguous form, and wrong command lines
// or missing keys are told apart by the exit code.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTool.h"

using namespace platform;

namespace {

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

ToolRun Tool(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int code = RunRegistryTool(args, out, err);
  return {code, out.str(), err.str()};
}

TEST(RegistryTool, SetValuesReadBackWithGetInEachKind) {
  const std::string key = "HKCR\\CLSID\\{5E50769C-7454-493D-B113-70FF9F7CB7E3}\\InprocServer32";
  ASSERT_EQ(Tool({"set", key, "", "/opt/tarvo/lib/libtest_capture_control.so"}).code, kRegistryToolDone);
  ASSERT_EQ(Tool({"set", key, "ThreadingModel", "Apartment"}).code, kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "--dword", "hklm\\Software\\Uninstall", "NoModify", "0x10"}).code,
            kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "--binary", "HKEY_CURRENT_USER\\Blob", "Data", "00,ff 7a"}).code, kRegistryToolDone);

  EXPECT_EQ(Tool({"get", key}).out, "/opt/tarvo/lib/libtest_capture_control.so\n");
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

TEST(RegistryTool, DumpShowsTheTreeWithEveryValue) {
  ASSERT_EQ(Tool({"set", "HKLM\\Tarvo\\Entry", "DisplayName", "Tarvo \"Sight\" C:\\x"}).code,
            kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "HKLM\\Tarvo\\Entry", "", "default"}).code, kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "--dword", "HKLM\\Tarvo\\Entry", "NoRepair", "1"}).code, kRegistryToolDone);
  ASSERT_EQ(Tool({"set", "--binary", "HKLM\\Tarvo\\Entry\\Sub", "Empty", ""}).code, kRegistryToolDone);
  const ToolRun dump = Tool({"dump", "HKLM\\Tarvo"});
  ASSERT_EQ(dump.code, kRegistryToolDone) << dump.err;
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
