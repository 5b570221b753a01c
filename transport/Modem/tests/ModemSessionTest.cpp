// The modem session over the fake modem and camera station: packets from frames, call states
// acted on from the loader's thread, and a call that ends ending the session.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/testing/ThreadAsleep.h"
#include "tests/fakes/SessionTestSupport.h"
#include "tests/fakes/modem/FakeCamera.h"
#include "transport/Modem/ModemSession.h"
#include "transport/Modem/tests/ModemLineFixture.h"
#include "transport/Packet/FormatItems.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

using Fakes::Bytes;
using Fakes::FakeCamera;

// No rate is given here, yet the first test expects "rt=57600" at the station, so that figure
// comes from the session's side and not from these parameters.
constexpr const char* kParams = "port=\"COM3\" phone=\"4711\"";

// A player that notes on which thread the call reports reach it.
class RecordingSite : public IPlayerSite {
 public:
  void OnLoadedVideo(int, int) override {}
  void OnLoadedAudio(const uint8_t*, int) override {}
  void OnStats(int, int, int) override {}
  void OnConnected() override {
    ++connected;
    connectedOn = std::this_thread::get_id();
  }
  void OnDisconnected() override { ++disconnected; }
  void OnNoAccess(int) override {}
  void OnEndOfStream() override {}
  void OnBuffering(int) override {}
  int GetPlayOnConnect() override { return 1; }
  void* GetWindow() override { return nullptr; }

  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  // Not atomic, unlike the counters: the test reads it only after GetFrame has returned, and
  // expects the write to have come from that same thread.
  std::thread::id connectedOn;
};

// The session gets raw pointers to site_ and stop_. Each test holds its session in a local
// variable, so the session is gone before these members are, and camera_ can still hear what the
// session says while closing.
class ModemSessionTest : public ModemLineTest {
 protected:
  // The constructor itself starts the call, so the camera or the dial reply must be prepared first
  // where a test depends on the opening. A null params is passed on as it is, which the failure
  // test uses.
  std::unique_ptr<CModemSession> MakeSession(const char* params = kParams) {
    return std::make_unique<CModemSession>(nullptr, &site_, params, &stop_, nullptr, FastTimings());
  }

  FakeCamera camera_{modem_};
  RecordingSite site_;
  platform::Event stop_;
};

// The frames are numbered 4 and 5 because a key frame may start anywhere, but the one after it
// must follow on; a gap would make the link ask for a break instead of delivering it.
TEST_F(ModemSessionTest, FramesBecomePacketsAfterTheCallIsReportedOnTheLoadersThread) {
  const Bytes key = FakeCamera::MakeFrame(4, true, 40);
  const Bytes next = FakeCamera::MakeFrame(5, false, 12);
  camera_.Queue(key);
  camera_.Queue(next);
  auto session = MakeSession();
  ASSERT_TRUE(session->IsConnected());
  EXPECT_STREQ(session->GetError().GetText(), "");

  std::unique_ptr<CFramePacket> packet;
  ASSERT_EQ(session->GetFrame(packet, &stop_), 0);
  // The connection is reported from within GetFrame, on the thread that calls it. Until a loader
  // asks for a frame, the site hears nothing of the call.
  EXPECT_EQ(site_.connected, 1);
  EXPECT_EQ(site_.connectedOn, std::this_thread::get_id());
  EXPECT_EQ(camera_.Texts().front(), "rt=57600");
  ASSERT_EQ(packet->GetCount(), 2);
  const auto* format = static_cast<const CVideoFormatItem*>(packet->GetItem(0));
  ASSERT_EQ(format->GetType(), kItemVideoFormat);
  EXPECT_EQ(format->m_videoType, 9);
  EXPECT_EQ(format->m_width, 128);
  EXPECT_EQ(format->m_height, 128);
  EXPECT_EQ(format->m_streamId, 0);
  // The format item carries 56600, which is not the 57600 sent to the station as the line rate;
  // the two figures are separate.
  EXPECT_EQ(format->m_bitRate, 56600u);
  const auto* frame = static_cast<const CVideoFrameItem*>(packet->GetItem(1));
  ASSERT_EQ(frame->GetType(), kItemVideoFrame);
  const Bytes picture = FakeCamera::Picture(key);
  EXPECT_EQ(Fakes::FrameBytes(frame), std::string(picture.begin(), picture.end()));
  EXPECT_TRUE(frame->IsKeyFrame());
  EXPECT_EQ(frame->GetStreamId(), 0);

  ASSERT_EQ(session->GetFrame(packet, &stop_), 0);
  ASSERT_EQ(packet->GetCount(), 1);  // the format goes only once
  EXPECT_FALSE(static_cast<const CVideoFrameItem*>(packet->GetItem(0))->IsKeyFrame());
  EXPECT_EQ(site_.connected, 1);
  EXPECT_EQ(site_.disconnected, 0);  // the loader, not the session, reports disconnection
}

TEST_F(ModemSessionTest, OpeningFailsWithoutParametersOrACall) {
  // Null parameters have an error text of their own. A refused port, a refused phone number and a
  // rate that is no number all end in the same "Can't call.", although the link's Open tells bad
  // rates from refused dials.
  struct Case {
    const char* params;
    const char* error;
  } cases[] = {
      {nullptr, "Internal error 2."},
      {"port=\"LPT1\"", "Can't call."},
      {"port=\"COM3\" phone=\"12;H\"", "Can't call."},
      {"port=\"COM3\" rate=\"fast\"", "Can't call."},
  };
  for (const Case& c : cases) {
    auto session = MakeSession(c.params);
    EXPECT_FALSE(session->IsConnected());
    EXPECT_STREQ(session->GetError().GetText(), c.error);
    std::unique_ptr<CFramePacket> packet;
    // A session that never opened answers -2 at once, which keeps it apart from -5 for a call that
    // ended and -4 for a stop.
    EXPECT_EQ(session->GetFrame(packet, &stop_), -2);
  }
}

TEST_F(ModemSessionTest, ACallThatEndsEndsTheSession) {
  struct Case {
    const char* what;
    void (*end)(Fakes::FakeModem&);
  } cases[] = {
      {"the station hangs up",
       [](Fakes::FakeModem& m) {
         // The plus signs go out raw, without the framing of a block, and so count as the end of
         // the call and not as picture data.
         m.SendRaw({'+', '+', '+'});
       }},
      {"the line goes away", [](Fakes::FakeModem& m) { m.Unplug(); }},
  };
  for (const Case& c : cases) {
    // Each case needs a line of its own, since ending the call uses it up. Mapping kPort again
    // makes COM3 lead to this modem instead of the fixture's. The session is declared after modem
    // and camera, so it closes before they go.
    Fakes::FakeModem modem;
    modem.MapPort(kPort);
    FakeCamera camera(modem);
    camera.Queue(FakeCamera::MakeFrame(0, true, 4));
    CModemSession session(nullptr, &site_, kParams, &stop_, nullptr, FastTimings());
    std::unique_ptr<CFramePacket> packet;
    // The first frame proves that the call stands; ending it earlier would test a failed dial
    // instead.
    ASSERT_EQ(session.GetFrame(packet, &stop_), 0) << c.what;
    c.end(modem);
    int result = 0;
    // Frames that arrived before the end may still be delivered, so the loop takes them until the
    // first result other than 0.
    while ((result = session.GetFrame(packet, &stop_)) == 0) {
    }
    EXPECT_EQ(result, -5) << c.what;
    EXPECT_STREQ(session.GetError().GetText(), "Call ended.") << c.what;
    // The end is lasting: a further call gives -5 again instead of waiting for a new connection.
    EXPECT_EQ(session.GetFrame(packet, &stop_), -5) << c.what;
  }
}

TEST_F(ModemSessionTest, ADialThatFailsEndsTheSessionWithoutAConnection) {
  // The reply must be set before the session exists, because dialling begins in its constructor.
  modem_.SetDialReply("BUSY");
  auto session = MakeSession();
  ASSERT_TRUE(session->IsConnected());  // dialling began
  std::unique_ptr<CFramePacket> packet;
  // A dial that fails later looks to the loader like a call that ended, -5, but OnConnected has
  // never been called.
  EXPECT_EQ(session->GetFrame(packet, &stop_), -5);
  EXPECT_EQ(site_.connected, 0);
}

TEST_F(ModemSessionTest, TheStopEventEndsTheWaitForAFrame) {
  // With a silent station no frame can end the wait, so only the stop event can.
  camera_.SetAnswering(false);
  auto session = MakeSession();
  // This thread will be blocked in GetFrame, so another one has to set the event. The helper is
  // given this thread's id to watch for the moment it sleeps.
  std::thread stopper =
      platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [this] { stop_.Set(); });
  std::unique_ptr<CFramePacket> packet;
  // The checks before the join are EXPECT, not ASSERT: leaving the test early would destroy a
  // thread that is still joinable, which terminates the program.
  EXPECT_EQ(session->GetFrame(packet, &stop_), -4);
  EXPECT_EQ(packet, nullptr);
  stopper.join();
}

TEST_F(ModemSessionTest, InputGoesToTheStationAndSendingIsRefused) {
  auto session = MakeSession();
  EXPECT_EQ(session->SendFrame(nullptr, &stop_), 0);
  EXPECT_STREQ(session->GetError().GetText(), "SendFrame. ZPR not implemented.");
  std::unique_ptr<CFramePacket> packet;
  camera_.Queue(FakeCamera::MakeFrame(0, true, 4));
  ASSERT_EQ(session->GetFrame(packet, &stop_), 0);  // the call stands
  EXPECT_EQ(session->SendInput("pan=left"), 0);
  EXPECT_TRUE(camera_.WaitForText("pan=left", 3, kWaitMs));
  // Destroying the session closes the link, which says "stop" three times, just as input is sent
  // three times.
  session.reset();
  EXPECT_TRUE(camera_.WaitForText("stop", 3, kWaitMs));
}

}  // namespace
}  // namespace Transport
