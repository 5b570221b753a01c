#include "transport/Utils/PeriodicThread.h"

#include "transport/Utils/Stopwatch.h"

namespace Transport {

CPeriodicThread::CPeriodicThread(IPeriodicClient* client, float rate)
    : m_shared(std::make_shared<Shared>()) {
  m_shared->client = client;
  m_shared->rate = rate;
}

CPeriodicThread::~CPeriodicThread() {
  m_shared->stop.Set();
  m_thread.Finish(m_stopWaitMs, "CPeriodicThread");
}

int CPeriodicThread::Start() {
  if (m_shared->client == nullptr || m_thread.Started()) return 0;
  std::shared_ptr<Shared> shared = m_shared;
  if (!m_thread.Start([shared] { Run(shared); })) return 0;
  return m_shared->started.Wait(kStartWaitMs) ? 1 : 0;
}

void CPeriodicThread::Run(const std::shared_ptr<Shared>& shared) {
  shared->started.Set();
  for (;;) {
    CStopwatch tick;
    const int result = shared->client->OnTick(&shared->state);
    if (result < 0) return;
    const uint32_t wait = result > 0 ? kBusyWaitMs : tick.GetFrameWait(shared->rate);
    if (shared->stop.Wait(wait)) return;
  }
}

}  // namespace Transport
