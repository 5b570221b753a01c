// The paced worker threads: how their clients' results pace the next call, that a stop ends any
// wait at once, and that a thread which does not stop in time is left running rather than killed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "transport/CaptureSite/testing/FakeCaptureFrameSink.h"
#include "transport/Utils/IntervalThread.h"
#include "transport/Utils/PeriodicThread.h"

using namespace Transport::Testing;

using namespace Transport;

namespace {

// Returns scripted results and notes when it was called and the state it saw.
class ScriptedClient : public IPeriodicClient {
 public:
  explicit ScriptedClient(std::vector<int> results) : m_results(std::move(results)) {}

  int OnTick(int* state) override {
    std::lock_guard<std::mutex> hold(m_lock);
    m_times.push_back(platform::NowMs());
    m_states.push_back(*state);
    *state = static_cast<int>(m_times.size());
    const size_t i = m_times.size() - 1;
    const int result = i < m_results.size() ? m_results[i] : 0;
    if (i + 1 >= m_results.size()) m_scriptDone.Set();
    return result;
  }

  std::vector<uint64_t> Times() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_times;
  }
  std::vector<int> States() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_states;
  }
  platform::Event& ScriptDone() { return m_scriptDone; }

 private:
  std::mutex m_lock;
  std::vector<int> m_results;
  std::vector<uint64_t> m_times;
  std::vector<int> m_states;
  platform::Event m_scriptDone{platform::EventKind::Manual};
};

// Waits until the process runs no more worker bodies than before: a thread that ended by itself
// has returned from its body, and calls its client no more.
bool WorkersBackTo(int before) {
  return platform::Testing::Eventually([&] { return platform::Worker::Running() <= before; }, 5000);
}

uint64_t MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

}  // namespace

TEST(PeriodicThread, ResultsPaceTheTicksAndStateIsKept) {
  ScriptedClient client({1, 0, 0, -1});
  {
    // 200 ms frames: far enough above the 10 ms busy wait that a thread scheduled late on a
    // loaded machine still tells the two apart.
    const int before = platform::Worker::Running();
    CPeriodicThread thread(&client, 5.0f);
    ASSERT_EQ(thread.Start(), 1);
    ASSERT_TRUE(client.ScriptDone().Wait(5000));
    // The thread ends by itself at -1, before its owner stops it: no fifth tick comes.
    ASSERT_TRUE(WorkersBackTo(before));
    EXPECT_EQ(client.Times().size(), 4u);
  }
  const auto times = client.Times();
  ASSERT_EQ(times.size(), 4u);
  EXPECT_GE(times[1] - times[0], CPeriodicThread::kBusyWaitMs - 1);  // positive: 10 ms
  EXPECT_GE(times[2] - times[1], 198u);                              // zero: the rest of the 200 ms frame
  EXPECT_GE(times[3] - times[2], 198u);
  EXPECT_EQ(client.States(), (std::vector<int>{-1, 1, 2, 3}));
}

// A positive result is followed by the short busy wait, not the rest of the frame: with frames far
// longer than the test waits, the ticks after two of them still come within that wait.
TEST(PeriodicThread, APositiveResultTicksAgainWithoutWaitingTheFrame) {
  constexpr uint32_t kScriptWaitMs = 20000;
  ScriptedClient client({1, 1, -1});
  CPeriodicThread thread(&client, 1000.0f / (3 * kScriptWaitMs));
  ASSERT_EQ(thread.Start(), 1);
  EXPECT_TRUE(client.ScriptDone().Wait(kScriptWaitMs)) << "a busy wait lasted the frame";
  EXPECT_EQ(client.Times().size(), 3u);
}

TEST(PeriodicThread, NegativeFirstResultEndsAtOnce) {
  ScriptedClient client({-1});
  const int before = platform::Worker::Running();
  CPeriodicThread thread(&client, 50.0f);
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(client.ScriptDone().Wait(5000));
  ASSERT_TRUE(WorkersBackTo(before));
  EXPECT_EQ(client.Times().size(), 1u);
  EXPECT_EQ(thread.Start(), 0);  // one thread per object
}

// How long a test waits for a stopped thread's owner to return. The frames, periods and stop
// bounds that a stop could wait out instead are kLongerThanTheTestMs.
constexpr uint32_t kStopReturnWaitMs = 20000;
constexpr uint32_t kLongerThanTheTestMs = 3 * kStopReturnWaitMs;

TEST(PeriodicThread, StopEndsTheFrameWaitAtOnce) {
  ScriptedClient client({0});
  auto thread = std::make_unique<CPeriodicThread>(&client, 1000.0f / kLongerThanTheTestMs);
  thread->SetStopWait(kLongerThanTheTestMs);
  ASSERT_EQ(thread->Start(), 1);
  ASSERT_TRUE(client.ScriptDone().Wait(5000));
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kStopReturnWaitMs, [&] { thread.reset(); }))
      << "the stop did not end the frame's wait";
  EXPECT_EQ(client.Times().size(), 1u);
}

namespace {

// A client that hangs in its tick until released; static so that it outlives a thread that was
// left running.
class HangingClient : public IPeriodicClient {
 public:
  int OnTick(int*) override {
    entered.Set();
    release.Wait(kLongerThanTheTestMs);
    returned.Set();
    return 0;
  }
  platform::Event entered{platform::EventKind::Manual};
  platform::Event release{platform::EventKind::Manual};
  platform::Event returned{platform::EventKind::Manual};
};

}  // namespace

TEST(PeriodicThread, StuckThreadIsLeftToFinishAfterTheBound) {
  static HangingClient client;
  auto thread = std::make_unique<CPeriodicThread>(&client, 50.0f);
  thread->SetStopWait(50);
  ASSERT_EQ(thread->Start(), 1);
  ASSERT_TRUE(client.entered.Wait(5000));
  // The tick hangs until the test lets it go, after the owner's destruction returned or the test
  // gave up on it: a destruction that waited for the tick would not return in time.
  uint64_t waited = 0;
  bool tickStillHangs = false;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(
      kStopReturnWaitMs,
      [&] {
        const auto start = std::chrono::steady_clock::now();
        thread.reset();
        waited = MsSince(start);
      },
      nullptr,
      [&] {
        tickStillHangs = !client.returned.IsSet();
        client.release.Set();  // the thread finishes by itself
      }))
      << "the destruction waited for the hanging tick";
  EXPECT_GE(waited, 45u);  // it waited out its bound first
  EXPECT_TRUE(tickStillHangs);
  EXPECT_TRUE(client.returned.Wait(5000));
}

TEST(IntervalThread, RunsOnlyOnceResumedAndPacesByThePeriod) {
  FakeCaptureFrameSink sink;
  sink.ScriptAudioTicks({0, 1, 0, -1}, 0);
  {
    const int before = platform::Worker::Running();
    CIntervalThread thread(&sink, 60);
    EXPECT_EQ(thread.Resume(), 0);  // nothing made yet
    ASSERT_EQ(thread.Create(), 1);
    // Made suspended: the thread comes to its wait without a tick.
    EXPECT_TRUE(platform::Testing::UntilOtherThreadsAsleep(5000));
    EXPECT_EQ(sink.AudioTickTimes().size(), 0u);
    const uint64_t resumed = platform::NowMs();
    ASSERT_EQ(thread.Resume(), 1);
    ASSERT_TRUE(sink.WaitForAudioTicks(4, 5000));
    // -1 ends the thread by itself, before its owner stops it.
    ASSERT_TRUE(WorkersBackTo(before));
    EXPECT_EQ(sink.AudioTickTimes().size(), 4u);
    EXPECT_GE(sink.AudioTickTimes().front(), resumed) << "a tick before Resume";
    // The tick's own argument is the thread.
    for (auto* caller : sink.AudioTickCallers()) EXPECT_EQ(caller, &thread);
  }
  const auto times = sink.AudioTickTimes();
  ASSERT_EQ(times.size(), 4u);  // -1 ended it
  // A period is counted from the moment the thread began its tick, a little before the sink
  // notes the time; on a loaded machine that little may grow, so the gaps after a tick may look
  // shorter by as much, never longer than what was waited.
  constexpr uint64_t kLateNoteMs = 40;
  EXPECT_GE(times[1] - times[0], 60u - kLateNoteMs);  // 0: the rest of the 60 ms period
  EXPECT_GE(times[2] - times[1], CIntervalThread::kRetryWaitMs - kLateNoteMs);  // positive: 100 ms
  EXPECT_GE(times[3] - times[2], 60u - kLateNoteMs);
}

TEST(IntervalThread, StopEndsTheWaitAndASuspendedThread) {
  FakeCaptureFrameSink sink;
  sink.ScriptAudioTicks({}, 0);
  auto running = std::make_unique<CIntervalThread>(&sink, kLongerThanTheTestMs);
  running->SetStopWait(kLongerThanTheTestMs);
  ASSERT_EQ(running->Create(), 1);
  ASSERT_EQ(running->Resume(), 1);
  ASSERT_TRUE(sink.WaitForAudioTicks(1, 5000));
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kStopReturnWaitMs, [&] { running.reset(); }))
      << "the stop did not end the period's wait";
  EXPECT_EQ(sink.AudioTickTimes().size(), 1u);

  auto suspended = std::make_unique<CIntervalThread>(&sink, 100);
  suspended->SetStopWait(kLongerThanTheTestMs);
  ASSERT_EQ(suspended->Create(), 1);
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kStopReturnWaitMs, [&] { suspended.reset(); }))
      << "the stop did not end the suspended thread";
  EXPECT_EQ(sink.AudioTickTimes().size(), 1u);  // never ticked
}
