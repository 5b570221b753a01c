// The modem link against the fake camera station: the rate, one frame per "get", the silence
// re-request, frame numbering with its break requests, bad blocks, input and stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/MovableClock.h"
#include "tests/fakes/modem/FakeCamera.h"
#include "transport/Modem/ModemBlock.h"
#include "transport/Modem/ModemLink.h"
#include "transport/Modem/tests/ModemLineFixture.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

using Fakes::Bytes;
using Fakes::FakeCamera;

constexpr const char* kParams = "rate=\"57600\" port=\"COM3\" phone=\"4711\"";

// Hears the call states the link's driver reports.
class CallListener : public ITransportListener {
 public:
  int OnTransportOpen(CDatagramTransport*, const platform::Event*) override { return 1; }
  void OnCallState(int state) override {
    if (state == kModemConnected) connected.Set();
  }
  void OnCallerId(const char*) override {}
  void OnBlockReceived(int) override {}
  platform::Event connected;
};

class ModemLinkTest : public ModemLineTest {
 protected:
  std::unique_ptr<CModemLink> MakeLink(const ModemTimings& timings = FastTimings()) {
    return std::make_unique<CModemLink>(&listener_, timings);
  }
  // Opens, waits for the call and sends the rate.
  std::unique_ptr<CModemLink> Connect(const ModemTimings& timings = FastTimings()) {
    auto link = MakeLink(timings);
    EXPECT_EQ(link->Open(kParams, &stop_), 0);
    EXPECT_TRUE(listener_.connected.Wait(kWaitMs));
    EXPECT_EQ(link->SendRate(), 1);
    return link;
  }
  // Waits until a block from the station is there, then lets the link take it.
  int Receive(CModemLink& link, ModemFrame* frame) {
    if (!link.Driver()->ReadyEvent()->Wait(kWaitMs)) return -100;
    return link.ReceiveFrame(frame);
  }
  int CountBreaks() {
    int n = 0;
    for (const std::string& t : camera_.Texts()) n += t.rfind("br=", 0) == 0 ? 1 : 0;
    return n;
  }

  FakeCamera camera_{modem_};
  platform::Event stop_;
  CallListener listener_;
  std::unique_ptr<ModemFrame> frame_ = std::make_unique<ModemFrame>();
};

TEST_F(ModemLinkTest, DialsThenSendsTheRateAndTheFirstGetOnce) {
  auto link = Connect();
  EXPECT_TRUE(modem_.WaitForCommand("ATW2\\N2DT4711", kWaitMs));
  ASSERT_TRUE(camera_.WaitForText("get", 1, kWaitMs));
  EXPECT_EQ(camera_.Texts(), (std::vector<std::string>{"rt=57600", "get"}));
  EXPECT_EQ(link->SendRate(), 0);
}

TEST_F(ModemLinkTest, OpenRefusesRatesThatAreNoNumberAndCallsThatCannotBeMade) {
  struct Case {
    const char* params;
    int result;
  } cases[] = {
      {"rate=\"57600 ATH\" port=\"COM3\"", CModemLink::kOpenBadRate},
      {"rate=\"123456789012\" port=\"COM3\"", CModemLink::kOpenBadRate},
      {"rate=\"\" port=\"COM3\"", CModemLink::kOpenBadRate},
      {"port=\"LPT1\"", CModemLink::kOpenDialRefused},
      {"port=\"COM3\" phone=\"1;H\"", CModemLink::kOpenDialRefused},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeLink()->Open(c.params, &stop_), c.result) << c.params;
}

TEST_F(ModemLinkTest, EachGetBringsOneFrameWithoutItsTrailer) {
  const Bytes key = FakeCamera::MakeFrame(7, true, 300);
  const Bytes next = FakeCamera::MakeFrame(8, false, 20);
  camera_.Queue(key);
  camera_.Queue(next);
  auto link = Connect();
  ASSERT_EQ(Receive(*link, frame_.get()), CModemLink::kFrameReceived);
  EXPECT_EQ(Bytes(frame_->payload, frame_->payload + frame_->length), FakeCamera::Picture(key));
  EXPECT_NE(frame_->key, 0u);
  ASSERT_EQ(Receive(*link, frame_.get()), CModemLink::kFrameReceived);
  EXPECT_EQ(Bytes(frame_->payload, frame_->payload + frame_->length), FakeCamera::Picture(next));
  EXPECT_EQ(frame_->key, 0u);
  EXPECT_TRUE(camera_.WaitForText("get", 3, kWaitMs));  // the first, then one per frame read
}

TEST_F(ModemLinkTest, FrameNumbersFollowEachOtherOrAskForABreak) {
  struct Step {
    uint8_t number;
    bool key;
    int result;
    const char* breakText;  // what the link asks for, if anything
  } steps[] = {
      {30, true, CModemLink::kFrameReceived, nullptr},  // a key frame starts anywhere
      {31, false, CModemLink::kFrameReceived, nullptr},
      {1, false, CModemLink::kNoFrame, "br=31"},        // 0 is missing
      {0, false, CModemLink::kFrameReceived, nullptr},  // after 31 comes 0
      {9, true, CModemLink::kFrameReceived, nullptr},
      {10, false, CModemLink::kFrameReceived, nullptr},
  };
  for (const Step& s : steps) camera_.Queue(FakeCamera::MakeFrame(s.number, s.key, 4));
  auto link = Connect();
  for (const Step& s : steps) {
    EXPECT_EQ(Receive(*link, frame_.get()), s.result) << int(s.number);
    if (s.breakText != nullptr) {
      EXPECT_TRUE(camera_.WaitForText(s.breakText, 1, kWaitMs));
    }
  }
  EXPECT_EQ(CountBreaks(), 1);
}

TEST_F(ModemLinkTest, ShortAndDamagedBlocksAreSkippedAndTheNextFrameRequested) {
  camera_.Queue({0, 0, 0, 0x80});        // 4 bytes: no frame
  camera_.Queue({5, 0, 0, 0x80, 0x55});  // 5 bytes: a frame of 1 byte
  auto link = Connect();
  EXPECT_EQ(Receive(*link, frame_.get()), CModemLink::kBadBlock);
  ASSERT_EQ(Receive(*link, frame_.get()), CModemLink::kFrameReceived);
  EXPECT_EQ(frame_->length, 1);
  EXPECT_EQ(frame_->payload[0], 5);

  Bytes damaged = MakeCheckedBlock(FakeCamera::MakeFrame(6, false, 8).data(), 16);
  damaged[1] ^= 0x01;
  modem_.SendRaw(damaged);
  EXPECT_EQ(Receive(*link, frame_.get()), CModemLink::kBadBlock);
  EXPECT_TRUE(camera_.WaitForText("get", 4, kWaitMs));
}

TEST_F(ModemLinkTest, SilenceRepeatsTheRequest) {
  camera_.SetAnswering(false);
  // The silence is judged by the process clock, which the test moves: a silence far longer than
  // the test lasts passes only when the test says so.
  platform::Testing::MovableClock clock;
  ModemTimings timings = FastTimings();
  timings.silenceMs = 600000;
  auto link = Connect(timings);
  ASSERT_TRUE(camera_.WaitForText("get", 1, kWaitMs));
  // Before the silence has lasted its time, each wait for a frame ends with none.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(link->ReceiveFrame(frame_.get()), CModemLink::kNoFrame) << i;
  clock.MoveOn(timings.silenceMs);
  EXPECT_EQ(link->ReceiveFrame(frame_.get()), CModemLink::kSilenceRequest);
  EXPECT_TRUE(camera_.WaitForText("get", 2, kWaitMs));

  camera_.Queue(FakeCamera::MakeFrame(3, true, 4));
  camera_.SetAnswering(true);
  link->SendText("get");
  EXPECT_EQ(Receive(*link, frame_.get()), CModemLink::kFrameReceived);
}

TEST_F(ModemLinkTest, TheStopEventEndsTheWait) {
  auto link = Connect();
  stop_.Set();
  EXPECT_EQ(link->ReceiveFrame(frame_.get()), CModemLink::kStopped);
  EXPECT_EQ(link->ReceiveFrame(nullptr), -1);
  EXPECT_EQ(MakeLink()->ReceiveFrame(frame_.get()), -1);  // never opened
}

TEST_F(ModemLinkTest, InputGoesThreeTimesAndClosingSaysStopThreeTimes) {
  auto link = Connect();
  EXPECT_EQ(link->SendInput("zoom=2"), 0);
  EXPECT_TRUE(camera_.WaitForText("zoom=2", 3, kWaitMs));
  link.reset();
  EXPECT_TRUE(camera_.WaitForText("stop", 3, kWaitMs));
}

}  // namespace
}  // namespace Transport
