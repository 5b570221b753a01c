/*
 * Runs a body on a std::thread and learns of its end through an event, because std::thread has no
 * join with a time limit.
 */
#include "transport/Utils/WorkerThread.h"

#include <system_error>

#include "TarvoXIE/Shared/LogHook.h"

namespace Transport {

WorkerThread::~WorkerThread() {
  // An owner that did not call Finish still must not take the process down with a joinable thread.
  if (m_thread.joinable()) m_thread.detach();
}

bool WorkerThread::Start(std::function<void()> body) {
  if (m_thread.joinable() || !body) return false;
  // Shared with the thread, so that a detached thread can still set it after this object is gone.
  auto done = std::make_shared<platform::Event>(platform::EventKind::Manual);
  if (!done->Valid()) return false;
  try {
    m_thread = std::thread([done, body = std::move(body)] {
      body();
      done->Set();
    });
  } catch (const std::system_error&) {
    return false;
  }
  m_done = std::move(done);
  return true;
}

bool WorkerThread::Finish(uint32_t timeoutMs, const char* owner) {
  if (!m_thread.joinable()) return true;
  if (m_done->Wait(timeoutMs)) {
    // The event is set after the body has returned, so this join has next to nothing to wait for.
    m_thread.join();
    return true;
  }
  TarvoXIE::LogLine("%s: thread did not end within %u ms; left to finish by itself.\n",
                    owner != nullptr ? owner : "worker", timeoutMs);
  m_thread.detach();
  return false;
}

}  // namespace Transport
