#include "transport/Utils/IntervalThread.h"

#include <climits>

#include "transport/Utils/Stopwatch.h"

namespace Transport {

CIntervalThread::CIntervalThread(Capture::ICaptureFrameSink* client, uint32_t periodMs)
    : m_shared(std::make_shared<Shared>()) {
  m_shared->client = client;
  m_shared->periodMs = periodMs;
}

CIntervalThread::~CIntervalThread() {
  m_shared->stop.Set();
  m_thread.Finish(m_stopWaitMs, "CIntervalThread");
}

int CIntervalThread::Create() {
  if (m_shared->client == nullptr || m_thread.Started()) return 0;
  std::shared_ptr<Shared> shared = m_shared;
  return m_thread.Start([shared, self = this] { Run(shared, self); }) ? 1 : 0;
}

int CIntervalThread::Resume() {
  if (!m_thread.Started()) return 0;
  m_shared->resume.Set();
  return m_shared->started.Wait(kStartWaitMs) ? 1 : 0;
}

void CIntervalThread::Run(const std::shared_ptr<Shared>& shared, CIntervalThread* self) {
  // Made suspended: wait until resumed, or leave when stopped first.
  if (platform::WaitAny({&shared->stop, &shared->resume}, platform::kInfinite) != 1) return;
  shared->started.Set();
  const int32_t period = shared->periodMs > INT32_MAX ? INT32_MAX : static_cast<int32_t>(shared->periodMs);
  CStopwatch tick;
  for (;;) {
    const int result = shared->client->AudioTick(self);
    if (result < 0) return;
    const uint32_t wait = result > 0 ? kRetryWaitMs : tick.GetRemaining(period);
    if (shared->stop.Wait(wait)) return;
    tick.Restart();
  }
}

}  // namespace Transport
