/*
 * Calls a client repeatedly on a worker thread that first waits to be resumed. Create must come
 * before Resume, whose posted request releases the thread into its loop. Object and thread share
 * the state through a shared_ptr, so a thread that outlasts the destructor's wait still has valid
 * memory.
 */
#include "transport/Utils/IntervalThread.h"

#include <climits>

#include "transport/Utils/EndWorker.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

CIntervalThread::CIntervalThread(ICaptureFrameSink* client, uint32_t periodMs)
    : m_shared(std::make_shared<WorkerState>()) {
  m_shared->client = client;
  m_shared->periodMs = periodMs;
}

CIntervalThread::~CIntervalThread() { EndWorker(m_worker, &m_shared->gate, m_stopWaitMs, "CIntervalThread"); }

int CIntervalThread::Create() {
  if (m_shared->client == nullptr || m_worker.Started()) return 0;
  std::shared_ptr<WorkerState> shared = m_shared;
  return m_worker.Start(
             [shared, self = this](platform::RequestQueue& requests) { Run(*shared, requests, self); })
             ? 1
             : 0;
}

int CIntervalThread::Resume() {
  if (!m_worker.Started()) return 0;
  m_worker.Post(kResumeRequest);
  return m_shared->started.Wait(kStartWaitMs) ? 1 : 0;
}

void CIntervalThread::Run(WorkerState& shared, platform::RequestQueue& requests, CIntervalThread* self) {
  // Made suspended: wait until resumed, or leave when stopped first.
  if (requests.Take() != kResumeRequest) return;
  shared.started.Set();
  // GetRemaining is given a signed period, so larger values are capped instead of turning
  // negative.
  const int32_t period = shared.periodMs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(shared.periodMs);
  CStopwatch tick;
  for (;;) {
    int result = -1;
    // A closed gate ends the loop without touching client or self, which may be gone by then.
    if (!shared.gate.Run([&] { result = shared.client->AudioTick(self); })) return;
    if (result < 0) return;
    const uint32_t wait = result > 0 ? kRetryWaitMs : tick.GetRemaining(period);
    if (requests.WaitForStop(wait)) return;
    // Restarting after the wait keeps its length out of the next tick's time.
    tick.Restart();
  }
}

}  // namespace Transport
