#pragma once
// Gives each test a root folder of its own, so its registry and INI files start empty.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/core/Paths.h"

namespace platform::Testing {

class TempRootTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::string(testing::TempDir()) + "registry_" + info->test_suite_name() + "_" + info->name() +
            "_" + std::to_string(getpid());
    ASSERT_TRUE(platform::MakeDirs(root_));
    setenv(platform::kUserRootVariable, root_.c_str(), 1);
  }
  std::string root_;
};

}  // namespace platform::Testing
