// Reference counts, events, threads and locked lists: the footing of every object that
// crosses threads in the broker.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/base/Events.h"
#include "kernel/base/ObjectList.h"
#include "kernel/base/PointerList.h"
#include "kernel/base/RefCounted.h"
#include "kernel/base/Thread.h"
#include "kernel/broker/ThreadStart.h"
#include "platform/core/Clock.h"
#include "platform/core/testing/DescriptorsUsedUp.h"
#include "platform/core/testing/Eventually.h"
#include "platform/core/testing/ReturnsWithin.h"
#include "platform/core/testing/ThreadAsleep.h"

using namespace ZPRKernel;

namespace {

class Counted : public RefCounted {
 public:
  explicit Counted(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++m_destroyed; }

 private:
  std::atomic<int>& m_destroyed;
};

// A thread whose behaviour the test scripts: OnStart's result, whether ThreadProc honours the
// stop event, and an event that lets a stubborn ThreadProc end.

// How long a test waits for a call that should return at once or at a short bound: well inside
// the threads' own close time-out, so a call that returns in time did not run to that.
constexpr uint32_t kSafetyMs = 10000;
static_assert(kSafetyMs < kThreadCloseTimeoutMs);
// How long a stubborn ThreadProc stays when not released: past any wait of the test.
constexpr uint32_t kStubbornMs = 60000;

class ScriptedThread : public Thread {
 public:
  ScriptedThread(std::atomic<int>& destroyed, int onStart = 0, bool ignoreStop = false)
      : m_destroyed(destroyed), m_onStart(onStart), m_ignoreStop(ignoreStop) {}
  ScriptedThread(std::atomic<int>& destroyed, const EventHandle& stop, uint32_t slotTimeoutMs)
      : Thread(stop, slotTimeoutMs), m_destroyed(destroyed) {}
  ScriptedThread(std::atomic<int>& destroyed, const std::shared_ptr<SlotGrant>& grant, const EventHandle& stop,
                 uint32_t slotTimeoutMs)
      : Thread(grant, stop, slotTimeoutMs), m_destroyed(destroyed) {}
  ~ScriptedThread() override { ++m_destroyed; }

  std::atomic<bool> ran{false};
  ManualEvent release{false};

 protected:
  int OnStart() override { return m_onStart; }
  int ThreadProc() override {
    ran = true;
    if (m_ignoreStop)
      release.Wait(kStubbornMs);
    else
      GetStopEvent().Wait(5000);
    return 42;
  }

 private:
  std::atomic<int>& m_destroyed;
  int m_onStart = 0;
  bool m_ignoreStop = false;
};

bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 3000) {
  return platform::Testing::Eventually(done, ms);
}

// A server's threads share a few malloc arenas rather than each making one that reserves 64 MB
// of address space. Counted in a fresh process (this program run again for the one test): the
// C library fixes its arena cap once several arenas exist, as they may in this process by now.
class ArenaWorker : public Thread {
 public:
  explicit ArenaWorker(ManualEvent& go) : m_Go(go) {}

 protected:
  int ThreadProc() override {
    // Allocations from every thread at once: each thread that meets another in malloc would
    // get an arena of its own.
    m_Go.Wait(5000);
    for (int i = 0; i < 20000 && !GetStopEvent().IsSet(); ++i) {
      void* p = malloc(static_cast<size_t>(64 + i % 4096));
      if (p != nullptr) static_cast<volatile char*>(p)[0] = 1;
      free(p);
    }
    return 0;
  }

 private:
  ManualEvent& m_Go;
};

int CountArenas() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out == nullptr) return -1;
  malloc_info(0, out);
  fclose(out);
  int heaps = 0;
  for (const char* at = text; (at = strstr(at, "<heap nr=")) != nullptr; ++at) ++heaps;
  free(text);
  return heaps;
}

TEST(MallocArenas, AServersThreadsShareAFewArenas) {
  constexpr int kWorkers = 32;
  if (getenv("ZPR_ARENA_COUNT") != nullptr) {
    BoundMallocArenas();
    ManualEvent go(false);
    std::vector<RefPtr<ArenaWorker>> workers;
    for (int i = 0; i < kWorkers; ++i) {
      workers.emplace_back(new ArenaWorker(go));
      ASSERT_GE(StartKernelThread(*workers.back()), 0);
    }
    go.Set();
    for (auto& worker : workers) worker->Close();
    std::printf("arenas: %d\n", CountArenas());
    return;
  }
  const std::string command =
      "ZPR_ARENA_COUNT=1 /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=MallocArenas.* 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  int arenas = -1;
  for (char line[256]; fgets(line, sizeof line, child) != nullptr;) sscanf(line, "arenas: %d", &arenas);
  pclose(child);
  ASSERT_GT(arenas, 0);
  EXPECT_LE(arenas, kMallocArenas);
}

}  // namespace

TEST(RefCounted, LastReleaseDestroysOnce) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(destroyed);
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  {
    RefPtr<Counted> held(object);
    EXPECT_EQ(object->GetRefCount(), 2);
  }
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

TEST(Events, OwnedAndWrappedHandles) {
  ManualEvent owner(false);
  ManualEvent wrapper(owner);
  EXPECT_FALSE(wrapper.Owns());
  EXPECT_EQ(wrapper.Set(), 0);  // a wrapper never sets
  EXPECT_FALSE(owner.IsSet());
  EXPECT_EQ(owner.Set(), 1);
  EXPECT_TRUE(wrapper.IsSet());
  EXPECT_EQ(wrapper.Reset(), 1);  // but it may reset
  EXPECT_FALSE(owner.IsSet());
  EXPECT_EQ(wrapper.Wait(10), EventHandle::kTimedOut);

  EventHandle none(nullptr, false);
  EXPECT_TRUE(none.IsSet());
  EXPECT_EQ(none.Wait(), EventHandle::kNoHandle);
  EXPECT_EQ(none.Set(), 0);
  EXPECT_EQ(none.Reset(), 0);
}

TEST(Events, WhichOfTwoFiredAndAMissingEventFails) {
  platform::Event ready(platform::EventKind::Auto);
  ManualEvent stop(false);
  EXPECT_EQ(WaitForEither(stop.GetHandle(), &ready, 5), platform::kWaitTimeout);
  ready.Set();
  EXPECT_EQ(WaitForEither(stop.GetHandle(), &ready, 1000), 1);
  EXPECT_EQ(WaitForEither(stop.GetHandle(), &ready, 5), platform::kWaitTimeout);  // consumed
  std::thread setter = platform::Testing::WhenAsleep(platform::GetCurrentThreadId(), [&] { stop.Set(); });
  EXPECT_EQ(WaitForEither(stop.GetHandle(), &ready, 3000), 0);
  setter.join();
  ready.Set();
  EXPECT_EQ(WaitForEither(stop.GetHandle(), &ready, 5), 0);  // both set: the first wins
  EventHandle none(nullptr, false);
  EXPECT_EQ(WaitForEither(none.GetHandle(), &ready, 5), platform::kWaitFailed);
}

TEST(Thread, RunsAndDropsItsOwnReferenceWhenDone) {
  std::atomic<int> destroyed{0};
  auto* thread = new ScriptedThread(destroyed);
  thread->AddRef();  // the creator keeps one
  EXPECT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->Close(), 0);
  EXPECT_EQ(thread->GetResult(), 42);
  EXPECT_TRUE(WaitUntil([&] { return thread->GetRefCount() == 1; }));
  EXPECT_EQ(destroyed, 0);
  thread->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(Thread, FailedOnStartEndsTheThreadWithoutThreadProc) {
  std::atomic<int> destroyed{0};
  auto* thread = new ScriptedThread(destroyed, -5);
  thread->AddRef();
  EXPECT_EQ(thread->Start(), -5);
  EXPECT_EQ(thread->GetFinishedEvent().Wait(3000), EventHandle::kSignalled);
  EXPECT_EQ(thread->GetResult(), kThreadOnStartFailed);
  EXPECT_FALSE(thread->ran);
  thread->Release();
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 1; }));

  // Without a reference of the creator's the object goes when Start returns, never earlier.
  auto* unheld = new ScriptedThread(destroyed, -1);
  EXPECT_EQ(unheld->Start(), -1);
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 2; }));

  EXPECT_EQ(Thread::sThreadProc(nullptr), kThreadNoObject);
}

// A server out of descriptors still starts its threads truthfully: a thread that runs is
// reported started, so its creator never drops the reference the running thread owns.
TEST(Thread, StartsAndSaysSoWhenTheProcessHasNoFreeDescriptors) {
#ifdef __SANITIZE_ADDRESS__
  // The address checker's build also checks dynamic types, and that check needs a free
  // descriptor of its own (it probes memory through a pipe): with none left it reports every
  // virtual call. The plain and thread-checked builds run this test.
  GTEST_SKIP() << "the sanitizer's type check needs free descriptors";
#endif
  std::atomic<int> destroyed{0};
  {
    platform::Testing::DescriptorsUsedUp full;
    ASSERT_GT(full.Held(), 0u);
    for (int i = 0; i < 3; ++i) {
      auto* thread = new ScriptedThread(destroyed);
      thread->AddRef();
      EXPECT_EQ(StartKernelThread(*thread), 0);
      EXPECT_TRUE(WaitUntil([&] { return thread->ran.load(); }));
      EXPECT_FALSE(thread->GetFinishedEvent().IsSet());  // it waits for its stop event
      EXPECT_EQ(thread->Close(), 0);
      EXPECT_EQ(thread->GetResult(), 42);
      thread->Release();
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 3; }));
}

// StartKernelThread drops the initial reference only for a thread that never ran, also when an
// OnStart that failed returned the very numbers of Start's own failures.
TEST(Thread, StartKernelThreadReleasesOnlyAThreadThatNeverRan) {
  struct Case {
    int onStart;
    bool slot;
    int expected;
    bool runs;
  };
  const Case cases[] = {
      {0, true, 0, true},
      {Thread::kNotCreated, true, Thread::kNotCreated, true},
      {kThreadNoSlot, true, kThreadNoSlot, true},
      {0, false, kThreadNoSlot, false},
  };
  InitThreads(4);
  for (const Case& c : cases) {
    std::atomic<int> destroyed{0};
    ManualEvent stop(!c.slot);  // a set stop event gives up the slot wait at once
    auto* thread = c.slot ? new ScriptedThread(destroyed, c.onStart) : new ScriptedThread(destroyed, stop, 0);
    thread->AddRef();
    EXPECT_EQ(StartKernelThread(*thread), c.expected) << c.onStart;
    EXPECT_EQ(thread->HasRun(), c.runs) << c.onStart;
    thread->Close();
    EXPECT_TRUE(WaitUntil([&] { return thread->GetRefCount() == 1; })) << c.onStart;
    EXPECT_EQ(destroyed, 0) << c.onStart;
    thread->Release();
    EXPECT_EQ(destroyed, 1) << c.onStart;
  }
  Thread::FreeThreads();
}

TEST(Thread, ClosePastItsTimeOutLeavesTheThreadToFinish) {
  Thread::SetCloseTimeout(50);
  std::atomic<int> destroyed{0};
  auto* thread = new ScriptedThread(destroyed, 0, /*ignoreStop=*/true);
  thread->AddRef();
  ASSERT_EQ(thread->Start(), 0);
  // The thread stays until released: a Close that waited for it would answer 0, and one that
  // kept the default time-out would not return in time.
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { EXPECT_EQ(thread->Close(), -2); }))
      << "the close waited past its own time-out";
  EXPECT_TRUE(thread->ran);
  thread->Release();  // the running thread still holds its own reference
  EXPECT_EQ(destroyed, 0);
  thread->release.Set();
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 1; }));
  Thread::SetCloseTimeout(0);
}

TEST(Thread, CloseOnANeverStartedThreadReturnsAtOnce) {
  std::atomic<int> destroyed{0};
  auto* thread = new ScriptedThread(destroyed);
  EXPECT_EQ(thread->Close(), -1);
  EXPECT_TRUE(thread->GetStopEvent().IsSet());
  thread->Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(Thread, SlotCapBlocksUntilAThreadObjectIsDestroyed) {
  InitThreads(2);
  std::atomic<int> destroyed{0};
  auto* first = new ScriptedThread(destroyed);
  auto* second = new ScriptedThread(destroyed);

  // The bounded form gives up after its time-out, or at once when its stop event is set.
  ManualEvent stop(false);
  auto* late = new ScriptedThread(destroyed, stop, 30);
  EXPECT_FALSE(late->HasSlot());
  EXPECT_EQ(late->Start(), kThreadNoSlot);
  late->Release();
  stop.Set();
  // No slot frees meanwhile: only the set stop ends the wait before its 60 s bound.
  ScriptedThread* stopped = nullptr;
  EXPECT_TRUE(platform::Testing::ReturnsWithin(kSafetyMs, [&] { stopped = new ScriptedThread(destroyed, stop, 60000); }))
      << "the set stop did not end the wait for a slot";
  EXPECT_FALSE(stopped->HasSlot());
  stopped->Release();

  // The plain form waits for a slot.
  std::atomic<bool> constructed{false};
  std::atomic<uint32_t> thirdId{0};
  std::thread third([&] {
    thirdId = platform::GetCurrentThreadId();
    auto* t = new ScriptedThread(destroyed);
    constructed = true;
    t->Release();
  });
  EXPECT_TRUE(WaitUntil([&] { return thirdId.load() != 0; }));
  EXPECT_TRUE(platform::Testing::UntilThreadAsleep(thirdId, 5000, [&] { return constructed.load(); }));
  EXPECT_FALSE(constructed);
  first->Release();
  EXPECT_TRUE(WaitUntil([&] { return constructed.load(); }));
  third.join();
  second->Release();
  Thread::FreeThreads();
}

TEST(ObjectList, RegisterAndRemoveByValueCountReferences) {
  std::atomic<int> destroyed{0};
  auto* a = new Counted(destroyed);
  auto* b = new Counted(destroyed);
  a->AddRef();
  ObjectList list;
  EXPECT_EQ(list.Register(a), 0);
  EXPECT_EQ(a->GetRefCount(), 2);
  EXPECT_EQ(list.RemoveByValue(b), 1);  // not in the list: nothing released
  EXPECT_EQ(b->GetRefCount(), 0);
  EXPECT_EQ(list.Register(b), 0);
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.RemoveByValue(a), 0);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(list.GetCount(), 1u);
  a->Release();
  EXPECT_EQ(destroyed, 1);
  RefCounted* first = list.TakeFirst();
  EXPECT_EQ(first, b);
  EXPECT_EQ(list.TakeFirst(), nullptr);
  first->Release();
  EXPECT_EQ(destroyed, 2);
}

TEST(ThreadList, CloseStopsWaitsAndReleasesEveryThread) {
  std::atomic<int> destroyed{0};
  ThreadList list;
  for (int i = 0; i < 3; ++i) {
    auto* t = new ScriptedThread(destroyed);
    ASSERT_EQ(list.Register(t), 0);
    ASSERT_EQ(t->Start(), 0);
  }
  EXPECT_EQ(list.Close(), 0);
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 3; }));

  for (int i = 0; i < 2; ++i) {
    auto* t = new ScriptedThread(destroyed);
    ASSERT_EQ(list.Register(t), 0);
    ASSERT_EQ(t->Start(), 0);
  }
  EXPECT_EQ(list.StopAll(), 0);
  EXPECT_TRUE(WaitUntil([&] { return destroyed == 5; }));

  // A list that holds something other than a thread refuses to close it.
  ThreadList mixed;
  auto* plain = new Counted(destroyed);
  mixed.ObjectList::Register(plain);
  EXPECT_EQ(mixed.Close(), -1);
}

TEST(PointerList, HoldsNoReferences) {
  std::atomic<int> destroyed{0};
  auto* a = new Counted(destroyed);
  a->AddRef();
  PointerList<Counted> list;
  EXPECT_EQ(list.Add(a), 0);
  EXPECT_EQ(list.Add(a), 1);
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(list.FindIf([&](Counted* c) { return c == a; }), a);
  EXPECT_EQ(list.Remove(a), 0);
  EXPECT_EQ(list.Remove(a), 1);
  EXPECT_EQ(list.GetCount(), 0u);
  a->Release();
  EXPECT_EQ(destroyed, 1);
}

// A grant takes its slots all at once or not at all, never the reserve it must leave, and keeps
// them for its own threads until the grant and the last of them are gone.
TEST(Thread, SlotGrantsTakeAllOrNothingAndGiveTheirSlotsBackWithTheirLastThread) {
  InitThreads(5);
  std::atomic<int> destroyed{0};
  ManualEvent stop(false);
  std::shared_ptr<SlotGrant> first = SlotGrant::Take(2, 1);
  ASSERT_TRUE(first);
  EXPECT_FALSE(SlotGrant::Take(2, 2)) << "3 free cannot give 2 and leave 2";
  std::shared_ptr<SlotGrant> second = SlotGrant::Take(2, 1);
  ASSERT_TRUE(second) << "a refused grant took nothing";
  EXPECT_FALSE(SlotGrant::Take(1, 1)) << "the last slot is the reserve";

  // The one slot left is the reserve, there for a thread without a grant.
  auto* plain = new ScriptedThread(destroyed, stop, 0);
  EXPECT_TRUE(plain->HasSlot());
  auto* noRoom = new ScriptedThread(destroyed, stop, 0);
  EXPECT_FALSE(noRoom->HasSlot());
  noRoom->Release();

  // A grant's threads share its slots and never reach past them.
  auto* a = new ScriptedThread(destroyed, first, stop, 0);
  auto* b = new ScriptedThread(destroyed, first, stop, 0);
  auto* c = new ScriptedThread(destroyed, first, stop, 0);
  EXPECT_TRUE(a->HasSlot());
  EXPECT_TRUE(b->HasSlot());
  EXPECT_FALSE(c->HasSlot());
  EXPECT_EQ(c->Start(), kThreadNoSlot);
  c->Release();
  a->Release();
  auto* d = new ScriptedThread(destroyed, first, stop, 0);
  EXPECT_TRUE(d->HasSlot()) << "a slot a thread gave back is the grant's again";

  // The slots go back to the process only with the grant's last holder.
  first.reset();
  EXPECT_FALSE(SlotGrant::Take(1, 0));
  b->Release();
  EXPECT_FALSE(SlotGrant::Take(1, 0));
  d->Release();
  EXPECT_TRUE(SlotGrant::Take(2, 0));
  second.reset();
  plain->Release();
  EXPECT_TRUE(SlotGrant::Take(5, 0));
  Thread::FreeThreads();
}

// Counting free slots and taking a grant hold every free slot for a moment. A thread that takes
// a slot without waiting (an accepted broker connection, when the share said there was room)
// still gets one that is free, whatever counts run beside it.
TEST(Thread, AThreadThatDoesNotWaitGetsAFreeSlotWhileOthersCount) {
  constexpr uint32_t kSlots = 4;
  InitThreads(kSlots);
  std::atomic<int> destroyed{0};
  ManualEvent stop(false);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> counts{0};
  std::thread counting([&] {
    while (!done) {
      EXPECT_FALSE(SlotGrant::Take(1, kSlots)) << "a grant that would leave no reserve";
      CountFreeThreadSlots(kSlots);
      ++counts;
    }
  });
  EXPECT_TRUE(WaitUntil([&] { return counts.load() > 0; }));
  int refused = 0;
  for (const uint64_t end = platform::NowMs() + 200; platform::NowMs() < end;) {
    auto* thread = new ScriptedThread(destroyed, stop, 0);
    if (!thread->HasSlot()) ++refused;
    thread->Release();
  }
  done = true;
  counting.join();
  EXPECT_EQ(refused, 0) << "free slots looked taken";
  Thread::FreeThreads();
}
