// The player control against the project's relay, with the test capture control broadcasting
// numbered pictures into the channel: the pictures the player draws count upwards, onstats comes
// at most once in five seconds of the control's clock, the broadcast's end reaches the page as
// one ondisconnect, a reconnect within the report delay keeps the new connection, the chat's
// private and public codes move the player between channels, and the player can go while it
// streams.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TarvoXIE/Player/tests/PlayerRelayFixture.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using Testing::kAdminPassword;
using Testing::kChannel;
using Testing::kPrivateChannel;
using Testing::PlayerPage;
using Testing::PlayerRelayTest;
using Testing::SteppedClock;

TEST_F(PlayerRelayTest, LivePicturesCountUpStatsAreRationedAndTheEndIsReportedOnce) {
  SteppedClock clock;
  PlayerPage page;
  StartBroadcast();
  Watch(page);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; }))
      << page.Get("StateString");

  // Each picture drawn shows a later number of the broadcast, unscaled in a window its size. A
  // slow viewer (a loaded machine, a sanitizer) may miss pictures the relay dropped for it, so a
  // step may skip some, but never repeats or goes back (a step of more than half the cycle).
  const std::vector<int> numbers = ShownNumbers(page, 5);
  ASSERT_EQ(numbers.size(), 5u) << "pictures shown: " << testing::PrintToString(numbers);
  for (size_t i = 1; i < numbers.size(); ++i) {
    const int step = (numbers[i] - numbers[i - 1] + 16) % 16;
    EXPECT_TRUE(step >= 1 && step <= 8) << testing::PrintToString(numbers);
  }
  // Kept with the test folder (ZPR_KEEP_TEST_TMP) for a person to look at.
  SaveWindowScreenshot(page.window.Get(), testing::TempDir() + "player-relay.png");

  // The loader reports statistics many times a second; the page hears none until five seconds
  // of the clock have passed since connect, then one, and again one after five more.
  page.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(page.Count("onstats"), 0u);
  clock.Advance(kStatsPeriodMs);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("onstats") == 1; }));
  page.Pump(std::chrono::milliseconds(500));
  EXPECT_EQ(page.Count("onstats"), 1u);
  clock.Advance(kStatsPeriodMs);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("onstats") == 2; }));
  const std::string stats = page.events.back();
  EXPECT_EQ(stats.rfind("onstats ", 0), 0u) << stats;

  // The broadcast ends; the relay keeps its viewers on keep-alives until it goes itself, and the
  // page hears the end once.
  StopBroadcast();
  page.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(page.Count("ondisconnect"), 0u);
  m_relay.reset();
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("ondisconnect") == 1; }));
  page.Pump(std::chrono::milliseconds(kEndReportDelayMs + 300));
  EXPECT_EQ(page.Count("ondisconnect"), 1u) << testing::PrintToString(page.events);
  EXPECT_EQ(page.Get("StateString").rfind("Disconnected", 0), 0u);
}

// The channel's owner closes it while the page watches it: the viewer's connection ends with it,
// and the page hears that as it hears any end (one ondisconnect, StateString "Disconnected").
TEST_F(PlayerRelayTest, TheOwnerClosingTheChannelReachesThePage) {
  PlayerPage page;
  StartBroadcast();
  Watch(page);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString") == "Connected."; }))
      << page.Get("StateString");
  ASSERT_EQ(ShownNumbers(page, 2).size(), 2u);
  const std::string id = m_owner.OpenChannel(kChannel);
  ASSERT_FALSE(id.empty());
  ZPRKernel::RefPtr<ZPRRelay::ChannelStub> channel = m_owner.Bind<ZPRRelay::ChannelStub>(id);
  ASSERT_TRUE(channel);
  ASSERT_GE(channel->Close(kAdminPassword), 0);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Count("ondisconnect") == 1; }))
      << testing::PrintToString(page.events);
  EXPECT_EQ(page.Get("StateString").rfind("Disconnected", 0), 0u) << page.Get("StateString");
}

TEST_F(PlayerRelayTest, AReconnectWithinTheReportDelayKeepsTheNewConnection) {
  PlayerPage page;
  StartBroadcast();
  Watch(page);
  ASSERT_EQ(ShownNumbers(page, 2).size(), 2u);
  ASSERT_EQ(page.Call("disconnect"), S_OK);
  ASSERT_EQ(page.Call("connect"), S_OK);
  // Well past the first connection's report delay: its late report ends nothing.
  page.Pump(std::chrono::milliseconds(kEndReportDelayMs + 800));
  EXPECT_EQ(page.Count("ondisconnect"), 0u) << testing::PrintToString(page.events);
  EXPECT_EQ(page.Get("StateString"), "Connected.");
  EXPECT_EQ(ShownNumbers(page, 3).size(), 3u) << "the new connection's pictures are drawn";
}

// The chat's private code moves the player to the channel it names, the public code back to the
// channel the page set. Only the private channel has a broadcast: the relay ends a viewer of the
// public one at once.
TEST_F(PlayerRelayTest, PrivateAndPublicCodesSwitchTheChannel) {
  PlayerPage page;
  StartBroadcast(kPrivateChannel);
  Watch(page, kChannel);
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString").rfind("Disconnected: ", 0) == 0; }));

  const std::string parameters = std::string("ch=\"") + kPrivateChannel + "\" rk=\"k1\"";
  std::string privateMessage = std::string("\0\1x\0", 4) + static_cast<char>(parameters.size()) + parameters;
  BSTR message = SysAllocStringByteLen(privateMessage.data(), static_cast<uint32_t>(privateMessage.size()));
  EXPECT_EQ(page.control->AddMessage(12, message, static_cast<int16_t>(privateMessage.size())), S_OK);
  SysFreeString(message);
  EXPECT_EQ(page.Get("Channel"), kPrivateChannel);
  EXPECT_EQ(page.Get("ReferenceKey"), "k1");
  EXPECT_EQ(ShownNumbers(page, 2).size(), 2u) << "the private channel's pictures are drawn";
  EXPECT_EQ(page.Get("StateString"), "Connected.");

  const std::string publicMessage("\0\2ab", 4);
  message = SysAllocStringByteLen(publicMessage.data(), 4);
  EXPECT_EQ(page.control->AddMessage(13, message, 4), S_OK);
  SysFreeString(message);
  EXPECT_EQ(page.Get("Channel"), kChannel);
  // The page never set a reference key, so the private one stays.
  EXPECT_EQ(page.Get("ReferenceKey"), "k1");
  ASSERT_TRUE(page.PumpUntil([&] { return page.Get("StateString").rfind("Disconnected: ", 0) == 0; }))
      << "the public channel has no broadcast";
}

// The player goes while pictures stream in, again and again: its loader's site closes before
// the player disconnects, so the loader thread's reports of that end (OnDisconnected) never
// reach a player on its way out, nor its loader's place once cleared; the sanitizer builds
// watch for both. Nor does the player wait out a report's bound while it goes.
TEST_F(PlayerRelayTest, ThePlayerGoesWhileItStreams) {
  StartBroadcast();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto page = std::make_unique<PlayerPage>();
    Watch(*page);
    ASSERT_EQ(ShownNumbers(*page, 2).size(), 2u);
    const auto before = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(Testing::kSendingWaitMs / 2));
  }
}

}  // namespace
}  // namespace TarvoXIE
