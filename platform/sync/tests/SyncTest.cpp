// The event and semaphore semantics the kernel relies on: manual events stay set for every
// waiter, auto events release exactly one, multi-waits report the lowest set index, and a
// descriptor wait wakes when its stop event is set.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/sync/Event.h"
#include "platform/sync/Semaphore.h"

using namespace platform;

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
  Event e(EventKind::Auto);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.Wait(300)) ++woken;
    });
  SleepMs(20);
  e.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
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
  std::thread setter([&] {
    SleepMs(20);
    a.Set();
  });
  a.Reset();
  EXPECT_EQ(WaitAny({&a, nullptr}, 2000), 0);
  setter.join();
}

TEST(Event, WaitFdWakesOnStopAndOnData) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Event stop;
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop}, 10), kFdTimedOut);
  std::thread stopper([&] {
    SleepMs(20);
    stop.Set();
  });
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop}, 5000), kFdStopped);
  stopper.join();
  stop.Reset();
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  EXPECT_EQ(WaitFd(sv[0], POLLIN, {&stop, nullptr}, 1000), kFdReady);
  close(sv[0]);
  close(sv[1]);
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
  std::thread releaser([&] {
    SleepMs(20);
    s.Release();
  });
  EXPECT_EQ(s.Acquire(5000), 0);
  releaser.join();
}
