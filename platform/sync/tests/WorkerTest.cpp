// The background worker and the gate of its callbacks: what the owners built on them rely on.
// Requests are served most urgent first and never twice while waiting, the stop signal wins and
// ends every wait, a body that misses its owner's bound runs on alone on what it owns, and a
// closed gate lets no call into an owner that is going.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/sync/CallGate.h"
#include "platform/sync/Worker.h"

using namespace platform;

namespace {

constexpr uint32_t kWaitMs = 5000;
// How long a test waits for a blocked call to come back before it fails.
constexpr uint32_t kSafetyMs = 30000;
// A time-out that cannot run out while the test waits: the call that returns within kSafetyMs
// was ended by what the test did, not by its own bound.
constexpr uint32_t kNeverMs = 120000;

bool WaitForRunning(int count) {
  for (int i = 0; i < 2500 && Worker::Running() != count; ++i) SleepMs(2);
  return Worker::Running() == count;
}

}  // namespace

TEST(RequestQueue, TakesTheMostUrgentFirstAndEachOnce) {
  RequestQueue queue;
  for (int request : {5, 2, 5, 7, 0}) EXPECT_TRUE(queue.Post(request));
  EXPECT_FALSE(queue.Post(-1));
  EXPECT_FALSE(queue.Post(RequestQueue::kMaxRequest + 1));
  queue.Discard({0});
  EXPECT_TRUE(queue.IsPending(7));
  EXPECT_EQ(queue.Take(0), 2);
  EXPECT_EQ(queue.Take(0), 5);
  EXPECT_EQ(queue.Take(0), 7);
  EXPECT_EQ(queue.Take(0), RequestQueue::kTimedOut);

  // An extra event wakes the taker before waiting requests; the stop signal before both.
  Event extra(EventKind::Auto);
  queue.Post(1);
  extra.Set();
  EXPECT_EQ(queue.Take(0, &extra), RequestQueue::kWoken);
  EXPECT_EQ(queue.Take(0, &extra), 1);
  queue.Post(1);
  queue.Stop();
  EXPECT_EQ(queue.Take(0), RequestQueue::kStopped);
  EXPECT_TRUE(queue.IsPending(1));
}

TEST(RequestQueue, PostingAndStoppingWakeAWaitingTaker) {
  RequestQueue queue;
  std::atomic<int> first{-100};
  std::atomic<int> second{-100};
  Event tookFirst(EventKind::Manual), tookSecond(EventKind::Manual);
  std::atomic<uint32_t> takerId{0};
  std::thread taker([&] {
    takerId = GetCurrentThreadId();
    first = queue.Take(kNeverMs);
    tookFirst.Set();
    second = queue.Take(kNeverMs);
    tookSecond.Set();
  });
  // Each time the taker waits in its Take before the request or the stop comes.
  EXPECT_TRUE(Testing::Eventually([&] { return takerId.load() != 0; }, kWaitMs));
  const Testing::ThreadWatch watch(takerId);
  EXPECT_TRUE(watch.UntilAsleep(kWaitMs));
  queue.Post(3);
  EXPECT_TRUE(tookFirst.Wait(kSafetyMs)) << "the request did not wake the waiting taker";
  EXPECT_TRUE(watch.UntilAsleep(kWaitMs));
  queue.Stop();
  EXPECT_TRUE(tookSecond.Wait(kSafetyMs)) << "the stop did not wake the waiting taker";
  taker.join();
  EXPECT_EQ(first.load(), 3);
  EXPECT_EQ(second.load(), RequestQueue::kStopped);
}

TEST(Worker, BodyTakesPostedRequestsUntilStopped) {
  auto seen = std::make_shared<std::vector<int>>();
  auto first = std::make_shared<Event>(EventKind::Manual);
  Worker worker;
  ASSERT_TRUE(worker.Start([seen, first](RequestQueue& requests) {
    for (int r; (r = requests.Take()) >= 0;) {
      seen->push_back(r);
      first->Set();
    }
  }));
  EXPECT_FALSE(worker.Start([](RequestQueue&) {}));
  worker.Post(4);
  ASSERT_TRUE(first->Wait(kWaitMs));
  worker.Post(6);
  worker.Stop();
  ASSERT_TRUE(worker.Join(kWaitMs));
  EXPECT_TRUE(worker.Ended());
  ASSERT_FALSE(seen->empty());
  EXPECT_EQ(seen->front(), 4);
}

// The owner's bound passes while its worker is busy: the owner goes, the body finishes later on
// the state it shares, and the process count shows when it has.
TEST(Worker, BodyThatMissesItsBoundRunsOnAloneOnWhatItOwns) {
  struct State {
    Event release{EventKind::Manual};
    std::atomic<int> value{0};
  };
  auto state = std::make_shared<State>();
  const int before = Worker::Running();
  {
    Worker worker;
    ASSERT_TRUE(worker.Start([state](RequestQueue& requests) {
      requests.WaitForStop(kInfinite);
      state->release.Wait(kSafetyMs);
      state->value = 42;
    }));
    EXPECT_EQ(Worker::Running(), before + 1);
    worker.Stop();
    // The body stays until released: a Join that waited past its bound would see it end.
    EXPECT_FALSE(worker.Join(20));
    EXPECT_FALSE(worker.Ended());
  }
  EXPECT_EQ(Worker::Running(), before + 1);
  state->release.Set();
  ASSERT_TRUE(WaitForRunning(before));
  EXPECT_EQ(state->value.load(), 42);
  EXPECT_EQ(state.use_count(), 1);
}

TEST(Worker, JoinFromTheBodyItselfDoesNotWait) {
  Worker worker;
  std::atomic<int> joined{-1};
  ASSERT_TRUE(worker.Start([&worker, &joined](RequestQueue&) { joined = worker.Join(kNeverMs) ? 1 : 0; }));
  // Joining itself would wait out its whole bound; coming back at all shows it did not wait.
  EXPECT_TRUE(Testing::Eventually([&] { return joined.load() != -1; }, kSafetyMs));
  EXPECT_EQ(joined.load(), 0);
  for (int i = 0; i < 2500 && !worker.Ended(); ++i) SleepMs(2);
  EXPECT_TRUE(worker.Ended());
}

TEST(CallGate, ClosingWaitsForCallsInsideAndLetsNoneIn) {
  CallGate gate;
  Event inside(EventKind::Manual), release(EventKind::Manual);
  std::thread caller([&] {
    gate.Run([&] {
      inside.Set();
      release.Wait(kWaitMs);
    });
  });
  ASSERT_TRUE(inside.Wait(kWaitMs));
  // Bounded: a call that stays inside makes Close give up.
  EXPECT_FALSE(gate.Close(20));
  EXPECT_FALSE(gate.IsOpen());
  std::thread releaser = Testing::WhenAsleep(GetCurrentThreadId(), [&] { release.Set(); });
  EXPECT_TRUE(gate.Close(kWaitMs));
  caller.join();
  releaser.join();
  bool ran = false;
  EXPECT_FALSE(gate.Run([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(CallGate, ClosingFromInsideACallDoesNotWaitForItself) {
  CallGate gate;
  bool closed = false;
  // Waiting for its own call would end only at the bound, and Close would then report failure.
  EXPECT_TRUE(gate.Run([&] { closed = gate.Close(kWaitMs); }));
  EXPECT_TRUE(closed);
}
