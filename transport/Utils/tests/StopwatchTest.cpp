// The stopwatch's arithmetic on the process clock, driven by a test clock.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Clock.h"
#include "transport/Utils/Stopwatch.h"

using namespace Transport;

TEST(Stopwatch, RemainingAndFrameWait) {
  uint64_t now = 1000000;
  platform::SetClockForTesting([&] { return now; });
  CStopwatch watch;
  EXPECT_EQ(watch.GetFrameWait(0.0f), 2000u);
  EXPECT_EQ(watch.GetFrameWait(25.0f), 40u);

  now += 15;
  EXPECT_EQ(watch.Elapsed(), 15u);
  // At 25 a second a frame lasts 40 ms; 15 have passed, so 25 remain.
  EXPECT_EQ(watch.GetFrameWait(25.0f), 25u);
  EXPECT_EQ(watch.GetFrameWait(30.0f), 18u);  // 1000 / 30 truncated to 33
  EXPECT_EQ(watch.Remaining(100), 85u);
  EXPECT_EQ(watch.GetRemaining(15), 0u);
  EXPECT_EQ(watch.GetRemaining(-5), 0u);
  EXPECT_EQ(watch.GetFrameWait(-5.0f), 0u);
  EXPECT_EQ(watch.GetFrameWait(std::nanf("")), 0u);

  watch.Restart();
  EXPECT_EQ(watch.Remaining(100), 100u);
  now += 5000;
  // 5000 ms exceed the 2000 ms frame of rate 0, so the wait stops at 0 instead of wrapping.
  EXPECT_EQ(watch.GetFrameWait(0.0f), 0u);
  // The test clock refers to the local now, so it is removed before the test returns.
  platform::SetClockForTesting(nullptr);
}
