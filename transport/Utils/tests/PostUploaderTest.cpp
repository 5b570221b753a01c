// Clip uploads by POST against the loopback HTTP fake: what goes on the wire, the progress the
// recorder shows, and every way an upload fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "transport/Utils/PostUploader.h"

using namespace Transport;
using Fakes::FakeHttpResponse;

namespace {

// Collects the uploader's reports under one lock, since they arrive on the upload's thread while
// the test waits on its own. OnDone wakes WaitDone; progress only adds to its list and runs the
// test's hook.
class RecordingClient : public IPostUploaderClient {
 public:
  void OnProgress(int percent) override {
    std::lock_guard<std::mutex> hold(lock_);
    progress.push_back(percent);
    // The hook runs with the lock held, so it must not take the lock or call WaitDone. While it
    // blocks, OnDone and a reader of the lists block too.
    if (onProgress) onProgress(percent);
  }
  void OnDone(int success) override {
    std::lock_guard<std::mutex> hold(lock_);
    done.push_back(success);
    changed_.notify_all();
  }
  bool WaitDone(uint32_t ms) {
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is checked before sleeping, so a report that came before this call is not
    // missed.
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return !done.empty(); });
  }
  std::mutex& Lock() { return lock_; }
  std::function<void(int)> onProgress;
  std::vector<int> progress;
  std::vector<int> done;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// The path is the same on each call, so a later clip overwrites an earlier one. The temporary
// stream closes at the end of its statement, which puts all bytes in the file before the path is
// handed out.
std::string WriteClip(const std::string& bytes) {
  const std::string path = testing::TempDir() + "clip.rvv";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

class PostUploaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment could draw the requests away from the loopback server.
    unsetenv("http_proxy");
    ASSERT_TRUE(server_.Running());
  }
  Fakes::FakeHttpServer server_;
};

TEST_F(PostUploaderTest, PostsTheClipWithProgress) {
  std::string clip(30000, '\0');
  // Multiplying by 7, an odd number, runs through all 256 byte values before repeating, so zero
  // bytes, quotes and line ends are part of the body compared below.
  for (size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<char>(i * 7);
  server_.Serve("/upload", FakeHttpResponse::Body(200, "thanks"));
  RecordingClient client;
  CPOSTUploader uploader(&client, WriteClip(clip), server_.Url("/upload?to=42"));
  ASSERT_TRUE(client.WaitDone(5000));
  uploader.Stop();
  EXPECT_EQ(client.done, std::vector<int>{1});
  EXPECT_EQ(uploader.Succeeded(), 1);
  // 30000 bytes make three full pieces and one of 5424, hence at least four reports.
  ASSERT_GE(client.progress.size(), 4u);  // 8192-byte pieces
  EXPECT_EQ(client.progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(client.progress.begin(), client.progress.end()));
  EXPECT_EQ(client.progress.back(), 100);

  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].query, "to=42");
  EXPECT_EQ(received[0].body, clip);
  EXPECT_EQ(received[0].Header("Content-Type"), "video/x-rvv");
  EXPECT_EQ(received[0].Header("Content-Length"), "30000");
  EXPECT_EQ(received[0].Header("Content-Transfer-Encoding"), "binary");
  EXPECT_EQ(received[0].Header("User-Agent"), "TarvoX Record Client");
}

TEST_F(PostUploaderTest, AnEmptyClipIsPostedWithLengthZero) {
  server_.Serve("/upload", FakeHttpResponse::Body(204, ""));
  RecordingClient client;
  CPOSTUploader uploader(&client, WriteClip(""), server_.Url("/upload"));
  ASSERT_TRUE(client.WaitDone(5000));
  EXPECT_EQ(client.done, std::vector<int>{1});
  // With no bytes to count there is no starting 0 as for a filled clip, just the closing 100.
  EXPECT_EQ(client.progress, std::vector<int>{100});
  ASSERT_EQ(server_.Received().size(), 1u);
  EXPECT_EQ(server_.Received()[0].Header("Content-Length"), "0");
}

TEST_F(PostUploaderTest, FailuresReportDoneWithoutSuccess) {
  server_.Serve("/refused", FakeHttpResponse::Body(403, "no room for clips"));
  server_.Serve("/broken", FakeHttpResponse::Body(500, ""));
  const std::string clip = WriteClip(std::string(1000, 'c'));
  const struct {
    std::string what, path, url;
    int requests;  // reaching the server
  } cases[] = {
      {"refused status", clip, server_.Url("/refused"), 1},
      {"server error", clip, server_.Url("/broken"), 1},
      {"not http", clip, "ftp://127.0.0.1/upload", 0},
      {"https, nothing listening", clip, "https://127.0.0.1:1/upload", 0},
      {"missing file", clip + ".missing", server_.Url("/refused"), 0},
      {"a folder", testing::TempDir(), server_.Url("/refused"), 0},
  };
  // The server counts over the whole loop, so the expected number is a running total: 1, then 2,
  // and it stays at 2 for the rows that must fail before a request is made.
  int requests = 0;
  for (const auto& c : cases) {
    RecordingClient client;
    CPOSTUploader uploader(&client, c.path, c.url);
    ASSERT_TRUE(client.WaitDone(5000)) << c.what;
    EXPECT_EQ(client.done, std::vector<int>{0}) << c.what;
    // The refused rows get an answer from the server and still must not show 100: that figure is
    // kept for an upload that succeeded.
    EXPECT_EQ(std::count(client.progress.begin(), client.progress.end(), 100), 0) << c.what;
    requests += c.requests;
    EXPECT_EQ(server_.Requests(), requests) << c.what;
  }
}

TEST_F(PostUploaderTest, AClipThatShrinksWhileSentFails) {
  server_.Serve("/upload", FakeHttpResponse::Body(200, ""));
  const std::string path = WriteClip(std::string(40000, 's'));
  RecordingClient client;
  // The hook runs inside the progress call, so the file drops from 40000 to 10000 bytes after the
  // first report and before the upload goes on. The server would answer 200, which leaves the
  // short clip as the reason for the failure.
  client.onProgress = [&](int percent) {
    if (percent == 0) {
      EXPECT_EQ(truncate(path.c_str(), 10000), 0);
    }
  };
  CPOSTUploader uploader(&client, path, server_.Url("/upload"));
  ASSERT_TRUE(client.WaitDone(5000));
  EXPECT_EQ(client.done, std::vector<int>{0});
}

TEST_F(PostUploaderTest, StopEndsARunningUploadPromptly) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  RecordingClient client;
  CPOSTUploader uploader(&client, WriteClip(std::string(5000, 'x')), server_.Url("/stall"));
  while (server_.Received().empty()) platform::SleepMs(1);
  // The stop's bound and the upload's stall limit are both far longer than the test waits: a Stop
  // that returned within the wait ended the upload.
  constexpr uint32_t kStopReturnWaitMs = 20000;
  SetPostStopWaitForTesting(kPostStallMs);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kStopReturnWaitMs, [&] { uploader.Stop(); }, nullptr, [&] { server_.ReleaseStalls(); }))
      << "the stop waited for the stalled upload";
  // Set back because the setting belongs to no single uploader and would carry over into later
  // tests.
  SetPostStopWaitForTesting(0);
  // An upload ended by Stop within the bound still reports its end once, as a failure.
  EXPECT_EQ(client.done, std::vector<int>{0});
  EXPECT_EQ(uploader.Succeeded(), 0);
}

// A thread that misses the stop bound (here held in the client's progress call) reports nothing
// more, and Stop says so, so that the client can end the upload on its side.
// How long the client's progress call holds the thread at most, and the test waits for it to end.
constexpr uint32_t kHoldMs = 10000;

TEST_F(PostUploaderTest, StopSaysWhenTheThreadMissedItsBound) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  RecordingClient client;
  std::atomic<bool> held{false};
  platform::Event release(platform::EventKind::Manual);
  client.onProgress = [&](int) {
    // Only the first progress call blocks; the exchange lets later ones pass straight through.
    if (!held.exchange(true)) release.Wait(kHoldMs);
  };
  // Taken before the uploader exists, so that the check at the end waits for this upload's thread
  // and not for workers that were already running.
  const int workersBefore = platform::Worker::Running();
  // 50 ms is far below the 10000 ms the hook may hold the thread, so the bound is missed.
  SetPostStopWaitForTesting(50);
  {
    // The uploader is destroyed at the end of this block while its thread is still inside the
    // progress call.
    CPOSTUploader uploader(&client, WriteClip(std::string(5000, 'x')), server_.Url("/stall"));
    while (!held) platform::SleepMs(1);
    EXPECT_FALSE(uploader.Stop());
  }
  SetPostStopWaitForTesting(0);
  // Let go, the late thread ends; its report is refused.
  release.Set();
  // The hook uses locals of this test by reference, so the test has to see the thread end before
  // it returns.
  EXPECT_TRUE(
      platform::Testing::Eventually([&] { return platform::Worker::Running() <= workersBefore; }, kHoldMs));
  std::lock_guard<std::mutex> hold(client.Lock());
  EXPECT_TRUE(client.done.empty());
}

}  // namespace
