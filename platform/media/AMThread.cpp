#include "platform/media/AMThread.h"

#include <system_error>

#include "platform/media/ThreadReport.h"

namespace platform {

CAMThread::~CAMThread() {
  // An owner that never closed the thread must not take the process down with it.
  if (m_thread.joinable()) m_thread.detach();
}

bool CAMThread::Create() {
  if (m_thread.joinable()) return false;
  auto done = std::make_shared<Event>(EventKind::Manual);
  if (!done->Valid()) return false;
  m_request.Reset();
  m_reply.Reset();
  try {
    m_thread = std::thread([this, done] {
      ThreadProc();
      done->Set();
      OnThreadExit();
    });
  } catch (const std::system_error&) {
    return false;
  }
  m_done = std::move(done);
  return true;
}

void CAMThread::Close() {
  if (!m_thread.joinable()) return;
  if (m_thread.get_id() == std::this_thread::get_id()) {
    m_thread.detach();
    return;
  }
  if (m_done->Wait(kCloseWaitMs)) {
    m_thread.join();
  } else {
    ReportThreadLeftRunning("streaming", kCloseWaitMs);
    m_thread.detach();
  }
}

DWORD CAMThread::CallWorker(DWORD request) {
  if (!m_thread.joinable()) return kCallWorkerTimedOut;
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
