#pragma once
// Clocks of the media graph. A reference clock counts 100-nanosecond units and sets a filter's
// event when an advised time comes; the graph gives one clock to all its filters, and a filter's
// stream time is the clock's time minus the start time of the run.
//
// Rules reproduced:
// - AdviseTime(base, stream, event, cookie) sets event once the clock reaches base + stream, at
//   once when that time has passed. A null event is E_INVALIDARG, a null cookie E_POINTER.
// - Unadvise cancels a request: S_OK, or S_FALSE when it had already fired or never existed.
//   After Unadvise returns the clock no longer touches the event.
// - GetTime never goes backwards.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/media/FilterInterfaces.h"

namespace platform {

// The advise requests of one clock, shared with the clock's timer thread (if it has one).
struct AdviseSchedule {
  struct Request {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    HEVENT event;
  };
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Request> requests;
  DWORD_PTR nextCookie = 1;
  bool stopping = false;

  // Sets and removes every request due at now; the caller holds lock.
  void FireDue(REFERENCE_TIME now);
  // The earliest pending time, or INT64_MAX; the caller holds lock.
  REFERENCE_TIME Earliest() const;
};

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
 public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetTime(REFERENCE_TIME* time) override;
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                     DWORD_PTR* cookie) override;
  HRESULT Unadvise(DWORD_PTR cookie) override;

  // Requests not yet fired.
  size_t PendingAdvises();

 protected:
  CBaseReferenceClock();
  // The time source; called with the schedule's lock held.
  virtual REFERENCE_TIME CurrentTime() = 0;
  // A request was added or removed; called with the schedule's lock held.
  virtual void OnScheduleChanged() {}

  std::shared_ptr<AdviseSchedule> m_schedule;

 private:
  REFERENCE_TIME m_last = 0;
};

// The real clock: the process's monotonic clock, with a timer thread that fires the requests.
class CSystemClock final : public CBaseReferenceClock {
 public:
  // How long destruction waits for the timer thread before leaving it to end by itself.
  static constexpr uint32_t kTimerStopWaitMs = 5000;
  // The timer thread looks at the clock at least this often (the clock may be a test's).
  static constexpr uint32_t kTimerPollMs = 100;

  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // Made through Create; a clock cannot be aggregated.
  explicit CSystemClock(IUnknown* outer);

 private:
  ~CSystemClock() override;
  REFERENCE_TIME CurrentTime() override;
  void OnScheduleChanged() override { m_schedule->changed.notify_all(); }

  class TimerThread;
  std::unique_ptr<TimerThread> m_timer;
};

// A clock that moves only when a test moves it; due requests fire inside Advance and SetTime.
// Every AdviseTime and Unadvise sets the notify event, so a test can see a filter start waiting.
class CManualClock final : public CBaseReferenceClock {
 public:
  static ComPtr<CManualClock> Create(REFERENCE_TIME start = 0);

  void SetTime(REFERENCE_TIME time);
  void Advance(REFERENCE_TIME delta);
  // Set on every AdviseTime and Unadvise (auto-reset).
  Event& AdviseNotify() { return m_notify; }
  // Waits until at least count requests are pending; false after timeoutMs.
  bool WaitForPendingAdvises(size_t count, uint32_t timeoutMs);

 private:
  explicit CManualClock(REFERENCE_TIME start) : m_now(start) {}
  REFERENCE_TIME CurrentTime() override { return m_now; }
  void OnScheduleChanged() override;

  REFERENCE_TIME m_now;
  Event m_notify{EventKind::Auto};
};

}  // namespace platform
