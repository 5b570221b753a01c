// The loader's connect, close and playback control, and its owner calls' error texts.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/sync/Worker.h"
#include "transport/Loader/tests/LoaderTestSupport.h"
#include "transport/Packet/StreamsProtocolItem.h"
#include "transport/Packet/TextPairItem.h"

namespace Transport::Testing {
namespace {

std::vector<uint8_t> Frame() { return std::vector<uint8_t>(8, 1); }

class LoaderTest : public LoaderFixture {
 protected:
  // A clip whose pictures run 1000-1500 ms, 100 ms apart with a key frame at 1000 ms, and whose
  // sound runs to lastSoundMs, sought to `time` and played to its end: the times of the pictures
  // handed out and the first byte of each sound block (its time / 100).
  void PlaySoughtClip(int64_t time, int64_t lastSoundMs, std::vector<int64_t>* shown,
                      std::vector<int>* heard) {
    site.SetPlayOnConnect(0);
    Open(kModeClipFile);
    script->seekResult = 1000;  // the key frame before the time
    Connect();
    ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
    int64_t actual = -1;
    ASSERT_EQ(loader->SeekToTime(time, &actual), 0);
    script->Push(Packet({VideoFormat(9, 8, 4), new CAudioFormatItem(2, 1)}));
    for (int64_t t = 1000; t <= lastSoundMs; t += 100) {
      CFrameItem* sound = AudioFrame(std::vector<uint8_t>(160, static_cast<uint8_t>(t / 100)), t);
      script->Push(t <= 1500 ? Packet({VideoFrame(Frame(), t == 1000, t), sound}) : Packet({sound}));
    }
    script->End();
    ASSERT_EQ(loader->Play(), 1);
    ASSERT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs));
    for (const auto& picture : site.Pictures()) shown->push_back(picture.time);
    for (const auto& block : site.Sounds()) heard->push_back(block.empty() ? -1 : block[0]);
  }
};

TEST_F(LoaderTest, SessionThatDoesNotConnectEndsWithItsTextAndADot) {
  Open(kModeHttpStream, false);
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnDisconnected", kWaitMs));
  EXPECT_EQ(site.DisconnectTexts().back(), "Can't call..");
  ASSERT_TRUE(script->WaitForDeleted(1, kWaitMs));
  EXPECT_FALSE(loader->IsAlive());
}

// The default makers' sessions fail with their own texts, which the loader shows with a dot.
TEST_F(LoaderTest, ConnectFailuresOfTheDefaultMakers) {
  struct Case {
    int mode;
    const char* source;
    bool withPacket;
    uint32_t bufferTime;
    const char* text;
  } cases[] = {
      {kModeZprSource, "127.0.0.1:1", true, 0, "The connect packet has no login items."},
      {kModeHttpStream, "127.0.0.1:1", false, 0, "No connect packet."},
      {kModeHttpStream, "127.0.0.1:1", true, 3000, "Connect. Can't parse server URL.."},
      {kModeVideoMail, "127.0.0.1:1", true, 0, "Internal error 3.."},
      {kModeClipFile, "rvvp:/nonexistent/clip.rvv", false, 0, "Connect. Can't create socket.."},
      {kModeDatagram, "127.0.0.1:1", false, 0, "No datagram transport.."},
      {kModeModem, "rate=\"fast\"", true, 0, "Can't call.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CRecordingPlayerSite owner;
    CLoader player(&owner, c.mode);
    owner.SetLoader(&player);
    ASSERT_EQ(player.CreateThread(), 1);
    ASSERT_EQ(player.Start(), 1);
    auto packet = c.withPacket ? Packet({new CEmptyItem(kItemKeepAlive)}) : nullptr;
    ASSERT_EQ(player.SetSrc(c.source, 1, std::move(packet), c.bufferTime), 1);
    ASSERT_TRUE(owner.WaitForEvent("OnDisconnected", kWaitMs));
    EXPECT_EQ(owner.DisconnectTexts().back(), c.text);
    owner.SetLoader(nullptr);
  }
}

TEST_F(LoaderTest, SameSourceOnlyRefreshesAndForcedSourceReconnects) {
  Open();
  Connect("a");
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  Connect("a", 0);
  platform::SleepMs(20);
  EXPECT_EQ(requests.size(), 1u);

  // The first session's read is blocked; forcing releases it through the disconnect event.
  ASSERT_EQ(loader->SetSrc("a", 1, Packet({new CEmptyItem(kItemKeepAlive)}), 0), 1);
  const auto connects = [&] {
    const auto events = site.Events();
    return std::count(events.begin(), events.end(), "OnConnected");
  };
  ASSERT_TRUE(platform::Testing::Eventually([&] { return connects() == 2; }, kWaitMs));
  ASSERT_TRUE(script->WaitForDeleted(1, kWaitMs));
  EXPECT_EQ(requests.size(), 2u);
  // The released read reports the disconnect before the new session connects. The refresh the
  // unforced call asked for reports one more when the worker took it before the forced connect
  // was posted: it found the loader closing.
  const auto events = site.Events();
  ASSERT_GE(events.size(), 3u) << ::testing::PrintToString(events);
  EXPECT_EQ(events.front(), "OnConnected");
  EXPECT_EQ(events.back(), "OnConnected");
  for (size_t i = 1; i + 1 < events.size(); ++i) EXPECT_EQ(events[i], "OnDisconnected") << i;
}

TEST_F(LoaderTest, PauseStopsRefreshingAndResumeGoesOn) {
  Open();
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Frame(), true, 1)}));
  Connect();
  ASSERT_TRUE(site.WaitForLoadedVideo(1, kWaitMs));
  ASSERT_EQ(loader->Pause(), 1);
  // The refresh running when the pause came still finishes its packet; later ones wait.
  script->Push(Packet({VideoFrame(Frame(), true, 2)}));
  platform::SleepMs(30);
  const int before = site.LoadedVideoCount();
  script->Push(Packet({VideoFrame(Frame(), true, 3)}));
  platform::SleepMs(30);
  EXPECT_EQ(site.LoadedVideoCount(), before);
  ASSERT_EQ(loader->Resume(), 1);
  ASSERT_TRUE(site.WaitForLoadedVideo(3, kWaitMs));
}

// A stream's end is a clip's end, whether the refresh that meets it runs on its own after the
// connect or for Play (a clip sought to its end, then played); an HTTP stream that ends is lost.
TEST_F(LoaderTest, EndOfStreamByMode) {
  struct Case {
    int mode;
    bool byPlay;
    const char* event;
  } cases[] = {{kModeHttpStream, false, "OnDisconnected"},
               {kModeClipFile, false, "OnEndOfStream"},
               {kModeHttpStream, true, "OnDisconnected"},
               {kModeClipFile, true, "OnEndOfStream"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.byPlay ? ", by Play" : ""));
    script = std::make_shared<CScriptedSession::Script>();
    site.SetLoader(nullptr);
    loader.reset();
    site.Clear();
    site.SetPlayOnConnect(c.byPlay ? 0 : 1);
    Open(c.mode);
    script->End();
    Connect();
    if (c.byPlay) {
      ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
      ASSERT_EQ(loader->Play(), 1);
    }
    ASSERT_TRUE(site.WaitForEvent(c.event, kWaitMs));
    const auto events = site.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "OnDisconnected"),
              c.event == std::string("OnDisconnected") ? 1 : 0);
  }
}

TEST_F(LoaderTest, StopInClipFileModeHoldsPlaybackUntilPlaySeeks) {
  site.SetPlayOnConnect(0);
  Open(kModeClipFile);
  script->seekResult = 1234;
  script->End();  // every refresh ends at once
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  ASSERT_EQ(loader->Stop(), 1);
  platform::Testing::Eventually([&] { return loader->GetErrorText() == "User Stop"; }, kWaitMs);
  EXPECT_EQ(loader->GetErrorText(), "User Stop");
  int64_t actual = 0;
  EXPECT_EQ(loader->SeekToTime(1000, &actual), 0);
  EXPECT_EQ(actual, 1234);
  // The first Play after a connect does not seek; the next one seeks to the time asked for, not
  // to where the session said it landed (a clip's length as far as it is known caps that).
  ASSERT_EQ(loader->Play(), 1);
  ASSERT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs));
  ASSERT_EQ(loader->Play(), 1);
  platform::Testing::Eventually(
      [&] {
        std::lock_guard<std::mutex> hold(script->lock);
        return script->seeks.size() >= 2;
      },
      kWaitMs);
  std::lock_guard<std::mutex> hold(script->lock);
  ASSERT_EQ(script->seeks.size(), 2u);
  EXPECT_EQ(script->seeks[1], 1000);
}

// An owner that stops, seeks and plays at once, while the loader thread is still in the read
// it began before the stop: the play after the stop is kept however late the thread takes the
// stop, and the packet that read brings back belongs before the seek, so no picture of it shows.
TEST_F(LoaderTest, PlayRightAfterStopAndSeekPlaysFromTheSoughtPlaceOnly) {
  site.SetPlayOnConnect(0);
  Open(kModeClipFile);
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  ASSERT_EQ(loader->Play(), 1);
  // The refresh of that Play waits in its read, no packet being queued yet.
  ASSERT_TRUE(platform::Testing::Eventually(
      [&] {
        std::lock_guard<std::mutex> hold(script->lock);
        return script->reads >= 1;
      },
      kWaitMs));
  ASSERT_EQ(loader->Stop(), 1);
  int64_t actual = -1;
  ASSERT_EQ(loader->SeekToTime(0, &actual), 0);
  ASSERT_EQ(loader->Play(), 1);
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Frame(), true, 1)}));
  script->Push(Packet({VideoFrame(Frame(), true, 2)}));
  ASSERT_TRUE(site.WaitForPictures(1, kWaitMs)) << "the Play after the stop was lost";
  EXPECT_EQ(site.Pictures()[0].time, 2);
  std::lock_guard<std::mutex> hold(script->lock);
  // The owner's seek and the one the Play makes to the stored place.
  EXPECT_EQ(script->seeks.size(), 2u);
}

// A clip seek lands on the key frame before the time asked for: the loader decodes the frames
// from there on, but hands out and plays only the pictures and sound from that time on.
TEST_F(LoaderTest, ASeekShowsAndPlaysNothingFromBeforeItsTime) {
  std::vector<int64_t> shown;
  std::vector<int> heard;
  ASSERT_NO_FATAL_FAILURE(PlaySoughtClip(1300, 1500, &shown, &heard));
  EXPECT_EQ(shown, (std::vector<int64_t>{1300, 1400, 1500}));
  EXPECT_EQ(heard, (std::vector<int>{13, 14, 15}));
  // The wave-out thread keeps only the newest block while it plays one: some of them play.
  ASSERT_TRUE(output->WaitForBlocks(1, kWaitMs));
  for (const auto& block : output->Blocks()) EXPECT_GE(block.at(0), 13);
}

// A seek at or after the clip's last picture lands on that picture: the stream ends with no
// picture from the time on, and the last one decoded before it is handed out, once. Sound from
// before the time stays unheard. The clip's pictures run 1000-1500 ms, its sound to 1700 ms.
TEST_F(LoaderTest, ASeekAtOrAfterTheLastPictureHandsThatPictureOut) {
  const struct {
    int64_t time;
    std::vector<int64_t> shown;
    std::vector<int> heard;
  } cases[] = {
      {1300, {1300, 1400, 1500}, {13, 14, 15, 16, 17}},  // pictures come from the time on
      {1500, {1500}, {15, 16, 17}},                      // at the last picture
      {1550, {1500}, {16, 17}},                          // between the last picture and the sound's end
      {9000, {1500}, {}},                                // past everything
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    script = std::make_shared<CScriptedSession::Script>();
    site.SetLoader(nullptr);
    loader.reset();
    site.Clear();
    std::vector<int64_t> shown;
    std::vector<int> heard;
    ASSERT_NO_FATAL_FAILURE(PlaySoughtClip(c.time, 1700, &shown, &heard));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(heard, c.heard);
  }
}

// A clip that ends while the loader reads, as its owner seeks: that end was found before the
// seek, and the owner, asking under its own seek's lock, lets it end nothing. Played on from the
// seek's place, the clip hands out its last picture before the time and reaches its own end.
TEST_F(LoaderTest, AnEndFoundWhileASeekCameIsNotTheEndOfPlayFromTheSeeksPlace) {
  site.SetPlayOnConnect(0);
  Open(kModeClipFile);
  script->seekResult = 1000;
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->holdReads = true;
  }
  ASSERT_EQ(loader->Play(), 1);
  {
    std::unique_lock<std::mutex> hold(script->lock);
    ASSERT_TRUE(script->changed.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                                         [&] { return script->reads > 0; }));
  }
  int64_t actual = -1;
  ASSERT_EQ(loader->SeekToTime(1200, &actual), 0);
  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->ended = true;
    script->holdReads = false;
    script->changed.notify_all();
  }
  ASSERT_TRUE(site.WaitForEvent("OnEndOfStream", kWaitMs));
  EXPECT_TRUE(loader->EndCameBeforeLastSeek());

  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Frame(), true, 1000)}));
  ASSERT_EQ(loader->Play(), 1);
  ASSERT_TRUE(site.WaitForPictures(1, kWaitMs));
  EXPECT_EQ(site.Pictures()[0].time, 1000);
  auto ends = [&] {
    const auto events = site.Events();
    return std::count(events.begin(), events.end(), "OnEndOfStream");
  };
  ASSERT_TRUE(platform::Testing::Eventually([&] { return ends() == 2; }, kWaitMs));
  EXPECT_FALSE(loader->EndCameBeforeLastSeek());
}

TEST_F(LoaderTest, PlayWithoutASessionDisconnects) {
  Open();
  ASSERT_EQ(loader->Play(), 1);
  ASSERT_TRUE(site.WaitForEvent("OnDisconnected", kWaitMs));
  EXPECT_EQ(site.DisconnectTexts().back(), "Refresh. Internal error 1.");
}

TEST_F(LoaderTest, SeekAndVideoSizeNeedAnOpenSession) {
  Open();
  int64_t actual = 0;
  int w = 0, h = 0;
  EXPECT_EQ(loader->SeekToTime(10, &actual), -3);
  EXPECT_EQ(loader->GetVideoSize(&w, &h), 0);
  EXPECT_EQ(w, -1);
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  EXPECT_EQ(loader->GetVideoSize(&w, &h), 1);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  script->seekResult = -1;
  EXPECT_EQ(loader->SeekToTime(10, &actual), -5);
  loader->Disconnect();
  // Refused while the disconnect is under way, or once the loader thread has ended the session.
  const int afterDisconnect = loader->SeekToTime(10, &actual);
  EXPECT_TRUE(afterDisconnect == CLoader::kSeekClosing || afterDisconnect == CLoader::kSeekNoSession)
      << afterDisconnect;
}

TEST_F(LoaderTest, VolumeStaysWithinItsSteps) {
  Open();
  EXPECT_EQ(loader->GetVolumeStep(), -1);
  script->Push(Packet({new CAudioFormatItem(2, 1)}));
  Connect();
  platform::Testing::Eventually([&] { return loader->GetVolumeStep() >= 0; }, kWaitMs);
  EXPECT_EQ(loader->GetVolumeStep(), 16);
  loader->VolumeUp();
  EXPECT_EQ(loader->GetVolumeStep(), 16);
  for (int i = 0; i < 20; ++i) loader->VolumeDown();
  EXPECT_EQ(loader->GetVolumeStep(), 0);
  EXPECT_EQ(output->Volumes().back(), 0);
}

TEST(LoaderOwnerCallsTest, WithoutAThreadOrArguments) {
  CRecordingPlayerSite owner;
  CLoader player(&owner, kModeHttpStream);
  struct Case {
    std::function<int()> call;
    const char* text;
  } cases[] = {
      {[&] { return player.Start(); }, "Loader thread start error 1."},
      {[&] { return player.Pause(); }, "Loader thread pause error 1."},
      {[&] { return player.Resume(); }, "Loader thread resume error 1."},
      {[&] { return player.Play(); }, "Loader thread play error 1."},
      {[&] { return player.Stop(); }, "Loader thread play error 1."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(player.GetErrorText(), c.text);
  }
  EXPECT_EQ(player.SetVMail("a", nullptr), 0);
  EXPECT_EQ(player.GetMode(), kModeHttpStream);
  EXPECT_EQ(player.SetVMail("a", "b"), 1);
  EXPECT_EQ(player.GetMode(), kModeVideoMail);
}

TEST_F(LoaderTest, ErrorTextCanBeReadWhileTheSessionWritesIt) {
  // The loader thread reads on without pause, and each read rewrites the session's text on that
  // thread while this one copies it.
  script->readTrouble = "GetFrame. Can't get ZPR frame.";
  Open();
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  int seen = 0;
  const uint64_t end = platform::NowMs() + kWaitMs;
  while (seen < 1000 && platform::NowMs() < end) {
    const std::string text = loader->GetErrorText();
    if (text.empty()) continue;
    ASSERT_EQ(text.rfind("GetFrame. Can't get ZPR frame. (", 0), 0u) << text;
    ASSERT_EQ(text.back(), ')') << text;
    ++seen;
  }
  EXPECT_EQ(seen, 1000);
}

// A read that hangs past the destructor's bounds: the loader goes at once, and its thread, once
// the read returns, decodes the packet, closes and deletes the session on what it shares, and
// calls the owner that is gone no more.
// How long a test waits for the loader's destructor to return.
constexpr uint32_t kDestroyWaitMs = 20000;
// A stop bound that no test waits out.
constexpr uint32_t kLongerThanTheTestMs = 3 * kDestroyWaitMs;

TEST_F(LoaderTest, AThreadLeftInAReadFinishesAloneAndCallsNoSite) {
  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->holdReads = true;
  }
  Open();
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  {
    // The loader thread sits in the read.
    std::unique_lock<std::mutex> hold(script->lock);
    ASSERT_TRUE(script->changed.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                                         [&] { return script->reads > 0; }));
  }
  script->Push(Packet({VideoFormat(9, 8, 4), VideoFrame(Frame(), true, 100)}));
  const size_t events = site.Events().size();
  const int running = platform::Worker::Running();
  site.SetLoader(nullptr);
  loader->SetStopWaits(20, 20);
  // The read stays held until the loader is gone: a destructor that waited for its thread would
  // not return before the test gives up and lets the read go.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kDestroyWaitMs, [&] { loader.reset(); }, nullptr,
      [&] {
        std::lock_guard<std::mutex> hold(script->lock);
        script->holdReads = false;
        script->changed.notify_all();
      }))
      << "the destructor waited for the thread held in its read";
  ASSERT_TRUE(script->WaitForDeleted(1, kWaitMs));
  platform::Testing::Eventually([&] { return platform::Worker::Running() == running - 1; }, kWaitMs);
  EXPECT_EQ(platform::Worker::Running(), running - 1);
  EXPECT_EQ(site.Events().size(), events);
  EXPECT_EQ(site.LoadedVideoCount(), 0);
}

TEST_F(LoaderTest, DestroyingEndsABlockedReadAtOnce) {
  Open();
  Connect();
  ASSERT_TRUE(site.WaitForEvent("OnConnected", kWaitMs));
  // The loader thread sits in the session's read, which waits for packets that never come.
  ASSERT_TRUE(platform::Testing::Eventually(
      [&] {
        std::lock_guard<std::mutex> hold(script->lock);
        return script->reads > 0;
      },
      kWaitMs));
  site.SetLoader(nullptr);
  // The destructor's bounds are far longer than the test waits: one that returned within that
  // wait ended the read rather than waiting its bounds out and leaving the thread behind.
  loader->SetStopWaits(kLongerThanTheTestMs, kLongerThanTheTestMs);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kDestroyWaitMs, [&] { loader.reset(); }))
      << "the read was not ended";
  EXPECT_TRUE(script->WaitForDeleted(1, 0));
}

}  // namespace
}  // namespace Transport::Testing
