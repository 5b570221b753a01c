// The capture window's engine over the synthetic camera and microphone, with the uploader's
// sessions replaced by scripted ones that record what the engine asked for: sessions and their
// connect packets, the server's start and stop items, upload results, graph rebuilding and the
// onstate value.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Capture/Graph/MediaSources.h"
#include "Capture/Graph/testing/TestClip.h"
#include "Capture/Interfaces/PgXCapture.h"
#include "Capture/Options/CaptureProfile.h"
#include "Capture/Window/CaptureWindow.h"
#include "Capture/Window/testing/HeadlessCaptureHost.h"
#include "platform/com/Runtime.h"
#include "platform/core/testing/Eventually.h"
#include "platform/media/MediaEventCodes.h"
#include "shared/Memory.h"
#include "transport/Loader/testing/ScriptedSession.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

using namespace Capture::Testing;
using namespace Transport::Testing;

namespace Capture {
namespace {

using namespace platform;
using platform::Testing::Eventually;
using Transport::CFramePacket;
using Transport::Testing::CScriptedSession;
using Transport::UploaderSessionRequest;

constexpr uint32_t kWaitMs = 5000;

// What the engine's uploader asked its session maker for.
struct SessionLog {
  std::mutex lock;
  int kind = -99;
  std::string address;
  std::string user;
  std::string password;
  std::string channel;
  std::vector<int> itemTypes;
  std::string streamsName;
  std::string streamsKey;
  std::string loginUser;
  int made = 0;
};

class StateLog : public ICaptureStateSink {
 public:
  void OnState(int32_t state) override {
    std::lock_guard<std::mutex> hold(lock);
    states.push_back(state);
  }
  int32_t Last() {
    std::lock_guard<std::mutex> hold(lock);
    return states.empty() ? -1 : states.back();
  }
  std::mutex lock;
  std::vector<int32_t> states;
};

class CaptureWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    script = std::make_shared<CScriptedSession::Script>();
  }
  void TearDown() override {
    host.reset();
    CMediaSources::Deinit();
    CoUninitialize();
  }

  void Make() {
    host = std::make_unique<HeadlessCaptureHost>([this](UploaderSessionRequest& r) {
      {
        std::lock_guard<std::mutex> hold(log.lock);
        ++log.made;
        log.kind = r.kind;
        log.address = r.address != nullptr ? r.address : "";
        log.user = r.user != nullptr ? r.user : "";
        log.password = r.password != nullptr ? r.password : "";
        log.channel = r.channel != nullptr ? r.channel : "";
        log.itemTypes.clear();
        for (int i = 0; r.packet && i < r.packet->GetCount(); ++i) {
          Transport::CFrameItem* item = r.packet->GetItem(i);
          log.itemTypes.push_back(item->GetType());
          if (auto* streams = dynamic_cast<Transport::CStreamsProtocolItem*>(item)) {
            log.streamsName = streams->GetName();
            log.streamsKey = streams->GetKey();
          }
          if (auto* login = dynamic_cast<Transport::CTextPairItem*>(item)) log.loginUser = login->GetFirst();
        }
      }
      const bool connected = !refuseConnects;
      auto session =
          std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), connected);
      if (connected) session->AcceptSender();
      return session;
    });
    engine = &host->Engine();
    engine->SetSettleWait(0);
    engine->SetStateSink(&states);
  }

  void Unmake() {
    host.reset();
    engine = nullptr;
  }

  template <class Condition>
  bool PumpUntil(Condition done) {
    return host->PumpUntil(done, kWaitMs);
  }

  int SessionsMade() {
    std::lock_guard<std::mutex> hold(log.lock);
    return log.made;
  }

  // Fixed media: one wavelet type of the size and rate with speech codec B sound.
  static std::string FixedMedia(const std::string& more, int width = 160, int height = 120,
                                const char* fps = "10") {
    return "fixmedia=\"y\" a=\"relay.example:8554\" ch=\"news\" u=\"me&you\" p=\"pw\" rk=\"key\" video=\"9\" "
           "audio=\"1\" bandwidth=\"120000\" b=\"200000\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fps=\"" + fps + "\" " + more;
  }

  std::shared_ptr<CScriptedSession::Script> script;
  std::atomic<bool> refuseConnects{false};  // the sessions made from now on do not connect
  SessionLog log;
  StateLog states;
  std::unique_ptr<HeadlessCaptureHost> host;
  CCaptureWindow* engine = nullptr;
};

// What OpenSession sends for each session kind: the address form, the connect packet's items and
// the login the uploader gets.
TEST_F(CaptureWindowTest, SessionsOfEachKindGetTheirAddressAndConnectPacket) {
  struct Case {
    const char* options;
    std::string address;
    std::vector<int> items;
    std::string user;
  };
  const Case cases[] = {
      {"stype=\"0\"", "relay.example:8554/?own=me%26you&ch=news", {0, 3, 8}, ""},
      {"stype=\"0\" stg=\"yes\"", "relay.example:8554/?own=me%26you&ch=news", {0, 3, 8, 9}, ""},
      {"stype=\"4\" user=\"cam\" password=\"adm\" channel=\"news\"", "relay.example:8554", {0}, "cam"},
  };
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    engine->SetParams(FixedMedia(c.options).c_str());
    ASSERT_EQ(engine->LoadChannelInfo(), CCaptureChannelInfo::kLoaded);
    const int before = SessionsMade();
    ASSERT_EQ(engine->OpenSession(), CCaptureWindow::kSessionOpened);
    ASSERT_TRUE(PumpUntil([&] { return SessionsMade() > before; }));
    std::lock_guard<std::mutex> hold(log.lock);
    EXPECT_EQ(log.address, c.address);
    EXPECT_EQ(log.itemTypes, c.items);
    EXPECT_EQ(log.user, c.user);
    EXPECT_EQ(log.streamsName, "news");
    EXPECT_EQ(log.streamsKey, "key");
    if (c.items.size() > 1) {
      EXPECT_EQ(log.loginUser, "me&you");
    }
  }
  ASSERT_NE(engine->MediaStreams(), nullptr);
  EXPECT_EQ(engine->MediaStreams()->GetCount(), 2) << "one video and one sound stream";
}

TEST_F(CaptureWindowTest, SessionWithoutAddressOrChannelIsRefused) {
  Make();
  for (const char* options : {"fixmedia=\"y\" ch=\"news\"", "fixmedia=\"y\" a=\"relay.example:8554\""}) {
    engine->SetParams(options);
    engine->LoadChannelInfo();
    EXPECT_EQ(engine->OpenSession(), CCaptureWindow::kSessionNoAddress) << options;
    EXPECT_EQ(engine->MediaStreams(), nullptr);
  }
}

TEST_F(CaptureWindowTest, FrameRateIsClampedBeforeItIsNarrowed) {
  Make();
  const std::pair<int, int> cases[] = {{300, 30}, {256, 30}, {-5, 0}, {12, 12}, {0, 0}};
  for (auto [given, stored] : cases) {
    engine->SetFPS(given);
    EXPECT_EQ(engine->FrameRate(), stored) << given;
  }
}

TEST_F(CaptureWindowTest, UploadResultsShowTheRateOrCloseTheSession) {
  Make();
  engine->HandleUploaded(1234567);
  EXPECT_EQ(engine->StatusText(), "Bitrate: 1234.5 kbit/s...");
  engine->HandleUploaded(0);
  EXPECT_EQ(engine->StatusText(), "Bitrate: 0.0 kbit/s...");

  engine->SetParams(FixedMedia("stype=\"4\"").c_str());
  engine->Start();
  ASSERT_TRUE(engine->Online());
  engine->OnUploaded(-1);  // from an uploader thread: only posted
  EXPECT_TRUE(engine->Online());
  ASSERT_TRUE(PumpUntil([&] { return !engine->Online(); }));
  EXPECT_EQ(engine->StatusText(), "");
}

// The connection is lost and its failures are posted; before this thread gets to them the person
// goes offline and straight back online. Handled after the new Open, they leave the new session
// alone; a loss of that session still closes it.
TEST_F(CaptureWindowTest, ALossPostedBeforeANewOpenLeavesTheNewSessionAlone) {
  Make();
  engine->SetParams(FixedMedia("stype=\"4\"").c_str());
  engine->Start();
  ASSERT_TRUE(engine->Online());
  auto failedSends = [&] {
    std::lock_guard<std::mutex> hold(script->lock);
    return std::count(script->order.begin(), script->order.end(), "send failed");
  };
  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->sendResult = false;
  }
  // The send thread reports each failure before it takes up the next send: once two sends failed,
  // the first one's failure is posted. This thread handles none of them yet.
  ASSERT_TRUE(Eventually([&] { return failedSends() >= 2; }, kWaitMs));
  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->sendResult = true;
  }
  engine->Stop();
  engine->Start();
  ASSERT_TRUE(engine->Online());
  const size_t sent = script->SentCount();
  // The new session carries frames, while the old failures are handled.
  PumpUntil([&] { return !engine->Online() || (SessionsMade() == 2 && script->SentCount() > sent); });
  host->Pump();
  EXPECT_TRUE(engine->Online());
  EXPECT_GT(script->SentCount(), sent);

  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->sendResult = false;
  }
  ASSERT_TRUE(PumpUntil([&] { return !engine->Online(); }));
  EXPECT_EQ(engine->StatusText(), "");

  // A new session that cannot connect fails as soon as it is asked for, perhaps before the Open
  // returned to this thread: it still leaves the window offline.
  refuseConnects = true;
  engine->Start();
  ASSERT_TRUE(engine->Online());
  EXPECT_TRUE(PumpUntil([&] { return !engine->Online(); }));
  EXPECT_EQ(SessionsMade(), 3);
}

TEST_F(CaptureWindowTest, ServerItemsSwitchSendingOnlyWhenWaitingForClients) {
  for (bool waitClient : {false, true}) {
    SCOPED_TRACE(waitClient);
    Make();
    engine->SetParams(FixedMedia(waitClient ? "waitclient=\"y\"" : "").c_str());
    engine->LoadChannelInfo();
    ASSERT_EQ(engine->InitGraph(nullptr, 1), 1);
    EXPECT_EQ(engine->Renderer().GetFrameGeneration(), waitClient ? 0 : 1);
    CFramePacket start(Transport::kNetworkVersion);
    start.AddItem(new Transport::CEmptyItem(Transport::kItemStartSending));
    engine->OnServerPacket(&start);
    EXPECT_EQ(engine->Renderer().GetFrameGeneration(), 1);
    CFramePacket stop(Transport::kNetworkVersion);
    stop.AddItem(new Transport::CEmptyItem(Transport::kItemStopSending));
    engine->OnServerPacket(&stop);
    EXPECT_EQ(engine->Renderer().GetFrameGeneration(), waitClient ? 0 : 1);
    Unmake();
  }
}

TEST_F(CaptureWindowTest, RestartResetsTheUseFlagsAndKeepsAnUnchangedGraph) {
  Make();
  engine->SetParams(FixedMedia("").c_str());
  engine->LoadChannelInfo();
  ASSERT_EQ(engine->InitGraph(nullptr, 1), 1);
  engine->SetUseVideo(0);
  engine->SetUseAudio(0);
  engine->Restart(1, 0);
  EXPECT_EQ(engine->GetUseVideo(), 1);
  EXPECT_EQ(engine->GetUseAudio(), 1);
  EXPECT_TRUE(engine->GraphRunning());

  // Unchanged limits keep the graph; a larger media type rebuilds it. The first is held, so
  // that a new graph cannot take its address.
  ComPtr<IGraphBuilder> first(engine->Renderer().Graph());
  engine->Restart(0, 0);
  EXPECT_EQ(engine->Renderer().Graph(), first.Get());
  engine->SetParams(FixedMedia("", 320, 240).c_str());
  engine->LoadChannelInfo();
  engine->Restart(0, 0);
  EXPECT_NE(engine->Renderer().Graph(), first.Get());
  EXPECT_TRUE(engine->GraphRunning());
}

TEST_F(CaptureWindowTest, StateBitsFollowTheGraphTheSessionAndThePreview) {
  Make();
  engine->SetParams(FixedMedia("stype=\"4\"").c_str());
  engine->LoadChannelInfo();
  ASSERT_EQ(engine->InitGraph(nullptr, 1), 1);
  EXPECT_EQ(states.Last(), kStateCapturingVideo | kStateCapturingAudio | kStatePreview);
  engine->SetPreview(false);
  EXPECT_EQ(states.Last(), kStateCapturingVideo | kStateCapturingAudio);
  engine->Start();
  EXPECT_EQ(engine->StateValue(), kStateSending | kStateCapturingVideo | kStateCapturingAudio);
  engine->Stop();
  EXPECT_EQ(engine->StateValue(), kStateCapturingVideo | kStateCapturingAudio);

  // Only sound in the channel: neither video bit.
  engine->SetParams("fixmedia=\"y\" video=\"0\" audio=\"1\"");
  engine->LoadChannelInfo();
  engine->Restart(0, 0);
  EXPECT_EQ(engine->StateValue() & (kStateSendingVideo | kStateCapturingVideo), 0);
  EXPECT_NE(engine->StateValue() & kStateCapturingAudio, 0);
}

TEST_F(CaptureWindowTest, GraphEventsAreDrainedAndOnlyTheCurrentGraphIsFollowed) {
  Make();
  engine->SetParams(FixedMedia("").c_str());
  engine->LoadChannelInfo();
  ASSERT_EQ(engine->InitGraph(nullptr, 1), 1);
  ComPtr<IMediaEventSink> sink;
  ASSERT_EQ(engine->Renderer().Graph()->QueryInterface(IID_IMediaEventSink, sink.OutVoid()), S_OK);
  // Queued as a renderer's end of stream reaches the program.
  engine->Renderer().GraphEvents()->CancelDefaultHandling(EC_COMPLETE);
  sink->Notify(EC_COMPLETE, 0, 0);
  ComPtr<IUnknown> identity;
  engine->Renderer().Graph()->QueryInterface(IID_IUnknown, identity.OutVoid());
  ComPtr<IMediaEventEx> events = engine->Renderer().GraphEvents();
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  auto* waiting = reinterpret_cast<Event*>(handle);
  ASSERT_TRUE(waiting->IsSet());
  // A message naming another graph (one freed since it was posted) is not followed.
  engine->HandleMediaEvent(reinterpret_cast<LPARAM>(identity.Get()) + 8);
  EXPECT_TRUE(waiting->IsSet());
  // Capturing from devices, EC_COMPLETE is drained without effect.
  engine->HandleMediaEvent(reinterpret_cast<LPARAM>(identity.Get()));
  EXPECT_FALSE(waiting->IsSet());
  EXPECT_TRUE(engine->GraphRunning());
}

// At the clip's end the engine starts it again when it loops; otherwise it stops the clip and
// stays offline.
TEST_F(CaptureWindowTest, ClipEndLoopsOrStopsTheClip) {
  const std::string clip = testing::TempDir() + "window-clip.avi";
  TestClip fake;
  fake.pictures = 4;
  fake.frameIntervalMs = 40;
  fake.sound = false;
  ASSERT_TRUE(WriteTestClip(clip, fake));
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    WriteProfileInt(kProfileUseMulti, 1);
    WriteProfileText(kProfileAviFile, clip);
    Make();
    ASSERT_EQ(engine->GetUseMulti(), 1);
    engine->SetParams(FixedMedia(std::string("stype=\"3\" loop=\"") + (loop ? "1" : "0") + "\"").c_str());
    engine->LoadChannelInfo();
    ASSERT_EQ(engine->InitGraph(nullptr, 1), 1);
    if (loop) {
      uint32_t last = 0;
      EXPECT_TRUE(PumpUntil([&] {
        uint8_t* frame = nullptr;
        uint16_t width = 0, height = 0;
        if (engine->Renderer().GetVideoFrame(&frame, &width, &height, 0, &last, nullptr, 1))
          Shared::MemFree(frame);
        return last > 2u * fake.pictures;
      })) << "pictures seen: "
          << last;
      EXPECT_FALSE(engine->Renderer().IsStopped());
    } else {
      EXPECT_TRUE(PumpUntil([&] { return engine->Renderer().IsStopped(); }));
      EXPECT_FALSE(engine->Online());
    }
    Unmake();
  }
  std::remove(clip.c_str());
}

}  // namespace
}  // namespace Capture
