// The byte ring and the frame queue between the network worker and the receive sources: whole
// blocks in and out across the ring's end, nothing written when a block does not fit, frames
// larger than the taker's buffer dropped without losing the frames behind them, and a set stop
// event ending a taker's wait.
#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

#include "deskviewer/Engine/FrameQueue.h"
#include "deskviewer/Engine/RingBuffer.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/ThreadAsleep.h"

namespace DeskViewer {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

TEST(RingBufferTest, FillsExactlyAndWrapsBlocksUnchanged) {
  CRingBuffer ring(10);
  const std::vector<uint8_t> six = Bytes(6, 1);
  ASSERT_EQ(ring.Write(six.data(), 6), 1);
  std::vector<uint8_t> out(6);
  ASSERT_EQ(ring.Read(out.data(), 4), 1);  // the read position moves to 4
  // 8 bytes of free space: exactly that fits and wraps; one byte more does not.
  const std::vector<uint8_t> eight = Bytes(8, 100);
  EXPECT_EQ(ring.Write(eight.data(), 8), 1);
  EXPECT_EQ(ring.GetCount(), 10u);
  EXPECT_EQ(ring.Write(eight.data(), 1), 0);
  ASSERT_EQ(ring.Read(out.data(), 2), 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 6);
  std::vector<uint8_t> wrapped;
  ASSERT_EQ(ring.ReadAll(wrapped, 100), 1);
  EXPECT_EQ(wrapped, eight);
  EXPECT_EQ(ring.Read(out.data(), 1), 0);
  EXPECT_EQ(ring.ReadAll(wrapped, 100), 0);
  EXPECT_TRUE(wrapped.empty());

  CRingBuffer none(0);  // a ring without memory takes nothing
  EXPECT_EQ(none.Write(six.data(), 1), 0);
}

TEST(FrameQueueTest, ARecordAcrossTheRingEndComesBackUnchanged) {
  // Two records of 20 bytes (29 with their header) fill 58 of 70 bytes; the third wraps.
  CFrameQueue queue(70);
  const std::vector<uint8_t> a = Bytes(20, 0), b = Bytes(20, 50), c = Bytes(20, 100);
  std::vector<uint8_t> buffer(MAX_QUEUED_FRAME_SIZE);
  uint32_t length = 0, time = 0;
  int key = -1;
  ASSERT_EQ(queue.Put(a.data(), 20, 1, 1000), kQueuePutDone);
  ASSERT_EQ(queue.Put(b.data(), 20, 0, 2000), kQueuePutDone);
  ASSERT_EQ(queue.Get(buffer.data(), 64000, length, key, {}, &time), kQueueGotFrame);
  ASSERT_EQ(queue.Put(c.data(), 20, 1, 3000), kQueuePutDone);
  for (const auto& [payload, wantKey, wantTime] : {std::tuple{b, 0, 2000u}, std::tuple{c, 1, 3000u}}) {
    ASSERT_EQ(queue.Get(buffer.data(), 64000, length, key, {}, &time), kQueueGotFrame);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), payload);
    EXPECT_EQ(key, wantKey);
    EXPECT_EQ(time, wantTime);
  }
}

TEST(FrameQueueTest, RefusesWhatDoesNotFitAndDropsFramesLargerThanTheBuffer) {
  CFrameQueue queue(2 * (kFrameRecordHeaderBytes + MAX_QUEUED_FRAME_SIZE));
  const std::vector<uint8_t> largest(MAX_QUEUED_FRAME_SIZE, 7);
  EXPECT_EQ(queue.Put(largest.data(), MAX_QUEUED_FRAME_SIZE + 1, 0, 0), kQueueFrameTooLarge);
  ASSERT_EQ(queue.Put(largest.data(), MAX_QUEUED_FRAME_SIZE, 1, 5), kQueuePutDone);
  const std::vector<uint8_t> small = Bytes(10, 1);
  ASSERT_EQ(queue.Put(small.data(), 10, 0, 6), kQueuePutDone);
  // No room for another largest frame: refused, and what is queued stays as it was.
  EXPECT_EQ(queue.Put(largest.data(), MAX_QUEUED_FRAME_SIZE, 0, 7), kQueueNoRoom);

  // A taker whose buffer is too small for the first frame loses that frame, not the next.
  std::vector<uint8_t> buffer(100);
  uint32_t length = 0, time = 0;
  int key = 0;
  EXPECT_EQ(queue.Get(buffer.data(), 100, length, key, {}, &time), kQueueTooLargeForBuffer);
  ASSERT_EQ(queue.Get(buffer.data(), 100, length, key, {}, &time), kQueueGotFrame);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), small);
  EXPECT_EQ(time, 6u);
  EXPECT_EQ(queue.GetBytesHeld(), 0u);
}

TEST(FrameQueueTest, AStopEventEndsTheWaitAndWinsOverQueuedFrames) {
  CFrameQueue queue(1000);
  platform::Event stop(platform::EventKind::Manual);
  std::vector<uint8_t> buffer(64000);
  uint32_t length = 0;
  int key = 0;
  std::thread stopper = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { stop.Set(); });
  EXPECT_EQ(queue.Get(buffer.data(), 64000, length, key, {&stop}, nullptr), kQueueStopped);
  stopper.join();
  const uint8_t one = 1;
  ASSERT_EQ(queue.Put(&one, 1, 0, 0), kQueuePutDone);
  EXPECT_EQ(queue.Get(buffer.data(), 64000, length, key, {nullptr, &stop}, nullptr), kQueueStopped);
  queue.Reset();
  stop.Reset();
  // After a reset nothing is queued: a taker waits again (here until the stop event).
  std::thread again = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { stop.Set(); });
  EXPECT_EQ(queue.Get(buffer.data(), 64000, length, key, {&stop}, nullptr), kQueueStopped);
  again.join();
}

}  // namespace
}  // namespace DeskViewer
