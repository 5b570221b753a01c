// The viewer's frame queue and the input drain of the view loop.
#include "relay/Server/FrameBuffer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "kernel/net/tests/LoopbackPeer.h"
#include "relay/Server/MediaLoops.h"

namespace ZPRRelay {
namespace {

std::string Text(const ZPRKernel::Buffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.GetBytes()), buffer.GetLength());
}

TEST(FrameBuffer, HandsFramesOutInOrderAndKeepsAliveWhenIdle) {
  FrameBuffer frames(50);
  ZPRKernel::ManualEvent stop(false);
  ZPRKernel::Buffer frame;
  EXPECT_EQ(frames.GetFrame(frame, stop), 1);  // nothing within the keep-alive time
  EXPECT_EQ(frame.GetLength(), 0u);

  frames.PutFrame(reinterpret_cast<const uint8_t*>("one"), 3);
  frames.PutFrame(reinterpret_cast<const uint8_t*>("two"), 3);
  ASSERT_EQ(frames.GetFrame(frame, stop), 0);
  EXPECT_EQ(Text(frame), "one");
  ASSERT_EQ(frames.GetFrame(frame, stop), 0);  // the event was set again for the second one
  EXPECT_EQ(Text(frame), "two");

  stop.Set();
  frames.PutFrame(reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_EQ(frames.GetFrame(frame, stop), -1);
}

TEST(FrameBuffer, DropsTheBacklogBeyondTwentyWaitingFrames) {
  FrameBuffer frames(50);
  ZPRKernel::ManualEvent stop(false);
  for (int i = 1; i <= 21; ++i) {
    const std::string body = "frame " + std::to_string(i);
    frames.PutFrame(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
  }
  EXPECT_EQ(frames.GetCount(), 21u);  // 21 may wait
  frames.PutFrame(reinterpret_cast<const uint8_t*>("frame 22"), 8);
  EXPECT_EQ(frames.GetCount(), 1u);
  ZPRKernel::Buffer frame;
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
      frames.PutFrame(reinterpret_cast<const uint8_t*>(&i), sizeof i);
    }
  });
  ZPRKernel::Buffer frame;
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

TEST(DrainInput, ReadsAwayWhatThePeerWritesAndSeesItClose) {
  int otherEnd = -1;
  auto socket = ZPRKernel::testing_support::SocketOverPair(otherEnd);
  ASSERT_TRUE(socket);
  auto pipe = ZPRKernel::SocketPipe::CreateInstance("pair", std::move(socket));
  ZPRKernel::ManualEvent stop(false);

  // Far more than the pair's buffers hold: the writer finishes only if the reader drains.
  const int bufferSize = 16 * 1024;
  setsockopt(otherEnd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    ZPRKernel::testing_support::WriteAll(otherEnd, std::string(4 << 20, 'k'));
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
