// The serial modem driver against a fake modem on a pseudo-terminal: initialisation, dialling,
// answering, blocks both ways, hanging up, the peer's escape and the failures that end a call.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/Profile.h"
#include "shared/DebugPrint.h"
#include "transport/Modem/ModemBlock.h"
#include "transport/Modem/ModemDriver.h"
#include "transport/Modem/tests/ModemLineFixture.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

using Fakes::Bytes;

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Collects what the driver reports.
class Reports {
 public:
  // The handlers hold this object's address and may run on driver threads. The fixture owns it and
  // each test owns its driver, so the driver is gone before the reports are.
  ModemEvents Events() {
    ModemEvents e;
    e.stateChanged = [this](int state) { Add(states_, state); };
    e.callerId = [this](const char* id) { Add(callerIds_, std::string(id)); };
    e.blockReceived = [this](int bytes) { Add(blockBytes_, bytes); };
    return e;
  }
  // Looks through the whole history, so a state that has already been and gone still counts. For
  // the same reason a test that reuses the object must call Clear first, or an old entry satisfies
  // the wait.
  bool WaitForState(int state, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
      for (int s : states_)
        if (s == state) return true;
      return false;
    });
  }
  bool WaitForBlocks(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return blockBytes_.size() >= count; });
  }
  bool WaitForCallerIds(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return callerIds_.size() >= count; });
  }
  std::vector<int> States() { return Get(states_); }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    states_.clear();
    callerIds_.clear();
    blockBytes_.clear();
  }
  std::vector<std::string> CallerIds() { return Get(callerIds_); }

 private:
  template <typename T>
  void Add(std::vector<T>& to, T value) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      to.push_back(value);
    }
    changed_.notify_all();
  }
  template <typename T>
  std::vector<T> Get(const std::vector<T>& from) {
    std::lock_guard<std::mutex> hold(lock_);
    // The copy is made before the lock is let go, so a test can compare it while reports still
    // come in.
    return from;
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> states_;
  std::vector<std::string> callerIds_;
  std::vector<int> blockBytes_;
};

class ModemDriverTest : public ModemLineTest {
 protected:
  std::unique_ptr<ModemDriver> Open(size_t ringSize = ModemDriver::kRingSize) {
    return std::make_unique<ModemDriver>(kPortName, 57600, reports_.Events(), FastTimings(), ringSize);
  }
  // Opens, dials and waits until the call stands.
  std::unique_ptr<ModemDriver> Connect(size_t ringSize = ModemDriver::kRingSize) {
    auto driver = Open(ringSize);
    EXPECT_EQ(driver->Dial("555"), 0);
    EXPECT_TRUE(reports_.WaitForState(kModemConnected, kWaitMs));
    // The driver's report and the fake modem's switch to data mode are separate events; both are
    // awaited, so that a test may send data from either side at once.
    EXPECT_TRUE(modem_.WaitForDataMode(true, kWaitMs));
    return driver;
  }
  // Waits until the driver holds a complete block.
  bool WaitForBlock(ModemDriver& driver) { return driver.ReadyEvent().Wait(kWaitMs); }

  Reports reports_;
};

// The command is AT, the initialization string, DT and the number. Without a setting the string is
// W2\N2; the second round writes X4&K0 before it opens a new driver, and the command shows it.
TEST_F(ModemDriverTest, InitialisesTheModemAndDialsWithTheInitialisationString) {
  struct Case {
    const char* setting;  // null: none in win.ini
    const char* command;
  } cases[] = {
      {nullptr, "ATW2\\N2DT555-0199"},
      {"X4&K0", "ATX4&K0DT555-0199"},
  };
  for (const Case& c : cases) {
    if (c.setting != nullptr) {
      ASSERT_TRUE(platform::WriteProfileString("ZPRModem", "InitializationString", c.setting));
    }
    modem_.SetEcho(true);  // the echo of each command is no result line
    auto driver = Open();
    ASSERT_EQ(driver->State(), kModemIdle);
    EXPECT_TRUE(driver->IsOpen());
    EXPECT_FALSE(driver->IsBusy());
    EXPECT_TRUE(reports_.States().empty());  // the idle state after "ATZ" comes without notice
    ASSERT_EQ(driver->Dial("555-0199"), 0);
    EXPECT_TRUE(modem_.WaitForCommand(c.command, kWaitMs)) << c.command;
    ASSERT_TRUE(reports_.WaitForState(kModemConnected, kWaitMs));
    EXPECT_EQ(reports_.States(), (std::vector<int>{kModemDialling, kModemConnected}));
    EXPECT_TRUE(driver->IsConnected());
    EXPECT_TRUE(driver->IsBusy());
    // The driver goes before the carrier is dropped and the reports are cleared, so nothing it
    // says can land in the next round's exact list of states.
    driver.reset();
    modem_.DropCarrier();
    reports_.Clear();
  }
  EXPECT_EQ(modem_.Commands().front(), "ATZ");
}

TEST_F(ModemDriverTest, ATZAnsweredWithAnErrorLeavesTheDriverClosed) {
  modem_.SetInitReply("ERROR");
  Shared::SetDebugPrintEnabled(true);
  auto driver = Open();
  Shared::SetDebugPrintEnabled(false);
  std::ifstream trace(root_ + "/" + Shared::DebugPrintFileName());
  const std::string traced((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
  EXPECT_NE(traced.find("Wait for init error: ERROR..."), std::string::npos) << traced;
  EXPECT_EQ(driver->State(), kModemClosed);
  EXPECT_FALSE(driver->IsOpen());
  // Even a proper number is refused in this state; the command list below shows that only ATZ went
  // out.
  EXPECT_EQ(driver->Dial("555"), ModemDriver::kDialRefused);  // no command reaches a dead port
  EXPECT_EQ(modem_.Commands(), std::vector<std::string>{"ATZ"});
}

// Two ways to fail: COM77 is mapped to a path that does not exist, and a device path is given
// where a COM name is needed. Neither needs the fake modem, so this test uses no fixture.
TEST(ModemDriverPort, AMissingPortLeavesTheDriverClosed) {
  ::setenv("TARVO_COM77", "/nonexistent/tty", 1);
  ModemDriver driver("COM77", 57600, {}, FastTimings());
  EXPECT_EQ(driver.State(), kModemClosed);
  EXPECT_FALSE(driver.IsOpen());
  ModemDriver unnamed("/dev/ttyS0", 57600, {}, FastTimings());  // not a port name
  EXPECT_FALSE(unnamed.IsOpen());
}

// A refused number takes the driver from idle to closed, so from the second row on it is closed
// already. Those rows still report the number's fault, which shows that the number is checked
// before the state. The last row has only allowed characters and fails by its length.
TEST_F(ModemDriverTest, DialTakesOnlyDiallingCharacters) {
  auto driver = Open();
  struct Case {
    const char* phone;
    int result;
  } cases[] = {
      {nullptr, ModemDriver::kDialNoNumber},
      {"", ModemDriver::kDialNoNumber},
      {"555;H", ModemDriver::kDialBadNumber},
      {"555\rATH", ModemDriver::kDialBadNumber},
      {"555+++", ModemDriver::kDialBadNumber},
      {"5550000000000000000000000000000000000000000000000000000000000000001", ModemDriver::kDialBadNumber},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver->Dial(c.phone), c.result) << (c.phone ? c.phone : "(none)");
    EXPECT_EQ(driver->State(), kModemClosed);
  }
  // Nothing of the number with ATH in it may go out: its CR would end the dial command and ATH
  // would run as a second one.
  EXPECT_EQ(modem_.Commands(), std::vector<std::string>{"ATZ"});
}

// NO CARRIER while dialling ends in idle, not closed, since the modem itself still answers.
TEST_F(ModemDriverTest, AFailedDialReturnsToIdle) {
  modem_.SetDialReply("NO CARRIER");
  auto driver = Open();
  ASSERT_EQ(driver->Dial("555"), 0);
  ASSERT_TRUE(reports_.WaitForState(kModemIdle, kWaitMs));
  EXPECT_EQ(reports_.States(), (std::vector<int>{kModemDialling, kModemIdle}));
}

TEST_F(ModemDriverTest, ARingIsReportedAndAnswered) {
  auto driver = Open();
  modem_.Ring();
  ASSERT_TRUE(reports_.WaitForState(kModemRinging, kWaitMs));
  // The caller id is reported just after the ringing state.
  ASSERT_TRUE(reports_.WaitForCallerIds(1, kWaitMs));
  EXPECT_EQ(reports_.CallerIds(), std::vector<std::string>{"unknown"});
  ASSERT_EQ(driver->Answer(), 0);
  EXPECT_TRUE(modem_.WaitForCommand("AT A", kWaitMs));
  ASSERT_TRUE(reports_.WaitForState(kModemConnected, kWaitMs));
  EXPECT_EQ(reports_.States(), (std::vector<int>{kModemRinging, kModemAnswering, kModemConnected}));
}

TEST_F(ModemDriverTest, BlocksTravelBothWaysOnlyDuringACall) {
  auto driver = Open();
  const Bytes out = {'g', '+', '+', '+', 0xC0, 0xC1, 0xDB, '\r', 0x00};
  EXPECT_EQ(driver->Send(out.data(), static_cast<int>(out.size())), 0);  // idle: nothing sent
  ASSERT_EQ(driver->Dial("555"), 0);
  ASSERT_TRUE(reports_.WaitForState(kModemConnected, kWaitMs));

  // The result counts the 9 payload bytes, not the longer escaped block.
  EXPECT_EQ(driver->Send(out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
  ASSERT_TRUE(modem_.WaitForBlocks(1, kWaitMs));
  EXPECT_EQ(modem_.Blocks(), std::vector<Bytes>{out});
  EXPECT_EQ(modem_.Escapes(), 0);  // the payload's '+' bytes never form the escape

  const Bytes in = FromText("frame\r+\xC0");
  modem_.SendBlock(in);
  ASSERT_TRUE(reports_.WaitForBlocks(1, kWaitMs));
  // Checked without a wait, so the driver must set the event before it reports the block.
  EXPECT_TRUE(driver->ReadyEvent().IsSet());
  Shared::MemPtr<uint8_t> block;
  ASSERT_EQ(driver->ReadBlock(&block), static_cast<int>(in.size()));
  EXPECT_EQ(Bytes(block.get(), block.get() + in.size()), in);
  EXPECT_FALSE(driver->ReadyEvent().IsSet());
  EXPECT_EQ(driver->ReadBlock(&block), 0);
}

TEST_F(ModemDriverTest, ABadBlockFromTheLineCostsOnlyItself) {
  auto driver = Connect();
  Bytes bad = MakeCheckedBlock(reinterpret_cast<const uint8_t*>("bad"), 3);
  // Turns the checksum 0x5E into 0x1E, which is no special byte either, so the block still arrives
  // whole and fails only on its sum.
  bad[1] ^= 0x40;
  modem_.SendRaw(bad);
  modem_.SendBlock(FromText("good"));
  uint8_t buffer[64];
  ASSERT_TRUE(WaitForBlock(*driver));
  EXPECT_EQ(driver->ReadBlock(buffer, sizeof buffer), kBlockBadChecksum);
  // The bad block alone may have set the event before, so the good one is awaited anew.
  ASSERT_TRUE(WaitForBlock(*driver));
  ASSERT_EQ(driver->ReadBlock(buffer, sizeof buffer), 4);
  EXPECT_EQ(Bytes(buffer, buffer + 4), FromText("good"));
}

TEST_F(ModemDriverTest, SixBeginsFromThePeerDiscardWhatCameBefore) {
  auto driver = Connect();
  modem_.SendBlock(FromText("stale"));
  ASSERT_TRUE(WaitForBlock(*driver));
  modem_.SendRaw(Bytes(6, kBlockBegin));
  modem_.SendBlock(FromText("fresh"));
  // Counts reports, not blocks held: "stale" was reported before it was discarded, so "fresh" is
  // the second.
  ASSERT_TRUE(reports_.WaitForBlocks(2, kWaitMs));
  uint8_t buffer[64];
  ASSERT_EQ(driver->ReadBlock(buffer, sizeof buffer), 5);
  EXPECT_EQ(Bytes(buffer, buffer + 5), FromText("fresh"));
  EXPECT_EQ(driver->ReadBlock(buffer, sizeof buffer), 0);
}

TEST_F(ModemDriverTest, HangingUpLeavesDataModeWithTheEscapeThenSendsATH) {
  auto driver = Connect();
  ASSERT_EQ(driver->HangUp(), 0);
  // In data mode the modem would take ATH as data for the peer, so the escape must come first;
  // exactly one is counted.
  EXPECT_TRUE(modem_.WaitForCommand("ATH", kWaitMs));
  EXPECT_EQ(modem_.Escapes(), 1);
  EXPECT_EQ(driver->State(), kModemIdle);
  EXPECT_EQ(reports_.States().back(), kModemIdle);
}

TEST_F(ModemDriverTest, ThePeersEscapeEndsTheCall) {
  auto driver = Connect();
  // Sent raw, because a block would carry each plus as 0xDB 0xDE and the driver would see no
  // escape.
  modem_.SendRaw(FromText("+++"));
  ASSERT_TRUE(reports_.WaitForState(kModemIdle, kWaitMs));
  EXPECT_TRUE(modem_.WaitForCommand("ATH", kWaitMs));
  EXPECT_FALSE(driver->IsConnected());
}

TEST_F(ModemDriverTest, ALineThatGoesAwayEndsTheCallWithANotice) {
  auto driver = Connect();
  modem_.Unplug();
  // Closed, not idle as after a hang-up: with the line gone there is no modem left to take a
  // command.
  EXPECT_TRUE(reports_.WaitForState(kModemClosed, kWaitMs));
  EXPECT_FALSE(driver->IsConnected());
}

TEST_F(ModemDriverTest, AFullSendRingEndsTheCallWithANotice) {
  auto driver = Connect(64);
  const Bytes big(100, 'x');
  // 100 payload bytes can't fit in a ring of 64. That gives -1 and ends the call, while the later
  // 0 means that no call stands.
  EXPECT_EQ(driver->Send(big.data(), static_cast<int>(big.size())), -1);
  EXPECT_TRUE(reports_.WaitForState(kModemClosed, kWaitMs));
  EXPECT_EQ(driver->Send(big.data(), 1), 0);  // the call is over
}

}  // namespace
}  // namespace Transport
