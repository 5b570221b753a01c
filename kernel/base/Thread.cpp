#include "kernel/base/Thread.h"

#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <new>

#include "kernel/base/Log.h"
#include "platform/sync/Semaphore.h"

namespace ZPRKernel {
namespace {
std::mutex g_SlotsLock;
std::shared_ptr<platform::Semaphore> g_pSlots;
std::atomic<uint32_t> g_nCloseTimeoutMs{kThreadCloseTimeoutMs};

std::shared_ptr<platform::Semaphore> CurrentSlots() {
  std::lock_guard<std::mutex> g(g_SlotsLock);
  return g_pSlots;
}
// Counting free slots and taking grants are done one at a time: both take slots and hand some
// back at once, which is how "this many are free" is asked of a semaphore without waiting. A
// thread that waits for a slot meanwhile waits the few calls until they are back; one that does
// not wait takes its slot between them (AcquireSlot).
std::mutex g_CountLock;

// Takes one of the process's slots, waiting at most `ms` and no longer than `stop`. A slot taken
// without waiting is taken between counts: a count holds every free slot for a moment, and would
// make a free slot look taken.
bool AcquireSlot(platform::Semaphore& process, uint32_t ms, const platform::Event* stop) {
  if (ms == 0) {
    std::lock_guard<std::mutex> g(g_CountLock);
    return process.Acquire(0, stop) == platform::Semaphore::kAcquired;
  }
  return process.Acquire(ms, stop) == platform::Semaphore::kAcquired;
}
}  // namespace

uint32_t CountFreeThreadSlots(uint32_t upTo) {
  std::shared_ptr<platform::Semaphore> process = CurrentSlots();
  if (!process) return upTo;
  std::lock_guard<std::mutex> g(g_CountLock);
  uint32_t taken = 0;
  while (taken < upTo && process->Acquire(0, nullptr) == platform::Semaphore::kAcquired) ++taken;
  for (uint32_t i = 0; i < taken; ++i) process->Release();
  return taken;
}

void InitThreads(uint32_t slots) {
  std::lock_guard<std::mutex> g(g_SlotsLock);
  g_pSlots = std::make_shared<platform::Semaphore>(slots, slots);
}

void BoundMallocArenas() { mallopt(M_ARENA_MAX, kMallocArenas); }

void Thread::FreeThreads() {
  std::lock_guard<std::mutex> g(g_SlotsLock);
  g_pSlots.reset();
}

void Thread::SetCloseTimeout(uint32_t ms) { g_nCloseTimeoutMs = ms ? ms : kThreadCloseTimeoutMs; }

Thread::Thread() {
  InitRefCount(1);
  m_pSlots = CurrentSlots();
  m_bHasSlot = m_pSlots == nullptr ||
               m_pSlots->Acquire(platform::kInfinite, nullptr) == platform::Semaphore::kAcquired;
  if (!m_bHasSlot) m_pSlots.reset();
}

SlotGrant::SlotGrant(std::shared_ptr<platform::Semaphore> process, uint32_t count)
    : m_pProcess(std::move(process)), m_nCount(count) {}

SlotGrant::~SlotGrant() {
  if (m_pProcess)
    for (uint32_t i = 0; i < m_nCount; ++i) m_pProcess->Release();
}

std::shared_ptr<SlotGrant> SlotGrant::Take(uint32_t count, uint32_t keepFree) {
  std::shared_ptr<platform::Semaphore> process = CurrentSlots();
  if (process) {
    // The reserve is taken with the grant and handed back at once (see g_CountLock).
    std::lock_guard<std::mutex> g(g_CountLock);
    uint32_t taken = 0;
    while (taken < count + keepFree && process->Acquire(0, nullptr) == platform::Semaphore::kAcquired) ++taken;
    const uint32_t giveBack = taken == count + keepFree ? keepFree : taken;
    for (uint32_t i = 0; i < giveBack; ++i) process->Release();
    if (giveBack == taken) return nullptr;
  }
  std::shared_ptr<SlotGrant> grant(new (std::nothrow) SlotGrant(process, count));
  if (grant) grant->m_pOwn.reset(new (std::nothrow) platform::Semaphore(count, count));
  if (grant && grant->m_pOwn && grant->m_pOwn->Valid()) return grant;
  // Without memory the slots go back with the grant (or here, when it was not even made).
  if (!grant && process)
    for (uint32_t i = 0; i < count; ++i) process->Release();
  return nullptr;
}

Thread::Thread(const std::shared_ptr<SlotGrant>& grant, const EventHandle& stop, uint32_t slotTimeoutMs) {
  InitRefCount(1);
  if (!grant) {
    m_pSlots = CurrentSlots();
    m_bHasSlot = m_pSlots == nullptr || AcquireSlot(*m_pSlots, slotTimeoutMs, stop.GetHandle());
  } else if (grant->m_pOwn) {
    // Shares the grant's ownership: the grant lives as long as a thread holds one of its slots.
    m_pSlots = std::shared_ptr<platform::Semaphore>(grant, grant->m_pOwn.get());
    m_bHasSlot = m_pSlots->Acquire(slotTimeoutMs, stop.GetHandle()) == platform::Semaphore::kAcquired;
  }
  if (!m_bHasSlot) m_pSlots.reset();
}

Thread::Thread(const EventHandle& stop, uint32_t slotTimeoutMs) {
  InitRefCount(1);
  m_pSlots = CurrentSlots();
  m_bHasSlot = m_pSlots == nullptr || AcquireSlot(*m_pSlots, slotTimeoutMs, stop.GetHandle());
  if (!m_bHasSlot) m_pSlots.reset();
}

Thread::~Thread() {
  LogScope log("Thread::~Thread");
  ZPR_LOG_STEP(log, "attempt to CloseHandle(m_hThread)...");
  if (m_pSlots) m_pSlots->Release();
  ZPR_LOG_STEP(log, "done.");
}

void* Thread::Entry(void* self) {
  sThreadProc(static_cast<Thread*>(self));
  return nullptr;
}

int Thread::sThreadProc(Thread* self) {
  if (self == nullptr) return kThreadNoObject;
  if (self->m_bForPeer) SetThreadLogCeiling(kLogLevelFrame);
  self->m_nThreadId = static_cast<uint32_t>(syscall(SYS_gettid));
  const int onStart = self->OnStart();
  self->m_nOnStartResult = onStart;
  self->m_StartedEvent.Set();
  const int result = onStart < 0 ? kThreadOnStartFailed : self->ThreadProc();
  self->m_nResult = result;
  self->m_FinishedEvent.Set();
  // The running thread owns the constructor's reference.
  self->Release();
  return result;
}

int Thread::Start() {
  if (!m_bHasSlot) return kThreadNoSlot;
  if (m_bHasThread) return kNotCreated;
  // A thread that could not tell Start that it has started, nor its owner that it has
  // finished, is never made: a start either fails with nothing running or reports the
  // running thread's OnStart.
  if (m_StartedEvent.GetHandle() == nullptr || m_StopEvent.GetHandle() == nullptr ||
      m_FinishedEvent.GetHandle() == nullptr)
    return kNotCreated;
  // Our own reference for the call: the thread may end, and drop its reference, before the
  // result is read.
  RefPtr<Thread> keep(this);
  m_FinishedEvent.Reset();
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kThreadStackSize);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  m_bHasThread = true;
  const int created = pthread_create(&m_hThread, &attr, &Thread::Entry, this);
  pthread_attr_destroy(&attr);
  if (created != 0) {
    m_bHasThread = false;
    m_FinishedEvent.Set();
    return kNotCreated;
  }
  // The thread runs: whatever happens, Start now reports what its OnStart returned. A wait
  // without limit on a present event ends only when the event is set.
  while (m_StartedEvent.Wait() != EventHandle::kSignalled) {
  }
  return m_nOnStartResult;
}

void Thread::Stop() { m_StopEvent.Set(); }

int Thread::Close() {
  LogScope log("Thread::Close");
  ZPR_LOG_STEP(log, "attempt to stop...");
  m_StopEvent.Set();
  if (!m_bHasThread) {
    ZPR_LOG_FAILURE(log, "NULL == m_hThread. done.");
    return kNeverStarted;
  }
  if (m_FinishedEvent.Wait(g_nCloseTimeoutMs) != EventHandle::kSignalled) {
    ZPR_LOG_FAILURE(log, "WAIT_OBJECT_0 != dwRet.");
    ZPR_LOG_STEP(log, "left running; it ends by itself. done.");
    return kStillRunning;
  }
  ZPR_LOG_STEP(log, "done.");
  return 0;
}

}  // namespace ZPRKernel
