// The viewer's frame queue and the input drain of the view loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "kernel/net/tests/LoopbackPeer.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "relay/Server/FrameBuffer.h"
#include "relay/Server/MediaLoops.h"

namespace ZPRRelay {
namespace {

std::string Text(const ZPRKernel::SharedBytes& frame) {
  return std::string(reinterpret_cast<const char*>(frame.GetBytes()), frame.GetLength());
}

ZPRKernel::SharedBytes Frame(const std::string& text) {
  return ZPRKernel::SharedBytes::CopyOf(text.data(), static_cast<uint32_t>(text.size()));
}

TEST(FrameBuffer, HandsFramesOutInOrderAndKeepsAliveWhenIdle) {
  FrameBuffer frames(50);
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::SharedBytes frame;
  EXPECT_EQ(frames.GetFrame(frame, stop), 1);  // nothing within the keep-alive time
  EXPECT_EQ(frame.GetLength(), 0u);

  frames.PutFrame(Frame("one"));
  frames.PutFrame(Frame("two"));
  ASSERT_EQ(frames.GetFrame(frame, stop), 0);
  EXPECT_EQ(Text(frame), "one");
  ASSERT_EQ(frames.GetFrame(frame, stop), 0);  // the event was set again for the second one
  EXPECT_EQ(Text(frame), "two");

  stop.Set();
  frames.PutFrame(Frame("x"));
  EXPECT_EQ(frames.GetFrame(frame, stop), -1);
  // The end event (a broken broker connection) ends the wait as the stop event does.
  ZPRKernel::ManualEvent running(false), ended(true);
  EXPECT_EQ(frames.GetFrame(frame, running, &ended), -1);
}

// Every viewer's queue holds the same buffer of a frame: putting it copies nothing.
TEST(FrameBuffer, ViewersShareOneBufferPerFrame) {
  FrameBuffer first(50), second(50);
  ZPRKernel::ManualEvent stop(false);
  const ZPRKernel::SharedBytes sent = Frame("shared frame");
  ASSERT_EQ(first.PutFrame(sent), 0);
  ASSERT_EQ(second.PutFrame(sent), 0);
  ZPRKernel::SharedBytes a, b;
  ASSERT_EQ(first.GetFrame(a, stop), 0);
  ASSERT_EQ(second.GetFrame(b, stop), 0);
  EXPECT_EQ(a.GetBytes(), sent.GetBytes());
  EXPECT_EQ(b.GetBytes(), sent.GetBytes());
  EXPECT_EQ(Text(b), "shared frame");
  EXPECT_EQ(first.PutFrame(ZPRKernel::SharedBytes()), -1);  // a frame whose making failed
}

TEST(FrameBuffer, DropsTheBacklogBeyondTwentyWaitingFrames) {
  FrameBuffer frames(50);
  ZPRKernel::ManualEvent stop(false);
  for (int i = 1; i <= 21; ++i) frames.PutFrame(Frame("frame " + std::to_string(i)));
  EXPECT_EQ(frames.GetCount(), 21u);  // 21 may wait
  frames.PutFrame(Frame("frame 22"));
  EXPECT_EQ(frames.GetCount(), 1u);
  ZPRKernel::SharedBytes frame;
  ASSERT_EQ(frames.GetFrame(frame, stop), 0);
  EXPECT_EQ(Text(frame), "frame 22");
}

// The broker's thread puts frames in while the session's thread takes them out. A wake whose
// frame an earlier call already took must not look like a failure: that ended viewers at random.
TEST(FrameBuffer, ATakerRacingThePutterNeverFindsTheQueueEmpty) {
  FrameBuffer frames(1000);
  ZPRKernel::ManualEvent stop(false);
  constexpr uint32_t kFrames = 20000;
  std::atomic<uint32_t> taken{0};
  std::thread putter([&] {
    for (uint32_t i = 0; i < kFrames; ++i) {
      // Stay below the backlog limit, so that no frame is dropped.
      while (taken.load() + 10 < i) std::this_thread::yield();
      frames.PutFrame(ZPRKernel::SharedBytes::CopyOf(&i, sizeof i));
    }
  });
  ZPRKernel::SharedBytes frame;
  int result = 0;
  uint32_t next = 0;
  for (; next < kFrames; ++next) {
    result = frames.GetFrame(frame, stop);
    if (result != 0) break;
    uint32_t got = 0;
    std::memcpy(&got, frame.GetBytes(), sizeof got);
    if (got != next) break;
    taken = next + 1;
  }
  taken = kFrames;
  putter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(next, kFrames);
}

// A viewer's connection over a local stream pair whose other end the test reads.
struct ViewerEnd {
  ViewerEnd() {
    auto socket = ZPRKernel::Testing::SocketOverPair(other);
    pipe = ZPRKernel::SocketPipe::CreateInstance("pair", std::move(socket));
  }
  ~ViewerEnd() { ::close(other); }
  // One frame as the viewer reads it: its length, then its body.
  std::string ReadFrame(uint32_t ms = 3000) {
    const std::string length = ZPRKernel::Testing::ReadExactly(other, 4, ms);
    if (length.size() != 4) return "<no length>";
    uint32_t n = 0;
    for (char c : length) n = n << 8 | static_cast<uint8_t>(c);
    return ZPRKernel::Testing::ReadExactly(other, n, ms);
  }
  int other = -1;
  ZPRKernel::RefPtr<ZPRKernel::SocketPipe> pipe;
};

// The session's part: writes the frames and keep-alives the buffer hands out until it ends.
void WriteAsTheSession(FrameBuffer& frames, ViewerEnd& viewer, const ZPRKernel::EventHandle& stop) {
  ZPRKernel::SharedBytes frame;
  for (;;) {
    const int got = frames.GetFrame(frame, stop);
    if (got < 0) return;
    if (got == FrameBuffer::kFrame)
      viewer.pipe->WriteIntAndBytes(frame.GetLength(), frame.GetBytes(), frame.GetLength(), stop);
    else if (got == FrameBuffer::kKeepAlive)
      viewer.pipe->WriteInt(0, stop);
  }
}

// While the session's thread waits with nothing queued, a frame goes straight out on the
// putting thread: the session's thread has nothing to write, and the viewer gets the frame.
TEST(FrameBuffer, WrittenThroughFramesGoOutOnThePuttingThread) {
  ViewerEnd viewer;
  FrameBuffer frames(2000);
  frames.WriteThrough(viewer.pipe, "test");
  ZPRKernel::ManualEvent stop(false);
  std::atomic<int> writtenBySession{0};
  std::atomic<uint32_t> sessionId{0};
  std::thread session([&] {
    sessionId = platform::GetCurrentThreadId();
    ZPRKernel::SharedBytes frame;
    for (int got; (got = frames.GetFrame(frame, stop)) >= 0;) {
      if (got != FrameBuffer::kFrame) continue;
      ++writtenBySession;
      viewer.pipe->WriteIntAndBytes(frame.GetLength(), frame.GetBytes(), frame.GetLength(), stop);
    }
  });
  constexpr int kFrames = 10;
  EXPECT_TRUE(platform::Testing::Eventually([&] { return sessionId.load() != 0; }, 3000));
  const platform::Testing::ThreadWatch sessionThread(sessionId);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_TRUE(sessionThread.UntilAsleep(3000));  // the session's thread waits again
    ASSERT_EQ(frames.PutFrame(Frame("frame " + std::to_string(i))), 0);
    EXPECT_EQ(viewer.ReadFrame(), "frame " + std::to_string(i));
  }
  stop.Set();
  session.join();
  EXPECT_LT(writtenBySession.load(), kFrames);
}

// A viewer that reads slowly: frames written through in part are finished by the session's
// thread, and the viewer gets every frame it gets whole and in order, whoever wrote it.
TEST(FrameBuffer, WrittenThroughFramesArriveWholeAndInOrder) {
  ViewerEnd viewer;
  FrameBuffer frames(2000);
  frames.WriteThrough(viewer.pipe, "test");
  ZPRKernel::ManualEvent stop(false);
  std::thread session([&] { WriteAsTheSession(frames, viewer, stop); });
  constexpr int kFrames = 200;
  std::thread putter([&] {
    for (int i = 0; i < kFrames; ++i) {
      std::string body(1000 + (i * 7919) % 60000, static_cast<char>(i));
      std::memcpy(body.data(), &i, sizeof i);
      frames.PutFrame(Frame(body));
      if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The viewer starts late: once the connection's buffers have filled, writes through stop short.
  EXPECT_TRUE(platform::Testing::Eventually([&] { return frames.GetStalledSinceMs() != 0; }, 3000));
  int last = -1;
  while (last < kFrames - 1) {
    const std::string body = viewer.ReadFrame();
    if (body.empty()) continue;  // a keep-alive
    ASSERT_GE(body.size(), 1000u) << "after frame " << last;
    int sequence = 0;
    std::memcpy(&sequence, body.data(), sizeof sequence);
    ASSERT_GT(sequence, last);  // a backlog may be dropped, never reordered
    EXPECT_EQ(body.size(), 1000 + (sequence * 7919) % 60000u);
    EXPECT_EQ(body.back(), static_cast<char>(sequence));
    last = sequence;
  }
  putter.join();
  stop.Set();
  session.join();
}

// How long a viewer has read nothing is what decides whose place a newcomer takes when the
// relay is full: it is 0 while the viewer keeps up, starts when its connection stops taking
// frames, stays put however many frames pile up meanwhile, and is 0 again once it has read all.
TEST(FrameBuffer, StallCountsFromTheLastBytesTheViewerTook) {
  ViewerEnd viewer;
  FrameBuffer frames(100);
  frames.WriteThrough(viewer.pipe, "test");
  ZPRKernel::ManualEvent stop(false);
  std::thread session([&] { WriteAsTheSession(frames, viewer, stop); });
  const std::string body(60000, 'b');
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(frames.PutFrame(Frame(body)), 0);
    EXPECT_EQ(viewer.ReadFrame(), body);
  }
  EXPECT_TRUE(platform::Testing::Eventually([&] { return frames.GetStalledSinceMs() == 0; }, 3000))
      << "a viewer that reads";

  // The viewer stops reading: its connection fills within a few frames.
  for (int i = 0; i < 40 && frames.GetStalledSinceMs() == 0; ++i) {
    frames.PutFrame(Frame(body));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const uint64_t since = frames.GetStalledSinceMs();
  ASSERT_NE(since, 0u);
  // Putting is done on this thread, and the stall is looked at as frames come and when asked.
  for (int i = 0; i < 30; ++i) frames.PutFrame(Frame(body));
  EXPECT_EQ(frames.GetStalledSinceMs(), since) << "frames piling up are no progress";

  // It reads again, everything that came, and is up to date.
  std::thread reader([&] {
    static char scratch[64 * 1024];
    while (!stop.IsSet())
      if (::recv(viewer.other, scratch, sizeof scratch, MSG_DONTWAIT) <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_TRUE(platform::Testing::Eventually([&] { return frames.GetStalledSinceMs() == 0; }, 3000));
  stop.Set();
  reader.join();
  session.join();
}

TEST(DrainInput, ReadsAwayWhatThePeerWritesAndSeesItClose) {
  int otherEnd = -1;
  auto socket = ZPRKernel::Testing::SocketOverPair(otherEnd);
  ASSERT_TRUE(socket);
  auto pipe = ZPRKernel::SocketPipe::CreateInstance("pair", std::move(socket));
  ZPRKernel::ManualEvent stop(false);

  // Far more than the pair's buffers hold: the writer finishes only if the reader drains.
  const int bufferSize = 16 * 1024;
  setsockopt(otherEnd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    ZPRKernel::Testing::WriteAll(otherEnd, std::string(4 << 20, 'k'));
    written = true;
    ::shutdown(otherEnd, SHUT_WR);
  });
  int result = 0;
  for (int round = 0; round < 5000 && result == 0; ++round) {
    result = DrainInput(*pipe, stop);
    if (result == 0) usleep(1000);
  }
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(result, -1);  // the peer's end of data shows as a closed connection
  ::close(otherEnd);
}

}  // namespace
}  // namespace ZPRRelay
