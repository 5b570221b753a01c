// The player on a page as xiehost hosts it, driven by a page script that waits on each of its
// events by the name the control gives it: the statistics and the end of a live channel of the
// project's relay (onstats, ondisconnect), and, as the relay sends neither, a stream server's
// filling and refusal (onbuffering, onnoaccess).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TarvoXIE/Host/testing/ScriptedPage.h"
#include "TarvoXIE/Player/tests/PlayerRelayFixture.h"
#include "tests/fakes/FakeStreamServer.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FramePacket.h"

namespace TarvoXIE {
namespace {

using namespace platform;
using Testing::kChannel;
using Testing::PlayerClass;
using Testing::PlayerRelayTest;
using Testing::ScriptedPage;
using Testing::SteppedClock;

constexpr uint32_t kScriptWaitMs = 15000;
constexpr int kRefusalCode = 7;

// A packet that tells a viewer it has no access, with the server's code.
std::string NoAccessPacket() {
  Transport::CFramePacket packet(Transport::kNetworkVersion);
  packet.AddItem(new Transport::CEmptyItem(Transport::kItemNoAccess));
  packet.AddItem(new Transport::CIntItem(kRefusalCode));
  std::string bytes(static_cast<size_t>(packet.GetSize()), '\0');
  int written = 0;
  packet.Write(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), &written);
  bytes.resize(static_cast<size_t>(written));
  return bytes;
}

std::string PlayerObject(const std::string& id, int mode, const std::string& source, int bufferTime) {
  return "<object id=\"" + id +
         "\" classid=\"clsid:9D82A78B-359E-448C-9FCE-5178462BD6EE\" width=\"160\" height=\"120\">"
         "<param name=\"mode\" value=\"" +
         std::to_string(mode) + "\"><param name=\"src\" value=\"" + source +
         "\"><param name=\"UserName\" value=\"viewer\"><param name=\"Channel\" value=\"" + kChannel +
         "\"><param name=\"buffertime\" value=\"" + std::to_string(bufferTime) + "\"></object>\n";
}

TEST_F(PlayerRelayTest, APageScriptWaitsOnEachOfThePlayersEventsByName) {
  SteppedClock clock;
  PlayerClass playerClass;
  Fakes::FakeStreamServer server;
  server.QueueForViewers(NoAccessPacket());
  StartBroadcast();

  ScriptedPage page;
  ASSERT_EQ(page.Host(PlayerObject("filling", 0, server.Url(), 1000) + PlayerObject("refused", 0, server.Url(), 0) +
                      PlayerObject("live", 4, Address(), 0)),
            3)
      << page.Transcript();

  // A buffered stream reports its filling; an unbuffered one hands on the server's refusal at
  // once. The page's own disconnect of each is reported as the end of its connection.
  page.Run({"call filling.connect", "wait onbuffering", "call filling.disconnect", "wait ondisconnect",
            "call refused.connect", "wait onnoaccess", "call refused.disconnect", "wait ondisconnect"});
  ASSERT_TRUE(page.PumpUntil([&] { return page.PrintedStartingWith("wait ondisconnect ok").size() == 2; },
                             kScriptWaitMs))
      << page.Transcript();
  for (const char* line : {"wait onbuffering ok", "wait onnoaccess ok", "event filling.ondisconnect",
                           "event refused.ondisconnect"})
    EXPECT_TRUE(page.Printed(line)) << line << "\n" << page.Transcript();
  EXPECT_FALSE(page.PrintedStartingWith("event filling.onbuffering ").empty()) << page.Transcript();
  EXPECT_TRUE(page.Printed("event refused.onnoaccess " + std::to_string(kRefusalCode))) << page.Transcript();

  // The live channel: statistics once five seconds of the control's clock have passed, and the
  // end of the connection when the relay goes.
  page.Run({"call live.connect"});
  ASSERT_TRUE(page.PumpUntilPrinted("call live.connect ok", kScriptWaitMs)) << page.Transcript();
  page.Run({"wait onstats"});
  clock.Advance(kStatsPeriodMs);
  ASSERT_TRUE(page.PumpUntilPrinted("wait onstats ok", kScriptWaitMs)) << page.Transcript();
  EXPECT_FALSE(page.PrintedStartingWith("event live.onstats ").empty()) << page.Transcript();

  StopBroadcast();
  m_relay.reset();
  page.Run({"wait ondisconnect"});
  ASSERT_TRUE(page.PumpUntil([&] { return page.PrintedStartingWith("wait ondisconnect ok").size() == 3; },
                             kScriptWaitMs))
      << page.Transcript();
  EXPECT_TRUE(page.Printed("event live.ondisconnect")) << page.Transcript();
  // Every event came by its name.
  for (const char* object : {"filling", "refused", "live"})
    EXPECT_TRUE(page.PrintedStartingWith(std::string("event ") + object + ".event").empty()) << page.Transcript();
}

}  // namespace
}  // namespace TarvoXIE
