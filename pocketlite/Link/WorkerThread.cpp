/*
 * Runs an object's Run on its own thread, which keeps the object alive through a shared pointer,
 * and asks it to end through a flag and an event.
 */
#include "pocketlite/Link/WorkerThread.h"

#include "transport/Utils/EndWorker.h"

namespace PocketLite {
namespace {

std::atomic<uint32_t> g_stopTimeoutMs{kThreadStopTimeoutMs};

}  // namespace

void CWorkerThread::SetStopTimeoutForTesting(uint32_t ms) {
  g_stopTimeoutMs = ms == 0 ? kThreadStopTimeoutMs : ms;
}

bool CWorkerThread::Start() {
  auto started = std::make_shared<platform::Event>(platform::EventKind::Manual);
  std::shared_ptr<CWorkerThread> self = shared_from_this();
  if (!m_Thread.Start([self, started](platform::RequestQueue&) {
        started->Set();
        self->Run();
      }))
    return false;
  started->Wait(g_stopTimeoutMs.load());
  return true;
}

bool CWorkerThread::Stop() {
  m_bStop = true;
  m_StopEvent.Set();
  return Transport::EndWorker(m_Thread, nullptr, g_stopTimeoutMs.load(), m_pName);
}

int CWorkerThread::WaitForEventOrStop(platform::Event& event) {
  // The flag is tested first, so a stop already requested wins even when the event is set as well.
  if (m_bStop.load()) return kGotStop;
  return platform::WaitAny({&event, &m_StopEvent}, platform::kInfinite) == 0 ? kGotEvent : kGotStop;
}

}  // namespace PocketLite
