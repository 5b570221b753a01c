// Clip bytes read from local files and from http downloads through the socket interface, and
// clip files written through it: the guarantees the clip-file session builds on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "tests/fakes/http/FakeHttpServer.h"
#include "transport/Readers/InetBuffer.h"
#include "transport/Readers/ReaderSocket.h"

using namespace Transport;
using Fakes::FakeHttpResponse;

namespace {

constexpr uint32_t kLimit = 15000;

std::string Scratch(const std::string& name) { return testing::TempDir() + name; }

std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = Scratch(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 0..255 repeated, so that any misplaced byte shows.
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::unique_ptr<ZPRKernel::Socket> Open(const std::string& url, const platform::Event* stop) {
  return OpenReader(url, stop, "", "", kLimit, kLimit, kLimit);
}

TEST(FileReaderTest, LocalNamesOpenOnlyRegularFiles) {
  const std::string path = WriteFile("clip.rvv", "RV11");
  const std::string fifo = Scratch("pipe.rvv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string text;
    bool opens;
  } cases[] = {
      {path, true},
      {"file://" + path, true},
      {"FILE://" + path, true},
      {testing::TempDir(), false},  // a folder
      {fifo, false},                // would block a reader without writer
      {path + ".missing", false},
      {"\\\\server\\share\\clip.rvv", false},
      {"", false},
  };
  platform::Event stop;
  for (const auto& c : cases) EXPECT_EQ(Open(c.text, &stop) != nullptr, c.opens) << c.text;
}

TEST(FileReaderTest, ReceivesWholePiecesSeeksAndReportsItsRange) {
  const std::string bytes = Pattern(1000);
  platform::Event stop;
  auto socket = Open(WriteFile("clip.rvv", bytes), &stop);
  ASSERT_TRUE(socket);
  char buffer[1000];
  EXPECT_EQ(socket->Receive(buffer, 0, &stop), -1);
  ASSERT_EQ(socket->Receive(buffer, 600, &stop), 600);
  EXPECT_EQ(std::string(buffer, 600), bytes.substr(0, 600));
  EXPECT_EQ(socket->Tell(), 600);
  uint32_t available = 0, total = 0, position = 0;
  EXPECT_EQ(socket->GetRange(available, total, position), 0);
  EXPECT_EQ(available, 1000u);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(position, 600u);
  EXPECT_EQ(socket->CanSeek(0), 1);
  // Data ending inside the bytes asked for is a failure; at the very end it is a close.
  EXPECT_EQ(socket->Receive(buffer, 500, &stop), -2);
  EXPECT_EQ(socket->Receive(buffer, 4, &stop), 0);
  ASSERT_EQ(socket->Seek(998), 0);
  ASSERT_EQ(socket->Receive(buffer, 2, &stop), 2);
  EXPECT_EQ(std::string(buffer, 2), bytes.substr(998, 2));
  stop.Set();
  ASSERT_EQ(socket->Seek(0), 0);
  EXPECT_EQ(socket->Receive(buffer, 4, &stop), CReaderSocket::kStopped);
  // A reader sends nothing.
  EXPECT_EQ(socket->Send(buffer, 4, nullptr), -2);
}

TEST(ClipWriterTest, WritesRewritesInPlaceAndRefusesWhatIsNoFile) {
  const std::string path = WriteFile("old.rvv", std::string(5000, 'x'));
  platform::Event stop;
  {
    auto writer = OpenClipWriter(path, &stop, kLimit, kLimit, kLimit);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->Send("RV11....tail", 12, &stop), 12);
    EXPECT_EQ(writer->Tell(), 12);
    ASSERT_EQ(writer->Seek(4), 0);
    EXPECT_EQ(writer->Send("dura", 4, &stop), 4);
    EXPECT_EQ(writer->Send("", 0, &stop), -1);
    char buffer[4];
    EXPECT_EQ(writer->Receive(buffer, 4, &stop), -2);
    EXPECT_EQ(writer->CanSeek(0), 0);
    EXPECT_EQ(writer->CanSeek(1), 1);
  }
  EXPECT_EQ(ReadFile(path), "RV11duratail");
  const std::string fifo = Scratch("writer-pipe.rvv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(OpenClipWriter(fifo, &stop, kLimit, kLimit, kLimit));
  EXPECT_FALSE(OpenClipWriter(testing::TempDir(), &stop, kLimit, kLimit, kLimit));
  EXPECT_FALSE(OpenClipWriter("//server/share/clip.rvv", &stop, kLimit, kLimit, kLimit));
}

class BufferedReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("http_proxy");
    ASSERT_TRUE(server_.Running());
  }
  BufferedReaderLimits ShortWait() {
    BufferedReaderLimits limits;
    limits.dataWaitMs = 150;
    return limits;
  }
  Fakes::FakeHttpServer server_;
  platform::Event stop_;
};

TEST_F(BufferedReaderTest, PlaysWhileItDownloads) {
  const std::string bytes = Pattern(50000);
  server_.Serve("/clip.rvv", FakeHttpResponse::Trickle(bytes, 5000, 10));
  auto socket = Open(server_.Url("/clip.rvv"), &stop_);
  ASSERT_TRUE(socket);
  std::string got(bytes.size(), '\0');
  // The first piece is there long before the last.
  ASSERT_EQ(socket->Receive(got.data(), 100, &stop_), 100);
  uint32_t available = 0, total = 0, position = 0;
  ASSERT_EQ(socket->GetRange(available, total, position), 0);
  EXPECT_EQ(total, 50000u);
  EXPECT_LT(available, 50000u);
  EXPECT_EQ(position, 100u);
  ASSERT_EQ(socket->Receive(got.data() + 100, 49900, &stop_), 49900);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(socket->Receive(got.data(), 1, &stop_), 0);
  ASSERT_EQ(socket->Seek(25000), 0);
  ASSERT_EQ(socket->Receive(got.data(), 10, &stop_), 10);
  EXPECT_EQ(got.substr(0, 10), bytes.substr(25000, 10));
  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Header("Pragma"), "no-cache");
  EXPECT_EQ(received[0].Header("User-Agent"), "TarvoX Client");
}

TEST_F(BufferedReaderTest, RepliesOfEveryKind) {
  const std::string bytes = Pattern(3000);
  server_.Serve("/unsized", FakeHttpResponse::Unsized(bytes));
  server_.Serve("/empty", FakeHttpResponse::Body(204, ""));
  server_.Serve("/cut", FakeHttpResponse::Body(200, bytes));
  FakeHttpResponse cut = FakeHttpResponse::Body(200, bytes);
  cut.closeAfter = 1000;
  server_.Serve("/cut", cut);
  const struct {
    const char* path;
    bool succeeded;
    uint32_t total;     // the range's total once done
    int firstReceive;   // Receive of 1000 bytes
    int secondReceive;  // then Receive of 2000 bytes
  } cases[] = {
      // No Content-Length: the body runs to the end of the connection.
      {"/unsized", true, 3000, 1000, 2000},
      // 204: a valid reader with nothing in it.
      {"/empty", true, 0, 0, 0},
      // Cut off: what arrived reads, beyond it fails.
      {"/cut", false, 3000, 1000, -2},
      // Refused: nothing to read.
      {"/missing", false, 0, -2, -2},
  };
  // Every reply ends, so no read waits out the data wait: the full one keeps a slow machine from
  // failing a read whose bytes are on their way.
  for (const auto& c : cases) {
    CBufferedReader* reader = new CBufferedReader(server_.Url(c.path), &stop_, "", "");
    CReaderSocket socket(std::unique_ptr<IStreamReader>(reader), kLimit, kLimit, kLimit);
    std::string got(3000, '\0');
    EXPECT_EQ(socket.Receive(got.data(), 1000, &stop_), c.firstReceive) << c.path;
    EXPECT_EQ(socket.Receive(got.data() + 1000, 2000, &stop_), c.secondReceive) << c.path;
    if (c.secondReceive > 0) {
      EXPECT_EQ(got, bytes) << c.path;
    }
    platform::Testing::Eventually([&] { return reader->IsDone(); }, kLimit);
    EXPECT_EQ(reader->Succeeded(), c.succeeded) << c.path;
    uint32_t available = 0, total = 0, position = 0;
    socket.GetRange(available, total, position);
    EXPECT_EQ(total, c.total) << c.path;
  }
}

TEST_F(BufferedReaderTest, ReadsAndSeeksThatGiveUpWaitingSayWhy) {
  FakeHttpResponse stalled = FakeHttpResponse::Body(200, Pattern(4000));
  stalled.stallAfter = 1000;
  server_.Serve("/clip.rvv", stalled);
  CBufferedReader reader(server_.Url("/clip.rvv"), &stop_, "", "", ShortWait());
  ASSERT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.Seek(3000), -1);
  char buffer[2000];
  EXPECT_EQ(reader.Read(buffer, sizeof buffer, &stop_), -2);
}

TEST_F(BufferedReaderTest, SeekBeyondTheBytesWaitsForThemOrGivesUp) {
  const std::string bytes = Pattern(4000);
  FakeHttpResponse stalled = FakeHttpResponse::Body(200, bytes);
  stalled.stallAfter = 1000;
  server_.Serve("/clip.rvv", stalled);
  CReaderSocket socket(
      std::make_unique<CBufferedReader>(server_.Url("/clip.rvv"), &stop_, "", "", ShortWait()), kLimit,
      kLimit, kLimit);
  // The first thousand bytes come at once, but a loaded machine may take longer than the short
  // data wait to deliver them: the seek to them is made once they are there.
  uint32_t available = 0, total = 0, position = 0;
  for (const uint64_t end = platform::NowMs() + 5000; platform::NowMs() < end; platform::SleepMs(5)) {
    if (socket.GetRange(available, total, position) == 0 && available >= 1000) break;
  }
  ASSERT_GE(available, 1000u);
  EXPECT_EQ(socket.Seek(1000), 0);
  // No progress for the data wait: the seek fails and the position stays.
  const uint64_t start = platform::NowMs();
  EXPECT_EQ(socket.Seek(3000), -4);
  EXPECT_GE(platform::NowMs() - start, 140u);
  EXPECT_EQ(socket.Tell(), 1000);
  // Bytes that arrive while a seek waits let it finish.
  std::thread release =
      platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { server_.ReleaseStalls(); });
  EXPECT_EQ(socket.Seek(3000), 0);
  release.join();
  char buffer[1000];
  ASSERT_EQ(socket.Receive(buffer, 1000, &stop_), 1000);
  EXPECT_EQ(std::string(buffer, 1000), bytes.substr(3000));
}

// How long a test waits for a stopped read or a destruction to return.
constexpr uint32_t kReturnWaitMs = 20000;

TEST_F(BufferedReaderTest, StopAndDestructionEndWaitsPromptly) {
  server_.Serve("/stall", FakeHttpResponse::Stall());
  // Every wait of the reader is far longer than the test waits: a read or a destruction that
  // returned within that was ended by the stop, not by a time-out.
  BufferedReaderLimits limits;
  limits.dataWaitMs = limits.workerStopMs = limits.downloadStallMs = 3 * kReturnWaitMs;
  auto socket = std::make_unique<CReaderSocket>(
      std::make_unique<CBufferedReader>(server_.Url("/stall"), &stop_, "", "", limits), 3 * kReturnWaitMs,
      3 * kReturnWaitMs, 3 * kReturnWaitMs);
  char buffer[4];
  int received = 0;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kReturnWaitMs, [&] { received = socket->ReceiveSome(buffer, 4, nullptr); }, [&] { stop_.Set(); },
      [&] { server_.ReleaseStalls(); }))
      << "the stop did not end the read";
  EXPECT_EQ(received, CReaderSocket::kReaderFailed);
  // The download is still stalled.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kReturnWaitMs, [&] { socket.reset(); }, nullptr, [&] { server_.ReleaseStalls(); }))
      << "the destruction waited for the download";
}

TEST_F(BufferedReaderTest, CredentialsGoWithTheRequest) {
  server_.Serve("/private.rvv", FakeHttpResponse::Body(200, "RV11"));
  auto socket = OpenReader(server_.Url("/private.rvv"), &stop_, "viewer", "pw", kLimit, kLimit, kLimit);
  ASSERT_TRUE(socket);
  char buffer[4];
  EXPECT_EQ(socket->Receive(buffer, 4, &stop_), 4);
  const auto received = server_.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Header("Authorization"), "Basic dmlld2VyOnB3");  // viewer:pw
}

}  // namespace
