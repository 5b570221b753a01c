// The uploader's packing, keep-alive, queue limits, server packets and the way it ends sessions.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/sync/Worker.h"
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

// A capture window takes its own lock in StartCapture while its user-interface thread, holding
// that lock, calls Open, Close and CanPutFrame: none of them may wait for StartCapture.
class BlockingStartSite : public FakeUploaderSite {
 public:
  static constexpr uint32_t kBlockMs = 1000;
  int StartCapture() override {
    entered.Set();
    release.Wait(kBlockMs);
    return FakeUploaderSite::StartCapture();
  }
  platform::Event entered;
  platform::Event release;
};

TEST_F(UploaderTest, ASiteBlockedInStartCaptureDoesNotStallTheOwnersCalls) {
  BlockingStartSite blocking;
  uploader = std::make_unique<CUploader>(&blocking, kUploadRawHttp, [this](UploaderSessionRequest& r) {
    auto session =
        std::make_unique<CScriptedSession>(script, r.uploader, nullptr, 1, r.packet.release(), true);
    session->AcceptSender();
    return session;
  });
  ASSERT_EQ(uploader->Open("host:1", "u", "p", "c", ConnectPacket()), 1);
  ASSERT_TRUE(blocking.entered.Wait(kWaitMs));
  const uint64_t start = platform::NowMs();
  EXPECT_EQ(uploader->CanPutFrame(), 1);
  EXPECT_EQ(uploader->Open("host:2", "u", "p", "c", ConnectPacket()), 1);
  uploader->Close();
  EXPECT_LT(platform::NowMs() - start, BlockingStartSite::kBlockMs / 2);
  blocking.release.Set();
  uploader.reset();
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

}  // namespace
}  // namespace Transport
