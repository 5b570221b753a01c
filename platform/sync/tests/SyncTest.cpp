// The event and semaphore semantics the kernel relies on: manual events stay set for every
// waiter, auto events release exactly one, multi-waits report the lowest set index, and a
// descriptor wait wakes when its stop event is set.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/DescriptorsUsedUp.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ProcessCounts.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/sync/Event.h"
#include "platform/sync/Semaphore.h"

using namespace platform;

namespace {
constexpr uint32_t kWaitMs = 5000;
}  // namespace

TEST(Event, ManualStaysSetUntilReset) {
  Event e(EventKind::Manual);
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  e.Set();  // a second Set is harmless
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(10));
}

TEST(Event, AutoReleasesExactlyOneWaiter) {
  constexpr int kWaiters = 4;
  Event e(EventKind::Auto);
  std::array<std::atomic<uint32_t>, kWaiters> ids{};
  std::array<std::atomic<bool>, kWaiters> released{};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i)
    waiters.emplace_back([&, i] {
      ids[i] = GetCurrentThreadId();
      released[i] = e.Wait(kWaitMs);
    });
  const auto releasedCount = [&] {
    int n = 0;
    for (const auto& r : released) n += r.load() ? 1 : 0;
    return n;
  };
  // Each set, given while the waiters not yet released wait, releases one of them: a set that
  // released two would leave the last set with nobody to take it, and the event set.
  for (int round = 1; round <= kWaiters; ++round) {
    for (int i = 0; i < kWaiters; ++i) {
      EXPECT_TRUE(Testing::Eventually([&] { return ids[i].load() != 0; }, kWaitMs));
      if (!released[i]) {
        EXPECT_TRUE(Testing::UntilThreadAsleep(ids[i], kWaitMs, [&] { return released[i].load(); }));
      }
    }
    e.Set();
    EXPECT_TRUE(Testing::Eventually([&] { return releasedCount() >= round; }, kWaitMs));
    EXPECT_EQ(releasedCount(), round);
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(releasedCount(), kWaiters);
  EXPECT_FALSE(e.IsSet());
}

TEST(Event, WaitAnyReportsWhichFired) {
  Event a, b(EventKind::Auto);
  EXPECT_EQ(WaitAny({&a, &b}, 5), kWaitTimeout);
  b.Set();
  EXPECT_EQ(WaitAny({&a, &b}, 100), 1);
  EXPECT_EQ(WaitAny({&a, &b}, 5), kWaitTimeout);  // the auto event was consumed
  a.Set();
  b.Set();
  EXPECT_EQ(WaitAny({&a, &b}, 100), 0);  // lowest index wins
  a.Reset();
  std::thread setter = Testing::WhenAsleep(GetCurrentThreadId(), [&] { a.Set(); });
  EXPECT_EQ(WaitAny({&a, nullptr}, kWaitMs), 0);
  setter.join();
}

TEST(Event, WaitFdWakesOnStopAndOnData) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Event stop;
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop}, 10), kFdTimedOut);
  std::thread stopper = Testing::WhenAsleep(GetCurrentThreadId(), [&] { stop.Set(); });
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop}, kWaitMs), kFdStopped);
  stopper.join();
  stop.Reset();
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop, nullptr}, 1000), kFdReady);
  close(sv[0]);
  close(sv[1]);
}

// An event costs a descriptor only once it is waited on together with descriptors, so a
// server's many events do not use up its descriptors; a wait on events alone needs none.
TEST(Event, OnlyWaitsBesideDescriptorsGiveAnEventADescriptor) {
  const int before = Testing::CountOpenDescriptors();
  std::vector<std::unique_ptr<Event>> events;
  for (int i = 0; i < 50; ++i) events.push_back(std::make_unique<Event>(i % 2 ? EventKind::Auto : EventKind::Manual));
  events[3]->Set();
  EXPECT_EQ(WaitAny({events[0].get(), events[3].get()}, 100), 1);
  EXPECT_FALSE(events[0]->Wait(5));
  EXPECT_EQ(Testing::CountOpenDescriptors(), before);

  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {events[0].get()}, 5), kFdTimedOut);
  EXPECT_EQ(Testing::CountOpenDescriptors(), before + 3);  // the pair and the stop event's descriptor
  // Its descriptor follows the event from then on, set or not.
  const int fd = events[0]->Fd();
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  events[0]->Set();
  EXPECT_EQ(poll(&p, 1, 0), 1);
  events[0]->Reset();
  EXPECT_EQ(poll(&p, 1, 0), 0);
  events.clear();
  EXPECT_EQ(Testing::CountOpenDescriptors(), before + 2);
  close(sv[0]);
  close(sv[1]);
}

// With every descriptor in use, events still set, reset and wake their waiters; a descriptor
// wait whose stop event can get no descriptor fails at once rather than waiting unstoppably.
TEST(Event, WorksWhenTheProcessHasNoFreeDescriptors) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Event manual, single(EventKind::Auto);
  std::atomic<bool> running{false}, go{false}, done{false};
  // The setting thread starts before the descriptors go and ends after they are back: making
  // and ending a thread is not what this tests (and the address checker's own checks of a
  // thread's start and end need a descriptor). It watches this thread through a descriptor it
  // opens first, and sets the event once this thread waits.
  const uint32_t waiter = GetCurrentThreadId();
  std::thread setter([&] {
    const Testing::ThreadWatch watch(waiter);
    running = true;
    while (!go.load()) SleepMs(1);
    watch.UntilAsleep(kWaitMs);
    single.Set();
    while (!done.load()) SleepMs(1);
  });
  while (!running.load()) SleepMs(1);
  {
    Testing::DescriptorsUsedUp full;
    EXPECT_GT(full.Held(), 0u);
    EXPECT_EQ(WaitAny({&manual, &single}, 5), kWaitTimeout);
    go = true;
    EXPECT_EQ(WaitAny({&manual, &single}, 3000), 1);
    EXPECT_FALSE(single.IsSet());
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));

    Event stop;
    EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop}, 3000), kFdWaitFailed);
    full.Free(1);
    EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop}, 5), kFdTimedOut);
  }
  done = true;
  setter.join();
  close(sv[0]);
  close(sv[1]);
}

// Many threads waiting on overlapping sets of events: each set wakes the waiters that watch
// it, and an auto event goes to exactly one of them.
TEST(Event, SharedEventsWakeEveryWatcherAndAutoEventsOnlyOne) {
  Event stop, work(EventKind::Auto);
  std::atomic<int> claimed{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i)
    waiters.emplace_back([&] {
      for (;;) {
        const int r = WaitAny({&stop, &work}, 5000);
        if (r != 1) return;
        ++claimed;
      }
    });
  for (int i = 0; i < 200; ++i) {
    work.Set();
    while (work.IsSet()) std::this_thread::yield();
  }
  stop.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(claimed.load(), 200);
}

TEST(Semaphore, BoundedAndStoppableAcquire) {
  Semaphore s(2, 2);
  EXPECT_EQ(s.Acquire(0), 0);
  EXPECT_EQ(s.Acquire(0), 0);
  EXPECT_EQ(s.Acquire(10), kWaitTimeout);
  Event stop(EventKind::Manual, true);
  EXPECT_EQ(s.Acquire(kInfinite, &stop), Semaphore::kStopped);
  EXPECT_TRUE(s.Release());
  EXPECT_EQ(s.Acquire(0), 0);
  EXPECT_TRUE(s.Release());
  EXPECT_TRUE(s.Release());
  EXPECT_FALSE(s.Release());  // never above the maximum
}

TEST(Semaphore, BlockedAcquireProceedsOnRelease) {
  Semaphore s(0, 1);
  std::thread releaser = Testing::WhenAsleep(GetCurrentThreadId(), [&] { s.Release(); });
  EXPECT_EQ(s.Acquire(kWaitMs), 0);
  releaser.join();
}
