#pragma once
// The base of the link's threads: a body (Run) on its own thread, a stop flag with its event,
// and a bounded stop. The object is shared-owned: the running thread holds a reference, so a
// thread left running after its bounded stop still finds its object alive.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"

namespace PocketLite {

// How long Stop waits for a thread before it is logged and left to finish by itself.
inline constexpr uint32_t kThreadStopTimeoutMs = 5000;

class CWorkerThread : public std::enable_shared_from_this<CWorkerThread> {
 public:
  explicit CWorkerThread(const char* name) : m_pName(name) {}
  virtual ~CWorkerThread() = default;
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Runs Run on a new thread and waits until it has started; false when no thread could be made.
  bool Start();
  // Sets the stop flag and the stop event, then waits up to the stop time-out for Run to return.
  // False when the thread was left running (logged). Never call it from the thread itself.
  bool Stop();
  bool StopRequested() const { return m_bStop.load(); }
  const platform::Event& StopEvent() const { return m_StopEvent; }

  // Results of WaitForEventOrStop.
  static constexpr int kGotEvent = 0;
  static constexpr int kGotStop = 1;
  // kGotStop at once when the stop flag is set; otherwise waits without limit for the event or
  // the stop event and tells which came.
  int WaitForEventOrStop(platform::Event& event);

  // Shortens the stop time-out for tests; 0 restores it.
  static void SetStopTimeoutForTesting(uint32_t ms);

 protected:
  virtual void Run() = 0;

 private:
  const char* m_pName;
  std::atomic<bool> m_bStop{false};
  platform::Event m_StopEvent{platform::EventKind::Manual};
  platform::Worker m_Thread;
};

}  // namespace PocketLite
