// The capture-server program as the main job runs it and stops it: headless, logged in and
// broadcasting the synthetic camera through the browser library's capture control to a public
// relay, then sent SIGTERM (as the job's stop does) or SIGINT (Ctrl-C). Either ends it as the main
// dialog's Exit does: the channel at the relay is closed, the user is logged off at the public
// pages, the capture window's settings are in win.ini, and the program ends with 0.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "Capture/Options/CaptureProfile.h"
#include "tests/support/ChildProcess.h"
#include "platform/registry/Profile.h"
#include "relay/Server/tests/MediaClient.h"
#include "tests/mainroad/ZprliteProgram.h"

namespace Testing {
namespace {

using namespace platform;
using DeskViewer::Testing::ChildProcess;
using ZPRRelay::Testing::RelayClient;

constexpr uint32_t kBroadcastWaitMs = 30000;
constexpr uint32_t kExitWaitMs = 30000;

class ZprliteStopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(ZprliteStopSignalTest, EndsAsTheMainDialogsExitDoes) {
  const int stopSignal = GetParam();
  PublicSide side;
  ASSERT_TRUE(side.Ready());

  ChildProcess zprlite({ZPRLITE_PROGRAM, "--login", "alice", "pw", "--start"},
                       ::testing::TempDir() + "zprlite-signal-" + std::to_string(stopSignal) + ".out");
  ASSERT_TRUE(zprlite.Started());
  ASSERT_TRUE(ZPRRelay::Testing::ServedViewer(side.relay.MediaPort(), "alice", kBroadcastWaitMs))
      << zprlite.Output();
  RelayClient client(side.relay.BrokerAddress());
  ASSERT_NE(client.OpenChannel("alice"), "") << "the channel is on the air";
  EXPECT_TRUE(side.web.Logouts().empty());

  EXPECT_EQ(zprlite.Stop(kExitWaitMs, stopSignal), 0) << zprlite.Output();
  EXPECT_EQ(client.OpenChannel("alice"), "") << "the program closed its channel";
  EXPECT_TRUE(WaitFor([&] { return !side.web.Logouts().empty(); }, 5000)) << "the user is logged off";
  // The capture window's settings: where it stood and which devices it used.
  EXPECT_NE(GetProfileString(Capture::kCaptureProfileSection, "VideoDevice", "none"), "none");
  EXPECT_NE(GetProfileString(Capture::kCaptureProfileSection, "R", "none"), "none");
}

INSTANTIATE_TEST_SUITE_P(Signals, ZprliteStopSignalTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "Terminate" : "Interrupt");
                         });

}  // namespace
}  // namespace Testing
