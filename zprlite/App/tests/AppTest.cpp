// The program's start and its login: the command line's switch rule, and the login dialog
// against the program's own relay and the fake public pages.
#include <gtest/gtest.h>

#include "zprlite/App/App.h"

using namespace ZPRLite;

namespace {

TEST(ParseStartSwitch, OnlyExactlyOneExactSwitchCounts) {
  const struct {
    std::vector<std::string> arguments;
    StartSwitch expected;
  } cases[] = {
      {{"/install"}, StartSwitch::kInstall},
      {{"/uninstall"}, StartSwitch::kUninstall},
      {{}, StartSwitch::kNone},
      {{"/install "}, StartSwitch::kNone},
      {{"/INSTALL"}, StartSwitch::kNone},
      {{"-install"}, StartSwitch::kNone},
      {{"/install", "/uninstall"}, StartSwitch::kNone},
      {{"/uninstall", "x"}, StartSwitch::kNone},
      {{""}, StartSwitch::kNone},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(ParseStartSwitch(c.arguments), c.expected) << shown;
  }
}

}  // namespace
