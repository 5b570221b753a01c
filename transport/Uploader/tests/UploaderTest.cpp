// The uploader's packing, keep-alive, queue limits, server packets and the way it ends sessions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/sync/Worker.h"
#include "tests/fakes/FakeRelay.h"
#include "tests/fakes/LoopbackServer.h"
#include "transport/CaptureSite/testing/FakeUploaderSite.h"
#include "transport/Loader/testing/ScriptedSession.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/MediaFrameItems.h"
#include "transport/Uploader/Uploader.h"

using namespace Transport::Testing;

namespace Transport {
namespace {

constexpr uint32_t kWaitMs = 5000;

std::unique_ptr<CFrameItem> Video() {
  const uint8_t data[4] = {1, 2, 3, 4};
  return std::make_unique<CVideoFrameItem>(data, 4, 1, 0);
}

std::unique_ptr<CFrameItem> Audio() {
  const uint8_t data[2] = {5, 6};
  return std::make_unique<CAudioFrameItem>(data, 2, 1, 1);
}

// Queues a video frame as soon as the uploader takes one (its new session is up): false when it
// took none within kWaitMs.
bool PutOnceConnected(CUploader& uploader) {
  return platform::Testing::Eventually(
      [&] {
        std::unique_ptr<CFrameItem> frame = Video();
        return uploader.PutFrame(frame) == 0;
      },
      kWaitMs);
}

std::unique_ptr<CFramePacket> ConnectPacket() {
  auto packet = std::make_unique<CFramePacket>(kNetworkVersion);
  packet->AddItem(new CFlagItem(true));
  return packet;
}

class UploaderTest : public ::testing::Test {
 protected:
  void Make(int kind, bool connected = true) {
    uploader = std::make_unique<CUploader>(&site, kind, [this, connected](UploaderSessionRequest& r) {
      auto session =
          std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), connected);
      if (connected) session->AcceptSender();
      return session;
    });
  }

  // Queues one item: PutFrame's result.
  int Put(std::unique_ptr<CFrameItem> item) { return uploader->PutFrame(item); }

  void MakeAndOpen(int kind = kUploadRawHttp) {
    Make(kind);
    ASSERT_EQ(uploader->Open("host:1", "user", "pw", "chan", ConnectPacket()), 1);
    platform::Testing::Eventually([&] { return site.StartCaptureCount() > 0; }, kWaitMs);
    ASSERT_EQ(site.StartCaptureCount(), 1);
  }

  // Holds the send thread inside a send of one video frame (it then holds the queue lock).
  void HoldSends() {
    {
      std::lock_guard<std::mutex> hold(script->lock);
      script->holdSends = true;
    }
    ASSERT_EQ(Put(Video()), 0);
    ASSERT_TRUE(script->WaitForSendsEntered(1, kWaitMs));
  }

  void ReleaseSends() {
    std::lock_guard<std::mutex> hold(script->lock);
    script->holdSends = false;
    script->changed.notify_all();
  }

  std::shared_ptr<CScriptedSession::Script> script = std::make_shared<CScriptedSession::Script>();
  FakeUploaderSite site;
  std::unique_ptr<CUploader> uploader;
};

TEST(UploaderPackingTest, PacketsCarryAtMostOneVideoAndOneAudioFrame) {
  struct Case {
    std::vector<int> queued;
    std::vector<std::vector<int>> packets;
  } cases[] = {
      {{kItemVideoFrame, kItemVideoFrame, kItemAudioFrame}, {{4}, {4, 5}}},
      {{kItemKeepAlive, kItemAudioFrame, kItemVideoFrame}, {{7, 5, 4}}},
      {{kItemAudioFrame, kItemAudioFrame, kItemKeepAlive, kItemAudioFrame}, {{5}, {5, 7}, {5}}},
  };
  for (const Case& c : cases) {
    std::deque<std::unique_ptr<CFrameItem>> queue;
    for (int type : c.queued)
      queue.push_back(type == kItemVideoFrame   ? Video()
                      : type == kItemAudioFrame ? Audio()
                                                : std::make_unique<CEmptyItem>(type));
    std::vector<std::vector<int>> packets;
    int64_t time = 100;
    while (!queue.empty()) {
      CFramePacket packet(kNetworkVersion);
      const int bytes = TakePacketItems(queue, packet, time);
      std::vector<int> types;
      int expectedBytes = 0;
      for (int i = 0; i < packet.GetCount(); ++i) {
        types.push_back(packet.GetItem(i)->GetType());
        if (auto* frame = dynamic_cast<CMediaFrameItem*>(packet.GetItem(i))) {
          EXPECT_EQ(frame->GetTime(), time);
          expectedBytes += frame->GetLength();
        }
      }
      EXPECT_EQ(bytes, expectedBytes);
      packets.push_back(types);
      time += 100;
    }
    EXPECT_EQ(packets, c.packets);
  }
}

TEST_F(UploaderTest, ClipFileSessionsGetVersionOnePackets) {
  MakeAndOpen(kUploadClipFile);
  ASSERT_EQ(Put(Video()), 0);
  ASSERT_TRUE(script->WaitForSent(1, kWaitMs));
  std::lock_guard<std::mutex> hold(script->lock);
  EXPECT_EQ(script->sentVersions[0], kClipFileVersion);
}

TEST_F(UploaderTest, KeepAliveOnlyAfterTenQuietSeconds) {
  uint64_t now = 5000000;
  std::mutex clockLock;
  // Given back before `now` goes, also when an assertion ends the test early.
  platform::ScopedClockForTesting clock([&] {
    std::lock_guard<std::mutex> hold(clockLock);
    return now;
  });
  MakeAndOpen();
  // A frame sent proves the send thread has stored its connected session (and with it the quiet
  // time's start) before the clock moves; the frame itself starts the quiet time anew.
  ASSERT_EQ(Put(Video()), 0);
  ASSERT_TRUE(script->WaitForSent(1, kWaitMs));
  struct Step {
    uint64_t advance;
    size_t sent;
  } steps[] = {{5000, 1}, {4999, 1}, {1, 2}, {1, 2}};
  for (const Step& s : steps) {
    {
      std::lock_guard<std::mutex> hold(clockLock);
      now += s.advance;
    }
    ASSERT_EQ(Put(nullptr), 0);
    ASSERT_TRUE(script->WaitForSent(s.sent, kWaitMs));
  }
  // The keep-alive is chosen as it is put, and what is put goes out in order: a frame put last
  // and sent shows every keep-alive put before it.
  ASSERT_EQ(Put(Video()), 0);
  ASSERT_TRUE(script->WaitForSent(3, kWaitMs));
  {
    std::lock_guard<std::mutex> hold(script->lock);
    ASSERT_EQ(script->sentTypes.size(), 3u);
    EXPECT_EQ(script->sentTypes[1], std::vector<int>{kItemKeepAlive});
    EXPECT_EQ(script->sentTypes[0], script->sentTypes[2]);  // the frame alone, as the first
  }
  uploader.reset();
}

TEST_F(UploaderTest, QueueLimits) {
  // Without a session nothing is sent, so every frame stays queued.
  Make(kUploadRawHttp);
  for (int i = 0; i < CUploader::kCanPutLimit; ++i) ASSERT_EQ(Put(Video()), 0);
  EXPECT_EQ(uploader->CanPutFrame(), 1);
  ASSERT_EQ(Put(Video()), 0);
  EXPECT_EQ(uploader->CanPutFrame(), 0);
  while (uploader->QueuedCount() <= CUploader::kPutLimit) {
    ASSERT_EQ(Put(Video()), 0);
  }
  EXPECT_EQ(uploader->QueuedCount(), CUploader::kPutLimit + 1);
  // A refused item stays the caller's.
  std::unique_ptr<CFrameItem> refused = Video();
  EXPECT_EQ(uploader->PutFrame(refused), -3);
  EXPECT_EQ(site.UploadedCodes().back(), -1);
  ASSERT_NE(refused, nullptr);

  uploader->Close();
  EXPECT_EQ(uploader->CanPutFrame(), 0);
  EXPECT_EQ(uploader->PutFrame(refused), -1);
  EXPECT_NE(refused, nullptr);
  std::unique_ptr<CFrameItem> taken = Video();
  uploader->Open("host:1", "u", "p", "c", ConnectPacket());
  platform::Testing::Eventually([&] { return uploader->PutFrame(taken) != -1; }, kWaitMs);
  EXPECT_EQ(taken, nullptr);
}

TEST_F(UploaderTest, CloseFinishesTheSessionOnTheSendThreadAfterTheSend) {
  MakeAndOpen();
  HoldSends();
  uploader->Close();
  ASSERT_TRUE(script->WaitForDeleted(1, kWaitMs));
  std::lock_guard<std::mutex> hold(script->lock);
  EXPECT_EQ(script->order, (std::vector<std::string>{"send failed", "finish", "delete"}));
}

TEST_F(UploaderTest, ReopeningFinishesTheOldSessionFirst) {
  MakeAndOpen();
  ASSERT_EQ(uploader->Open("host:2", "user", "pw", "chan", ConnectPacket()), 1);
  platform::Testing::Eventually([&] { return site.StartCaptureCount() >= 2; }, kWaitMs);
  ASSERT_EQ(site.StartCaptureCount(), 2);
  std::lock_guard<std::mutex> hold(script->lock);
  EXPECT_EQ(script->sessionsMade, 2);
  EXPECT_EQ(script->finishes, 1);
  EXPECT_EQ(script->sessionsDeleted, 1);
}

TEST_F(UploaderTest, OpenFailuresAreReported) {
  uploader = std::make_unique<CUploader>(&site, kUploadNone);
  EXPECT_EQ(uploader->Open(nullptr, "u", "p", "c", ConnectPacket()), 0);
  EXPECT_EQ(uploader->Open("host:1", "u", "p", "c", nullptr), 0);
  ASSERT_EQ(uploader->Open("host:1", "u", "p", "c", ConnectPacket()), 1);
  platform::Testing::Eventually([&] { return !site.UploadedCodes().empty(); }, kWaitMs);
  EXPECT_EQ(site.UploadedCodes(), std::vector<int>{-1});

  FakeUploaderSite other;
  script = std::make_shared<CScriptedSession::Script>();
  CUploader refused(&other, kUploadRawHttp, [this](UploaderSessionRequest& r) {
    return std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), false);
  });
  ASSERT_EQ(refused.Open("host:1", "u", "p", "c", ConnectPacket()), 1);
  platform::Testing::Eventually([&] { return !other.UploadedCodes().empty(); }, kWaitMs);
  EXPECT_EQ(other.UploadedCodes(), std::vector<int>{-1});
  EXPECT_EQ(other.StartCaptureCount(), 0);
}

TEST_F(UploaderTest, ServerPacketsReachTheSiteAndSendingCanBeSwitchedOff) {
  MakeAndOpen();
  auto start = std::make_unique<CFramePacket>(kNetworkVersion);
  start->AddItem(new CEmptyItem(kItemStopSending));
  script->Push(std::move(start));
  platform::Testing::Eventually([&] { return !site.ServerPacketTypes().empty(); }, kWaitMs);
  EXPECT_EQ(site.ServerPacketTypes(), std::vector<std::vector<int>>{{kItemStopSending}});

  uploader->SetActive(0);
  ASSERT_EQ(Put(Video()), 0);
  ASSERT_TRUE(script->WaitForSent(1, kWaitMs));
  platform::Testing::Eventually([&] { return site.UploadedCodes().size() >= 2; }, kWaitMs);
  EXPECT_EQ(site.UploadedCodes(), (std::vector<int>{0, 0}));
}

TEST_F(UploaderTest, RelaySessionsAreNotPolled) {
  MakeAndOpen(kUploadZprSource);
  platform::SleepMs(120);
  std::lock_guard<std::mutex> hold(script->lock);
  EXPECT_EQ(script->reads, 0);
}

TEST_F(UploaderTest, DestroyingDuringAHeldSendIsQuick) {
  MakeAndOpen();
  HoldSends();
  const uint64_t start = platform::NowMs();
  uploader.reset();
  EXPECT_LT(platform::NowMs() - start, 1000u);
  EXPECT_TRUE(script->WaitForDeleted(1, 0));
}

// A send that hangs past the destructor's bound: the uploader goes at once, and its send thread,
// once the send returns, finishes and deletes the session on what it shares, and reports nothing
// to the capture window that was told it is gone.
TEST_F(UploaderTest, ASendThreadLeftRunningFinishesAloneAndCallsNoSite) {
  MakeAndOpen();
  {
    std::lock_guard<std::mutex> hold(script->lock);
    script->hang = true;
  }
  HoldSends();
  const size_t codes = site.UploadedCodes().size();
  const int running = platform::Worker::Running();
  uploader->SetStopWait(20);
  const uint64_t start = platform::NowMs();
  uploader.reset();
  EXPECT_LT(platform::NowMs() - start, 1000u);
  EXPECT_EQ(platform::Worker::Running(), running - 1);  // the poll thread ended; the send thread did not
  ReleaseSends();
  ASSERT_TRUE(script->WaitForDeleted(1, kWaitMs));
  platform::Testing::Eventually([&] { return platform::Worker::Running() == running - 2; }, kWaitMs);
  EXPECT_EQ(platform::Worker::Running(), running - 2);
  EXPECT_EQ(site.UploadedCodes().size(), codes);
  std::lock_guard<std::mutex> hold(script->lock);
  EXPECT_EQ(script->order, (std::vector<std::string>{"send", "finish", "delete"}));
}

// A capture window whose first StartCapture the test holds: the send thread waits there, inside
// the connect of the first session, with no uploader lock held, until the test lets it go on. Any
// requests the owner makes meanwhile are then queued before the thread takes up the next one.
class HeldStartSite : public FakeUploaderSite {
 public:
  // A bound on the hold, so that a test that fails before it lets go still ends.
  static constexpr uint32_t kHoldMs = 30000;
  int StartCapture() override {
    if (!m_held.exchange(true)) {
      entered.Set();
      if (!release.Wait(kHoldMs)) holdTimedOut = true;
    }
    return FakeUploaderSite::StartCapture();
  }
  platform::Event entered;
  platform::Event release;
  std::atomic<bool> holdTimedOut{false};

 private:
  std::atomic<bool> m_held{false};
};

// A capture window takes its own lock in StartCapture while its user-interface thread, holding
// that lock, calls Open, Close and CanPutFrame: none of them may wait for StartCapture. They all
// return while the site is still held inside it (a call that waited would return only once the
// hold gave up).
TEST(UploaderStartCaptureTest, ASiteBlockedInStartCaptureDoesNotStallTheOwnersCalls) {
  auto script = std::make_shared<CScriptedSession::Script>();
  HeldStartSite site;
  auto uploader = std::make_unique<CUploader>(&site, kUploadRawHttp, [&](UploaderSessionRequest& r) {
    auto session =
        std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), true);
    session->AcceptSender();
    return session;
  });
  ASSERT_EQ(uploader->Open("host:1", "u", "p", "c", ConnectPacket()), 1);
  ASSERT_TRUE(site.entered.Wait(kWaitMs));
  EXPECT_EQ(uploader->CanPutFrame(), 1);
  EXPECT_EQ(uploader->Open("host:2", "u", "p", "c", ConnectPacket()), 1);
  uploader->Close();
  EXPECT_EQ(site.StartCaptureCount(), 0) << "the site is still inside StartCapture";
  EXPECT_FALSE(site.holdTimedOut);
  site.release.Set();
  uploader.reset();
  EXPECT_FALSE(site.holdTimedOut);
}

// The owner ends a session while the send thread is held inside a send on it or inside its
// connect, by a Close, a new Open, or both; or the send fails by itself. A failure is reported
// while no later Open has begun, so a Close alone, or a connection really lost, still reaches the
// site; a failure of a session that an Open has replaced does not, else the capture window would
// close the new session on its account. An Open made while a send is held waits for the send to
// give up: it runs on another thread here, as the capture window's does against the send thread.
TEST(UploaderReplacedFailureTest, AFailureIsReportedOnlyWhileNoLaterOpenHasBegun) {
  struct Case {
    bool inConnect;  // held inside the first connect; else inside a send on the first session
    std::vector<std::string> steps;
    bool reported;  // the failure of the first session or connect reaches the site
  } cases[] = {
      {false, {"close", "open"}, false},  // offline and straight back online during a send
      {false, {"open"}, false},           // a new session asked for during a send
      {false, {"close"}, true},           // offline during a send
      {false, {}, true},                  // the send fails by itself: the connection is lost
      {true, {"close", "open"}, false},   // offline and straight back online during a connect
      {true, {"open"}, false},
      {true, {"open", "close"}, false},
      {true, {"close"}, true},
  };
  // A bound on the holds, so that a test that fails before it lets go still ends.
  constexpr uint32_t kHoldMs = 30000;
  for (const Case& c : cases) {
    std::string name = c.inConnect ? "connect: " : "send: ";
    for (const std::string& step : c.steps) name += step + " ";
    SCOPED_TRACE(name);
    auto script = std::make_shared<CScriptedSession::Script>();
    FakeUploaderSite site;
    platform::Event connectEntered;
    platform::Event releaseConnect;
    std::atomic<int> connects{0};
    auto uploader = std::make_unique<CUploader>(&site, kUploadRawHttp, [&](UploaderSessionRequest& r) {
      if (connects++ == 0 && c.inConnect) {
        // The first connect waits for the test, then fails, as one cut short does.
        connectEntered.Set();
        releaseConnect.Wait(kHoldMs);
        return std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), false);
      }
      auto session =
          std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), true);
      session->AcceptSender();
      return session;
    });
    ASSERT_TRUE(uploader->Open("host:1", "u", "p", "c", ConnectPacket()));
    if (c.inConnect) {
      ASSERT_TRUE(connectEntered.Wait(kWaitMs));
    } else {
      ASSERT_TRUE(platform::Testing::Eventually([&] { return site.StartCaptureCount() == 1; }, kWaitMs));
      {
        // Held past the stop event too, so that a Close or an Open cannot end the send early;
        // once let go it fails.
        std::lock_guard<std::mutex> hold(script->lock);
        script->holdSends = true;
        script->hang = true;
        script->sendResult = false;
      }
      std::unique_ptr<CFrameItem> frame = Video();
      ASSERT_EQ(uploader->PutFrame(frame), 0);
      ASSERT_TRUE(script->WaitForSendsEntered(1, kWaitMs));
    }
    std::thread opener;
    // Lets the held thread go on, and waits for the Open that waited for it; also when an
    // assertion ends the case early.
    auto letGo = [&] {
      releaseConnect.Set();
      {
        std::lock_guard<std::mutex> hold(script->lock);
        script->holdSends = false;
        script->hang = false;
        script->changed.notify_all();
      }
      if (opener.joinable()) opener.join();
    };
    struct LetGoAtEnd {
      std::function<void()> letGo;
      ~LetGoAtEnd() { letGo(); }
    } letGoAtEnd{letGo};
    bool reopened = false;
    for (const std::string& step : c.steps) {
      if (step == "close") {
        uploader->Close();
        continue;
      }
      opener = std::thread([&] { uploader->Open("host:2", "u", "p", "c", ConnectPacket()); });
      reopened = true;
      if (c.inConnect) {
        opener.join();  // the send thread holds no uploader lock in a connect
      } else {
        // Begun, it now waits for the queue lock that the held send keeps.
        ASSERT_TRUE(platform::Testing::Eventually([&] { return uploader->OpenCount() == 2; }, kWaitMs));
      }
    }
    letGo();
    auto failures = [&] {
      const std::vector<int> codes = site.UploadedCodes();
      return std::count(codes.begin(), codes.end(), IUploaderSite::kUploadFailed);
    };
    if (c.reported) {
      ASSERT_TRUE(platform::Testing::Eventually([&] { return failures() > 0; }, kWaitMs));
    } else {
      // The first session goes once the send thread has left the send or connect and taken up the
      // request after it; its failure, if reported, was reported before.
      ASSERT_TRUE(script->WaitForDeleted(1, kWaitMs));
    }
    EXPECT_EQ(failures(), c.reported ? 1 : 0);
    if (reopened && c.steps.back() == "open") {
      // The new session stays and carries frames.
      {
        std::lock_guard<std::mutex> hold(script->lock);
        script->sendResult = true;
      }
      ASSERT_TRUE(PutOnceConnected(*uploader));
      ASSERT_TRUE(script->WaitForSent(1, kWaitMs));
      EXPECT_TRUE(uploader->CanPutFrame());
      EXPECT_EQ(site.StartCaptureCount(), c.inConnect ? 1 : 2);
      EXPECT_EQ(failures(), 0);
    }
    uploader.reset();
  }
}

// The channel named in a relay request's parameters (u="..." p="..." ch="...").
std::string RequestedChannel(const Fakes::RelayRequest& request) {
  const size_t at = request.parameters.find("ch=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + 4;
  return request.parameters.substr(start, request.parameters.find('"', start) - start);
}

// The owner opens a relay session on channel "one", and while the send thread is held inside that
// connect it makes the requests below ("close", "stop" for the uploader's end, or a channel to
// open). The last of them decides what the relay has once the thread goes on: a live capturer on
// the last channel opened, or none, and the uploader asks for no other session on the way.
TEST(UploaderRequestOrderTest, TheLastRequestMadeDuringAConnectWins) {
  struct Case {
    std::vector<std::string> requests;
    std::string live;  // the channel left sending to the relay; empty: none
  } cases[] = {
      {{"two", "close"}, ""},                // online, then at once offline
      {{"close"}, ""},                       // offline with no connect queued
      {{"close", "two"}, "two"},             // offline, then online again
      {{"two", "close", "three"}, "three"},  // a connect withdrawn, then one asked anew
      {{"close", "two", "close"}, ""},       // ... and withdrawn in turn
      {{"two", "three"}, "three"},           // the later of two queued connects
      {{"two", "close", "close"}, ""},       // a second close changes nothing
      {{"two", "close", "stop"}, ""},        // the uploader's end with a withdrawn connect
      {{"close", "two", "stop"}, ""},        // the uploader's end with a connect queued
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& r : c.requests) name += r + " ";
    SCOPED_TRACE(name);
    Fakes::FakeRelay relay;
    HeldStartSite site;
    std::mutex askedLock;
    std::vector<std::string> asked;  // the channel of every session the send thread made
    const int running = platform::Worker::Running();
    auto uploader = std::make_unique<CUploader>(&site, kUploadZprSource, [&](UploaderSessionRequest& r) {
      {
        std::lock_guard<std::mutex> hold(askedLock);
        asked.push_back(r.channel != nullptr ? r.channel : "");
      }
      return MakeUploaderSession(r);
    });
    auto open = [&](const std::string& channel) {
      return uploader->Open(relay.Address().c_str(), "me", "pw", channel.c_str(), ConnectPacket());
    };
    ASSERT_TRUE(open("one"));
    ASSERT_TRUE(site.entered.Wait(kWaitMs));
    ASSERT_TRUE(relay.WaitForRequests(1, kWaitMs));  // so that the relay lists the requests in order
    bool stopped = false;
    for (const std::string& request : c.requests) {
      if (request == "close") {
        uploader->Close();
      } else if (request == "stop") {
        // The uploader goes while its send thread is held: the thread is left to finish alone.
        uploader->SetStopWait(20);
        uploader.reset();
        stopped = true;
      } else {
        ASSERT_TRUE(open(request));
      }
    }
    site.release.Set();
    // The first session ends only once the send thread has taken up the request after its connect
    // (a queued connect comes before a close): from here on the thread has decided on it.
    ASSERT_TRUE(relay.WaitForCapturersEnded(1, kWaitMs));
    if (!c.live.empty()) {
      // The new session carries frames.
      ASSERT_TRUE(PutOnceConnected(*uploader));
      ASSERT_TRUE(relay.WaitForFrames(1, kWaitMs));
      EXPECT_EQ(relay.CapturersOpen(), 1u);
      EXPECT_TRUE(uploader->CanPutFrame());
    } else if (!stopped) {
      EXPECT_FALSE(uploader->CanPutFrame());
      std::unique_ptr<CFrameItem> refused = Video();
      EXPECT_EQ(uploader->PutFrame(refused), CUploader::kPutDisconnected);
    }
    uploader.reset();
    ASSERT_TRUE(
        platform::Testing::Eventually([&] { return platform::Worker::Running() == running; }, kWaitMs));
    EXPECT_FALSE(site.holdTimedOut);
    std::vector<std::string> expected{"one"};
    if (!c.live.empty()) expected.push_back(c.live);
    {
      std::lock_guard<std::mutex> hold(askedLock);
      EXPECT_EQ(asked, expected);
    }
    std::vector<std::string> connected;
    for (const Fakes::RelayRequest& request : relay.Requests())
      connected.push_back(RequestedChannel(request));
    EXPECT_EQ(connected, expected);
    EXPECT_TRUE(relay.WaitForCapturersEnded(expected.size(), kWaitMs));
    EXPECT_EQ(site.StartCaptureCount(), static_cast<int>(expected.size()));
  }
}

// Open and Close from two threads at once, many times over while the send thread makes and ends
// sessions; then one last call from the test ('o' open, 'c' close, 's' the uploader's end). The
// uploader ends as that call says: one session, to the address it opened, carrying frames; or
// none, with no connect after the close but one it cut short; or, at its end, every session gone.
TEST(UploaderStormTest, OpenCloseStormsFromTwoThreadsEndAsTheLastCallSays) {
  struct Case {
    const char* first;   // each round of the first thread: 'o' opens, 'c' closes
    const char* second;  // the same for the second thread
    char last;
  } cases[] = {
      {"o", "c", 'c'},   {"o", "c", 'o'}, {"oc", "oc", 'c'}, {"co", "co", 'o'},
      {"oc", "co", 'c'}, {"o", "o", 'c'}, {"c", "c", 'o'},   {"oc", "c", 's'},
  };
  constexpr int kRounds = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " against " + c.second + ", then " + c.last);
    auto script = std::make_shared<CScriptedSession::Script>();
    FakeUploaderSite site;
    struct Made {
      std::string address;
      bool afterLastClose;  // asked for once the test's last Close had returned
      bool stopSet;         // the connect was asked with its stop event set
    };
    std::mutex madeLock;
    std::vector<Made> made;
    std::atomic<bool> lastCloseDone{false};
    const int running = platform::Worker::Running();
    auto uploader = std::make_unique<CUploader>(&site, kUploadRawHttp, [&](UploaderSessionRequest& r) {
      {
        std::lock_guard<std::mutex> hold(madeLock);
        made.push_back({r.address, lastCloseDone.load(), r.disconnect->IsSet()});
      }
      auto session =
          std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), true);
      session->AcceptSender();
      return session;
    });
    auto storm = [&](const char* steps, const char* address) {
      for (int i = 0; i < kRounds; ++i)
        for (const char* step = steps; *step != '\0'; ++step)
          if (*step == 'o')
            uploader->Open(address, "u", "p", "c", ConnectPacket());
          else
            uploader->Close();
    };
    std::thread first(storm, c.first, "host:1");
    std::thread second(storm, c.second, "host:2");
    first.join();
    second.join();
    auto live = [&] {
      std::lock_guard<std::mutex> hold(script->lock);
      return script->sessionsMade - script->sessionsDeleted;
    };
    // Opens address and proves its session carries frames.
    auto openAndSend = [&](const char* address) {
      ASSERT_TRUE(uploader->Open(address, "u", "p", "c", ConnectPacket()));
      ASSERT_TRUE(PutOnceConnected(*uploader));
      ASSERT_TRUE(script->WaitForSent(1, kWaitMs));
      EXPECT_EQ(live(), 1);
      std::lock_guard<std::mutex> hold(madeLock);
      EXPECT_EQ(made.back().address, address);
    };
    if (c.last == 'o') {
      openAndSend("host:last");
    } else if (c.last == 'c') {
      uploader->Close();
      lastCloseDone = true;
      EXPECT_FALSE(uploader->CanPutFrame());
      ASSERT_TRUE(platform::Testing::Eventually([&] { return live() == 0; }, kWaitMs));
      // Nothing is left of the storm's connects: the next Open makes its own session alone.
      openAndSend("host:after");
      std::lock_guard<std::mutex> hold(madeLock);
      for (const Made& m : made) {
        if (m.afterLastClose && m.address != "host:after") {
          EXPECT_TRUE(m.stopSet) << m.address;
        }
      }
    }
    uploader.reset();
    EXPECT_EQ(platform::Worker::Running(), running);
    EXPECT_EQ(live(), 0);
  }
}

// A server that takes connections and never says a word: a stream server's connect waits there
// for its answer until its stop event.
class SilentServer {
 public:
  static constexpr uint32_t kPatienceMs = 120000;  // longer than any client's own limits
  std::string Url() const { return "http://" + m_server.Address() + "/"; }
  bool WaitFor(int accepted, int ended) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(kWaitMs),
                              [&] { return m_accepted >= accepted && m_ended >= ended; });
  }

 private:
  void Serve(ZPRKernel::TcpSocket& connection, const platform::Event* stop) {
    Count(m_accepted);
    char byte;
    while (connection.Receive(&byte, 1, stop) == 1) {
    }
    Count(m_ended);
  }
  void Count(int& counter) {
    std::lock_guard<std::mutex> hold(m_lock);
    ++counter;
    m_changed.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_accepted = 0;
  int m_ended = 0;
  Fakes::LoopbackServer m_server{
      [this](ZPRKernel::TcpSocket& c, const platform::Event* stop) { Serve(c, stop); }, kPatienceMs};
};

// While the send thread is blocked in that connect, a Close, a Close and a new Open, or the
// uploader's end cut it short: the connection is dropped, no session is left, and the uploader's
// end joins both threads within its bound.
TEST(UploaderSilentServerTest, ACloseOrTheUploadersEndCutsABlockedConnectShort) {
  const std::vector<std::string> cases[] = {
      {"close"}, {"stop"}, {"close", "open", "stop"}, {"open", "close"}};
  for (const std::vector<std::string>& steps : cases) {
    std::string name;
    for (const std::string& step : steps) name += step + " ";
    SCOPED_TRACE(name);
    SilentServer silent;
    FakeUploaderSite site;
    const int running = platform::Worker::Running();
    auto uploader = std::make_unique<CUploader>(&site, kUploadRawHttp);
    ASSERT_TRUE(uploader->Open(silent.Url().c_str(), "u", "p", "c", ConnectPacket()));
    ASSERT_TRUE(silent.WaitFor(1, 0));
    int accepted = 1;
    for (const std::string& step : steps) {
      if (step == "close") {
        uploader->Close();
        ASSERT_TRUE(silent.WaitFor(accepted, accepted));
        EXPECT_FALSE(uploader->CanPutFrame());
      } else if (step == "open") {
        ASSERT_TRUE(uploader->Open(silent.Url().c_str(), "u", "p", "c", ConnectPacket()));
        // Asked after a Close, the new connect reaches the server; asked during the connect, it
        // takes its place once the old one gives up, unless the Close below comes first.
        if (steps.back() == "stop") {
          ASSERT_TRUE(silent.WaitFor(++accepted, 0));
        }
      } else {
        uploader.reset();  // with its full bound
        EXPECT_EQ(platform::Worker::Running(), running) << "both threads joined";
        ASSERT_TRUE(silent.WaitFor(accepted, accepted));
      }
    }
    if (uploader) {
      EXPECT_FALSE(uploader->CanPutFrame());
    }
    uploader.reset();
    EXPECT_EQ(platform::Worker::Running(), running);
    EXPECT_EQ(site.StartCaptureCount(), 0);
  }
}

// A relay port that takes no more connections: its listener's queue of connections not yet
// accepted is full (one that nobody accepts), so the system drops every further attempt and a
// connect to it waits, silent, until its stop event or its own limit.
class FullRelayPort {
 public:
  FullRelayPort() {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listener, 0) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_filler = socket(AF_INET, SOCK_STREAM, 0);
    if (m_filler < 0 || connect(m_filler, reinterpret_cast<sockaddr*>(&address), length) != 0) m_port = 0;
  }
  ~FullRelayPort() {
    if (m_filler >= 0) close(m_filler);
    if (m_listener >= 0) close(m_listener);
  }
  FullRelayPort(const FullRelayPort&) = delete;
  FullRelayPort& operator=(const FullRelayPort&) = delete;
  bool Valid() const { return m_port != 0; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_listener = -1;
  int m_filler = -1;
  uint16_t m_port = 0;
};

// A Close, or the uploader's end, while the send thread waits in such a connect: the connect gives
// up at once (reported as a failed connect), no capture starts, and the end joins both threads
// within its bound.
TEST(UploaderSilentServerTest, ACloseOrTheUploadersEndCutsAConnectToAFullRelayShort) {
  for (const std::string last : {"close", "stop"}) {
    SCOPED_TRACE(last);
    FullRelayPort relay;
    ASSERT_TRUE(relay.Valid());
    FakeUploaderSite site;
    platform::Event connecting;
    const int running = platform::Worker::Running();
    auto uploader = std::make_unique<CUploader>(&site, kUploadZprSource, [&](UploaderSessionRequest& r) {
      connecting.Set();
      return MakeUploaderSession(r);
    });
    ASSERT_TRUE(uploader->Open(relay.Address().c_str(), "me", "pw", "one", ConnectPacket()));
    ASSERT_TRUE(connecting.Wait(kWaitMs));
    if (last == "close") {
      uploader->Close();
      ASSERT_TRUE(platform::Testing::Eventually([&] { return !site.UploadedCodes().empty(); }, kWaitMs));
      EXPECT_EQ(site.UploadedCodes(), std::vector<int>{IUploaderSite::kUploadFailed});
      EXPECT_FALSE(uploader->CanPutFrame());
    }
    uploader.reset();  // with its full bound
    EXPECT_EQ(platform::Worker::Running(), running) << "both threads joined";
    EXPECT_EQ(site.StartCaptureCount(), 0);
  }
}

}  // namespace
}  // namespace Transport
