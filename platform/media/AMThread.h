#pragma once
// A worker thread driven by requests: the owner sends a request and waits for the worker's
// reply (CallWorker); the worker takes requests (GetRequest), or looks for one without taking
// it while it works (CheckRequest), and answers each with Reply.
//
// Bounds: CallWorker waits at most kCallWorkerWaitMs for the reply (then answers
// kCallWorkerTimedOut) and Close at most kCloseWaitMs for the thread to end; a thread that does
// not end in time is reported and left to finish by itself, never killed. Whatever the thread
// still touches must then stay alive: the owner arranges that (CSourceStream holds its filter
// for as long as its thread runs).
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "platform/win32/Types.h"

namespace platform {

class CAMThread {
 public:
  static constexpr uint32_t kCallWorkerWaitMs = 20000;
  static constexpr uint32_t kCloseWaitMs = 20000;
  static constexpr DWORD kCallWorkerTimedOut = 0x80004005;  // E_FAIL

  CAMThread() = default;
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts ThreadProc on a new thread; false when one exists or none could be made.
  bool Create();
  bool ThreadExists() const { return m_worker != nullptr; }
  // Waits for the thread to end; called by the owner after the thread was asked to exit. When
  // called from the thread itself it only lets the thread go.
  void Close();

  // Sends a request and waits for the reply.
  DWORD CallWorker(DWORD request);

  // Worker side.
  DWORD GetRequest();
  bool CheckRequest(DWORD* request);
  void Reply(DWORD result);
  // Set while a request waits; a worker may wait on it together with its own events.
  Event& RequestEvent() { return m_request; }

 protected:
  virtual DWORD ThreadProc() = 0;
  // Called on the thread after ThreadProc returned, as its very last action; the object may be
  // gone afterwards.
  virtual void OnThreadExit() {}

 private:
  CriticalSection m_callLock;
  Event m_request{EventKind::Manual};
  Event m_reply{EventKind::Auto};
  std::atomic<DWORD> m_requestValue{0};
  std::atomic<DWORD> m_replyValue{0};
  std::shared_ptr<Event> m_done;  // set when ThreadProc has returned
  std::unique_ptr<Worker> m_worker;
};

}  // namespace platform
