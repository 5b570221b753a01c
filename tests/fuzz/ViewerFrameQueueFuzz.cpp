// The viewer's frame queue as the network worker and the graph's receive sources use it: frames
// put and taken in any order over a ring of any size, so that records wrap around its end.
// The input is the ring's size (16-bit) and then steps: a step byte (put, take or reset) and
// its arguments.
//
// Checks: the queue gives back exactly the frames it took, in order, with their key flags and
// time stamps; a frame longer than the taker's buffer is dropped whole; it refuses a frame only
// when it is above the largest or its record does not fit beside what it holds, and it holds exactly the records kept.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "deskviewer/Engine/FrameQueue.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace DeskViewer;

enum Step : uint8_t { kPut, kTake, kReset, kStepCount };

struct Frame {
  std::string payload;
  int key;
  uint32_t time;
};

uint32_t Held(const std::deque<Frame>& frames) {
  uint32_t bytes = 0;
  for (const Frame& f : frames) bytes += kFrameRecordHeaderBytes + static_cast<uint32_t>(f.payload.size());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Testing::InputReader input(data, size);
  const uint32_t ringBytes = input.Be16();
  CFrameQueue queue(ringBytes);
  std::deque<Frame> kept;
  while (!input.Empty()) {
    switch (input.Byte() % kStepCount) {
      case kPut: {
        const uint8_t flags = input.Byte();
        const uint32_t time = input.Be32();
        const std::string_view payload = input.Record();
        const int put = queue.Put(reinterpret_cast<const uint8_t*>(payload.data()),
                                  static_cast<uint32_t>(payload.size()), flags & 1, time);
        if (payload.size() > MAX_QUEUED_FRAME_SIZE) {
          FUZZ_CHECK(put == kQueueFrameTooLarge);
        } else if (put == kQueuePutDone) {
          kept.push_back(Frame{std::string(payload), flags & 1, time});
        } else {
          FUZZ_CHECK(put == kQueueNoRoom);
          FUZZ_CHECK(Held(kept) + kFrameRecordHeaderBytes + payload.size() > ringBytes);
        }
        break;
      }
      case kTake: {
        const uint32_t capacity = input.Be16();
        // An empty queue would wait for a frame or a stop: nothing sets either here.
        if (kept.empty()) {
          FUZZ_CHECK(queue.GetBytesHeld() == 0);
          break;
        }
        // Takers always give a buffer, an empty one included.
        std::vector<uint8_t> buffer(std::max<uint32_t>(capacity, 1));
        uint32_t length = 0xFFFFFFFF;
        int key = -1;
        uint32_t time = 0;
        const int got = queue.Get(buffer.data(), capacity, length, key, {}, &time);
        const Frame expected = kept.front();
        kept.pop_front();
        if (expected.payload.size() > capacity) {
          FUZZ_CHECK(got == kQueueTooLargeForBuffer);
        } else {
          FUZZ_CHECK(got == kQueueGotFrame);
          FUZZ_CHECK(length == expected.payload.size() && key == expected.key && time == expected.time);
          FUZZ_CHECK(std::string(buffer.begin(), buffer.begin() + length) == expected.payload);
        }
        break;
      }
      case kReset:
        queue.Reset();
        kept.clear();
        break;
    }
    FUZZ_CHECK(queue.GetBytesHeld() == Held(kept));
  }
  return 0;
}

Testing::Seeds Testing::MakeSeeds() {
  // A small ring that three frames wrap around, a frame too long for its taker, and a reset.
  Testing::SeedWriter wraps;
  wraps.Be16(64);
  for (int i = 0; i < 6; ++i) {
    wraps.Byte(kPut).Byte(i & 1).Be32(40u * i).Record(std::string(10 + i, static_cast<char>('a' + i)));
    wraps.Byte(kTake).Be16(i == 3 ? 4 : 512);
  }
  wraps.Byte(kPut).Byte(1).Be32(9).Record("key").Byte(kReset).Byte(kTake).Be16(16);
  // The worker's video ring with a full-size frame and the queue's largest.
  Testing::SeedWriter large;
  large.Be16(0xFFFF).Byte(kPut).Byte(1).Be32(0).Record(std::string(60000, '\x11'));
  large.Byte(kPut).Byte(0).Be32(1).Record(std::string(9000, '\x22'));
  large.Byte(kTake).Be16(0xFFFF).Byte(kTake).Be16(100);
  return {wraps.Text(), large.Text()};
}
