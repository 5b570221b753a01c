#pragma once
// The kernel's thread object. Every live Thread holds one slot of a process-wide semaphore
// (200 slots), from construction to destruction, which caps the threads a process can make.
//
// Life cycle: constructed (reference count 1, finished event set) -> Start (OnStart runs on the
// new thread; Start returns its result) -> ThreadProc -> finished (finished event set, then the
// thread drops the constructor's reference) -> destroyed when the last reference goes.
// A creator that keeps using the object after its procedure may end holds its own reference:
// AddRef, Start, then keep the reference or Release it.
//
// No thread is ever killed: Close waits a bounded time, and a thread that does not finish in
// time is logged and left to end by itself; it keeps its own reference until then, so the
// object stays valid for it.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernel/base/Events.h"
#include "kernel/base/RefCounted.h"

// A forward declaration of the platform's class, so it stays in the platform's namespace.
namespace platform {
class Semaphore;
}

namespace ZPRKernel {

inline constexpr uint32_t kThreadSlots = 200;
inline constexpr uint32_t kThreadCloseTimeoutMs = 20000;
// Room for name resolution and the log formatting buffers; instrumented builds use several
// times the stack per frame.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kThreadStackSize = 1024 * 1024;
#else
inline constexpr size_t kThreadStackSize = 256 * 1024;
#endif

// The malloc arenas a server process keeps (see BoundMallocArenas).
inline constexpr int kMallocArenas = 2;

// Thread procedure results of the kernel's own making.
inline constexpr int kThreadNoObject = -111;       // the entry got no object
inline constexpr int kThreadOnStartFailed = -112;  // OnStart returned a negative value
// Start's result when the object holds no slot (its bounded slot wait failed).
inline constexpr int kThreadNoSlot = -3;

// Creates the slot semaphore with `slots` free slots (tests pass fewer). Call once at program
// start, before the first Thread is made. Without it threads are not capped.
void InitThreads(uint32_t slots = kThreadSlots);
// How many of the process's slots are free now, counted up to `upTo` (`upTo` when the process
// has no cap). A count, not a promise: other threads may take them the next moment.
uint32_t CountFreeThreadSlots(uint32_t upTo);

// Bounds the process's malloc arenas to kMallocArenas. Left alone, the C library gives threads
// that meet in malloc arenas of their own, up to eight per processor, each reserving 64 MB of
// address space: a relay's 200 threads on an 8-processor machine reserve some 4 GB that way
// (their stacks, kThreadStackSize each, are small beside it). A server's threads mostly wait on
// sockets and allocate a frame's few buffers between waits, so two arenas serve them. Takes
// effect for arenas not yet made: call at program start, before threads are. Safe to call again.
void BoundMallocArenas();

// Slots taken from the process's slots all at once for the threads of one piece of work (a
// media session and the proxies it binds), so that the work either has every thread it needs or
// is refused at once, and never holds some slots while it waits for more. The threads made with
// the grant take their slots from it, waiting only for each other; the slots go back to the
// process when the grant and every thread made with it are gone.
class SlotGrant {
 public:
  // Takes `count` slots without waiting, and only while `keepFree` more stay free for threads
  // made without a grant (a reserve for them). Null when there are not that many or no memory.
  // Before InitThreads the process has no cap, and the grant is always given.
  static std::shared_ptr<SlotGrant> Take(uint32_t count, uint32_t keepFree);
  ~SlotGrant();
  SlotGrant(const SlotGrant&) = delete;
  SlotGrant& operator=(const SlotGrant&) = delete;

 private:
  friend class Thread;
  SlotGrant(std::shared_ptr<platform::Semaphore> process, uint32_t count);
  std::shared_ptr<platform::Semaphore> m_pProcess;  // null when the process has no cap
  uint32_t m_nCount;
  std::unique_ptr<platform::Semaphore> m_pOwn;  // the grant's slots, handed to its threads
};

class Thread : public RefCounted {
 public:
  // Waits without limit for a free slot: for the program's own threads.
  Thread();
  // Waits at most `slotTimeoutMs` for a slot and gives up as soon as `stop` is set: for threads
  // made on behalf of network peers, so a flood of connections cannot freeze the caller.
  // HasSlot() tells whether a slot was taken; without one, Start fails with kThreadNoSlot.
  Thread(const EventHandle& stop, uint32_t slotTimeoutMs);
  // The same with the slot taken from `grant` instead (from the process's slots when null).
  Thread(const std::shared_ptr<SlotGrant>& grant, const EventHandle& stop, uint32_t slotTimeoutMs);
  ~Thread() override;

  // Closes the slot semaphore; call once at program end. Threads still alive then return
  // their slots to nothing.
  static void FreeThreads();
  // Replaces the 20000 ms that Close waits (tests shorten it); 0 restores the default.
  static void SetCloseTimeout(uint32_t ms);

  // Runs the thread and waits until OnStart has returned. Returns OnStart's result (negative
  // means the thread has already ended), kNotCreated when the thread cannot be created or was
  // started before (the object keeps its initial reference), kThreadNoSlot without a slot.
  // OnStart may return the same numbers as these; HasRun() tells the cases apart.
  static constexpr int kNotCreated = -1;
  int Start();
  // Whether a system thread was made for this object (by this or an earlier Start): its
  // procedure then owns, and drops, the initial reference.
  bool HasRun() const { return m_bHasThread; }
  // Sets the stop event and returns at once.
  void Stop();
  // Sets the stop event and waits up to the close time-out for the thread to finish: 0
  // finished, kNeverStarted, kStillRunning (logged; it ends by itself later). The caller
  // holds a reference of its own, since the thread drops its reference as it finishes.
  static constexpr int kNeverStarted = -1;
  static constexpr int kStillRunning = -2;
  int Close();

  bool HasSlot() const { return m_bHasSlot; }
  // Marks a thread that works for a network peer who has shown no password: its lines are
  // per-event lines (see SetThreadLogCeiling), from OnStart to its last Release. Call before
  // Start.
  void LogAsPeerEvents() { m_bForPeer = true; }
  // Handed to the blocking socket and pipe calls of the thread.
  ManualEvent& GetStopEvent() { return m_StopEvent; }
  ManualEvent& GetFinishedEvent() { return m_FinishedEvent; }
  int GetResult() const { return m_nResult.load(); }
  int GetOnStartResult() const { return m_nOnStartResult.load(); }
  uint32_t GetThreadId() const { return m_nThreadId.load(); }

  // The entry of every kernel thread: OnStart, then ThreadProc, then the finished event and
  // the release of the thread's reference. Returns the exit code (kThreadNoObject for null).
  static int sThreadProc(Thread* self);

 protected:
  // Runs on the new thread before Start returns; a negative result ends the thread.
  virtual int OnStart() { return 0; }
  virtual int ThreadProc() = 0;

 private:
  static void* Entry(void* self);

  ManualEvent m_StartedEvent{false};
  ManualEvent m_StopEvent{false};
  ManualEvent m_FinishedEvent{true};
  pthread_t m_hThread{};
  std::atomic<bool> m_bHasThread{false};
  std::atomic<uint32_t> m_nThreadId{0};
  std::atomic<int> m_nResult{-1};
  std::atomic<int> m_nOnStartResult{-1};
  std::shared_ptr<platform::Semaphore> m_pSlots;
  bool m_bHasSlot = false;
  bool m_bForPeer = false;
};

}  // namespace ZPRKernel
