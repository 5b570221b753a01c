#include "platform/media/AMThread.h"

#include "platform/media/ThreadReport.h"

namespace platform {

// An owner that never closed the thread leaves it running; the worker lets it go.
CAMThread::~CAMThread() = default;

bool CAMThread::Create() {
  if (m_worker) return false;
  auto done = std::make_shared<Event>(EventKind::Manual);
  if (!done->Valid()) return false;
  m_request.Reset();
  m_reply.Reset();
  auto worker = std::make_unique<Worker>();
  // The thread reaches its owner through `this`: the owner keeps itself alive for as long as
  // the thread runs (OnThreadExit is where it lets go).
  if (!worker->Start([this, done](RequestQueue&) {
        ThreadProc();
        done->Set();
        OnThreadExit();
      }))
    return false;
  m_done = std::move(done);
  m_worker = std::move(worker);
  return true;
}

void CAMThread::Close() {
  if (!m_worker) return;
  // On the thread itself there is nothing to wait for: the thread is only let go.
  if (!m_worker->IsCurrentThread() && !m_worker->Join(kCloseWaitMs))
    ReportThreadLeftRunning("streaming", kCloseWaitMs);
  m_worker.reset();
}

DWORD CAMThread::CallWorker(DWORD request) {
  if (!m_worker) return kCallWorkerTimedOut;
  ScopedLock hold(m_callLock);
  m_reply.Reset();
  m_requestValue = request;
  m_request.Set();
  const int woken = WaitAny({&m_reply, m_done.get()}, kCallWorkerWaitMs);
  if (woken == 0) return m_replyValue;
  // The thread ended or did not answer: take the request back so nothing answers it later.
  m_request.Reset();
  if (woken == kWaitTimeout) ReportThreadLeftRunning("streaming (no reply)", kCallWorkerWaitMs);
  return kCallWorkerTimedOut;
}

DWORD CAMThread::GetRequest() {
  m_request.Wait();
  return m_requestValue;
}

bool CAMThread::CheckRequest(DWORD* request) {
  if (!m_request.IsSet()) return false;
  if (request != nullptr) *request = m_requestValue;
  return true;
}

void CAMThread::Reply(DWORD result) {
  m_replyValue = result;
  m_request.Reset();
  m_reply.Set();
}

}  // namespace platform
