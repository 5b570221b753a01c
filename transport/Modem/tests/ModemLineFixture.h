#pragma once
// A fake modem on a pseudo-terminal mapped to a COM name, a per-test root folder (for win.ini),
// and the shortened waits of the modem code.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/core/Paths.h"
#include "tests/fakes/modem/FakeModem.h"
#include "transport/Modem/ModemTimings.h"

namespace Transport::Testing {

inline ModemTimings FastTimings() {
  ModemTimings t;
  t.portSettleMs = 5;
  t.threadReadyMs = 2000;
  t.initReplyMs = 2000;
  t.threadEndMs = 2000;
  t.blockWaitMs = 20;
  t.rateDelayMs = 20;
  t.commandGapMs = 5;
  t.silenceMs = 500;
  t.frameWaitMs = 50;
  t.closeWaitMs = 20;
  t.breakWaitMs = 1;
  return t;
}

class ModemLineTest : public ::testing::Test {
 protected:
  static constexpr int kPort = 3;
  static constexpr const char* kPortName = "COM3";
  static constexpr int kWaitMs = 3000;

  void SetUp() override {
    ASSERT_TRUE(modem_.Valid());
    modem_.MapPort(kPort);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::string(testing::TempDir()) + "modem_" + info->name() + "_" + std::to_string(getpid());
    ASSERT_TRUE(platform::MakeDirs(root_));
    setenv(platform::kUserRootVariable, root_.c_str(), 1);
  }

  Fakes::FakeModem modem_;
  std::string root_;
};

}  // namespace Transport::Testing
