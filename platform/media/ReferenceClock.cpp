/*
 * Keeps time for the media graph and sets events when their advised times come. AdviseTime and
 * Unadvise edit a shared AdviseSchedule under its lock, then call OnScheduleChanged so that a
 * waiting thread looks again. CSystemClock fires due requests from a timer thread, while
 * CManualClock fires them inside the call that moves its time. FireDue and CurrentTime run with
 * the lock held, so neither may take it again.
 */
#include "platform/media/ReferenceClock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/core/Clock.h"
#include "platform/media/ThreadReport.h"
#include "platform/sync/Worker.h"

namespace platform {

void AdviseSchedule::FireDue(REFERENCE_TIME now) {
  // Requests still waiting move to the front and due ones to the back, both in the order advised.
  // With now at 100, dues of 50, 150 and 100 leave 150 pending and fire the other two.
  auto due = std::stable_partition(requests.begin(), requests.end(),
                                   [now](const Request& r) { return r.due > now; });
  for (auto it = due; it != requests.end(); ++it) it->event->Set();
  requests.erase(due, requests.end());
}

REFERENCE_TIME AdviseSchedule::Earliest() const {
  REFERENCE_TIME earliest = INT64_MAX;
  for (const Request& r : requests) earliest = std::min(earliest, r.due);
  return earliest;
}

CBaseReferenceClock::CBaseReferenceClock()
    : CUnknown(nullptr, nullptr), m_schedule(std::make_shared<AdviseSchedule>()) {}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_schedule->lock);
  // If the source steps back from 500 to 300, callers keep getting 500 until it passes that value.
  m_last = std::max(m_last, CurrentTime());
  *time = m_last;
  return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                        DWORD_PTR* cookie) {
  if (cookie == nullptr) return E_POINTER;
  if (event == nullptr) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_schedule->lock);
  *cookie = m_schedule->nextCookie++;
  const REFERENCE_TIME due = baseTime + streamTime;
  // A time already reached is never queued, yet the caller still gets a cookie, for which Unadvise
  // returns S_FALSE.
  if (due <= CurrentTime())
    event->Set();
  else
    m_schedule->requests.push_back({*cookie, due, event});
  OnScheduleChanged();
  return S_OK;
}

HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
  // Queued events are set under this same lock, so none can be in the middle of firing when the
  // request is removed.
  std::lock_guard<std::mutex> hold(m_schedule->lock);
  auto& requests = m_schedule->requests;
  auto found =
      std::find_if(requests.begin(), requests.end(), [cookie](const auto& r) { return r.cookie == cookie; });
  const bool pending = found != requests.end();
  if (pending) requests.erase(found);
  OnScheduleChanged();
  return pending ? S_OK : S_FALSE;
}

size_t CBaseReferenceClock::PendingAdvises() {
  std::lock_guard<std::mutex> hold(m_schedule->lock);
  return m_schedule->requests.size();
}

// Fires the system clock's requests. It touches only the shared schedule, so a clock destroyed
// while the thread is slow to end leaves nothing freed under it.
class CSystemClock::TimerThread {
 public:
  explicit TimerThread(std::shared_ptr<AdviseSchedule> schedule) {
    m_worker.Start([schedule = std::move(schedule)](RequestQueue&) { Run(*schedule); });
  }

  ~TimerThread() {
    // stopping must be set before this runs, or the thread keeps looping and the whole wait is
    // spent.
    if (!m_worker.Join(kTimerStopWaitMs)) ReportThreadLeftRunning("CSystemClock timer", kTimerStopWaitMs);
  }

 private:
  static void Run(AdviseSchedule& schedule) {
    std::unique_lock<std::mutex> hold(schedule.lock);
    while (!schedule.stopping) {
      const REFERENCE_TIME now = static_cast<REFERENCE_TIME>(NowMs()) * kUnitsPerMs;
      schedule.FireDue(now);
      const REFERENCE_TIME earliest = schedule.Earliest();
      int64_t waitMs = kTimerPollMs;
      if (earliest != INT64_MAX)
        waitMs = std::clamp<int64_t>((earliest - now + kUnitsPerMs - 1) / kUnitsPerMs, 1, waitMs);
      schedule.changed.wait_for(hold, std::chrono::milliseconds(waitMs));
    }
  }

  Worker m_worker;
};

HRESULT CSystemClock::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CSystemClock, false>(outer, iid, out);
}

// The base class has already made m_schedule when the thread starts on it.
CSystemClock::CSystemClock(IUnknown*) : m_timer(std::make_unique<TimerThread>(m_schedule)) {}

CSystemClock::~CSystemClock() {
  {
    // Set under the lock so the thread cannot miss it between testing stopping and starting to
    // wait. The lock is dropped before the join, since the thread needs it to leave its wait.
    std::lock_guard<std::mutex> hold(m_schedule->lock);
    m_schedule->stopping = true;
  }
  m_schedule->changed.notify_all();
  m_timer.reset();
}

// Must match the time Run computes, or AdviseTime and the timer thread would disagree on what is
// due.
REFERENCE_TIME CSystemClock::CurrentTime() { return static_cast<REFERENCE_TIME>(NowMs()) * kUnitsPerMs; }

ComPtr<CManualClock> CManualClock::Create(REFERENCE_TIME start) {
  auto* clock = new (std::nothrow) CManualClock(start);
  return ComPtr<CManualClock>(clock);
}

void CManualClock::SetTime(REFERENCE_TIME time) {
  std::lock_guard<std::mutex> hold(m_schedule->lock);
  m_now = time;
  m_schedule->FireDue(m_now);
}

void CManualClock::Advance(REFERENCE_TIME delta) {
  std::lock_guard<std::mutex> hold(m_schedule->lock);
  m_now += delta;
  m_schedule->FireDue(m_now);
}

void CManualClock::OnScheduleChanged() {
  m_notify.Set();
  m_schedule->changed.notify_all();
}

bool CManualClock::WaitForPendingAdvises(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(m_schedule->lock);
  // Requests that fired at once inside AdviseTime were never queued and do not count.
  return m_schedule->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                      [&] { return m_schedule->requests.size() >= count; });
}

}  // namespace platform
