/*
 * Calls a client at a frame rate on a worker thread until the client, a stop or the closed gate
 * ends it. Start returns after the thread has signalled that it runs. The thread holds its own
 * reference to the shared state, so it may outlive the object.
 */
#include "transport/Utils/PeriodicThread.h"

#include "transport/Utils/EndWorker.h"
#include "transport/Utils/Stopwatch.h"

namespace Transport {

CPeriodicThread::CPeriodicThread(IPeriodicClient* client, float rate) : m_shared(std::make_shared<WorkerState>()) {
  m_shared->client = client;
  m_shared->rate = rate;
}

CPeriodicThread::~CPeriodicThread() { EndWorker(m_worker, &m_shared->gate, m_stopWaitMs, "CPeriodicThread"); }

int CPeriodicThread::Start() {
  if (m_shared->client == nullptr || m_worker.Started()) return 0;
  std::shared_ptr<WorkerState> shared = m_shared;
  if (!m_worker.Start([shared](platform::RequestQueue& requests) { Run(*shared, requests); })) return 0;
  return m_shared->started.Wait(kStartWaitMs) ? 1 : 0;
}

void CPeriodicThread::Run(WorkerState& shared, platform::RequestQueue& requests) {
  shared.started.Set();
  for (;;) {
    // A new stopwatch each turn counts the call's own time: at rate 50, a 5 ms call leaves about
    // 15 ms.
    CStopwatch tick;
    int result = IPeriodicClient::kStopTicking;
    if (!shared.gate.Run([&] { result = shared.client->OnTick(&shared.state); })) return;
    if (result < 0) return;
    const uint32_t wait = result > 0 ? kBusyWaitMs : tick.GetFrameWait(shared.rate);
    if (requests.WaitForStop(wait)) return;
  }
}

}  // namespace Transport
