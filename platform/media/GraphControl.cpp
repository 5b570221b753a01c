// The filter graph's state: run, pause and stop with the clock and the start time.
#include <algorithm>

#include "platform/media/FilterGraph.h"
#include "platform/media/MediaResults.h"
#include "platform/media/ReferenceClock.h"

namespace platform {

// Moves the whole graph between stopped, paused and running, keeping the clock time the stream
// counts from (m_tStart) and the stream time reached at a pause (m_pausedAt). The public calls
// take m_lock, then use PauseFilters, RunFilters and StopFilters, which take no lock themselves
// and expect it held. A start from stopped goes through PauseFilters, which settles the clock and
// opens a new completion pass before the first filter is paused.
HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
  ScopedLock hold(m_lock);
  // The filters' streaming threads read the clock while the graph is active.
  if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
  m_clock = clock;
  m_clockChosen = true;
  for (const Member& member : m_filters) member.filter->SetSyncSource(clock);
  return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *clock = m_clock.Get();
  if (*clock != nullptr) (*clock)->AddRef();
  return S_OK;
}

HRESULT CFilterGraph::PrepareClock() {
  // m_clockChosen tells a null clock set on purpose from none set at all: after
  // SetSyncSource(nullptr) no clock is looked for and the filters are handed null.
  if (!m_clockChosen && !m_clock) {
    // A filter's own clock (a sound renderer's) before the system clock.
    for (IBaseFilter* filter : DownstreamFirst()) {
      ComPtr<IReferenceClock> own;
      if (SUCCEEDED(filter->QueryInterface(IID_IReferenceClock, own.OutVoid()))) {
        m_clock = own;
        break;
      }
    }
    if (!m_clock) {
      const HRESULT hr = CSystemClock::Create(nullptr, IID_IReferenceClock, m_clock.OutVoid());
      if (FAILED(hr)) return hr;
    }
  }
  for (const Member& member : m_filters) member.filter->SetSyncSource(m_clock.Get());
  return S_OK;
}

REFERENCE_TIME CFilterGraph::ClockTime() const {
  REFERENCE_TIME now = 0;
  if (m_clock) m_clock->GetTime(&now);
  return now;
}

void CFilterGraph::BeginPass() {
  const size_t renderers = Renderers().size();
  std::lock_guard<std::mutex> hold(m_completeLock);
  m_completed.clear();
  m_completeSent = false;
  m_renderersInPass = renderers;
}

HRESULT CFilterGraph::PauseFilters() {
  if (m_state == State_Stopped) {
    HRESULT hr = PrepareClock();
    if (FAILED(hr)) return hr;
    BeginPass();
    m_pausedAt = 0;
  } else if (m_state == State_Running) {
    // Clamped because the start may still lie ahead: with the clock at 40 and m_tStart at 45 the
    // difference is -5, and 0 is kept.
    m_pausedAt = std::max<REFERENCE_TIME>(0, ClockTime() - m_tStart);
  }
  for (IBaseFilter* filter : DownstreamFirst()) {
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) {
      // Some filters may already be paused, so all are stopped rather than leaving the graph in
      // mixed states.
      StopFilters();
      return hr;
    }
  }
  m_state = State_Paused;
  return S_OK;
}

HRESULT CFilterGraph::RunFilters(REFERENCE_TIME start) {
  if (m_state == State_Stopped) {
    const HRESULT hr = PauseFilters();
    if (FAILED(hr)) return hr;
  }
  m_tStart = start;
  for (IBaseFilter* filter : DownstreamFirst()) {
    const HRESULT hr = filter->Run(start);
    if (FAILED(hr)) {
      StopFilters();
      return hr;
    }
  }
  m_state = State_Running;
  return S_OK;
}

void CFilterGraph::StopFilters() {
  for (IBaseFilter* filter : DownstreamFirst()) filter->Stop();
  m_state = State_Stopped;
  m_pausedAt = 0;
}

HRESULT CFilterGraph::Run() {
  ScopedLock hold(m_lock);
  if (m_state == State_Running) return S_OK;
  // Pausing first puts the clock in place before ClockTime is read below; without a clock that
  // gives 0.
  if (m_state == State_Stopped) {
    const HRESULT hr = PauseFilters();
    if (FAILED(hr)) return hr;
  }
  // Shifts the start so that stream time goes on where it paused: paused at 3 s with the clock now
  // at 50 s, the start is 47 s, and clock minus start is 3 s again.
  return RunFilters(ClockTime() - m_pausedAt);
}

HRESULT CFilterGraph::Run(REFERENCE_TIME start) {
  ScopedLock hold(m_lock);
  return RunFilters(start);
}

HRESULT CFilterGraph::Pause() {
  ScopedLock hold(m_lock);
  if (m_state == State_Paused) return S_OK;
  return PauseFilters();
}

HRESULT CFilterGraph::Stop() {
  ScopedLock hold(m_lock);
  StopFilters();
  BeginPass();
  return S_OK;
}

HRESULT CFilterGraph::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *state = m_state;
  HRESULT result = S_OK;
  for (const Member& member : m_filters) {
    FILTER_STATE own;
    const HRESULT hr = member.filter->GetState(timeoutMs, &own);
    // VFW_S_CANT_CUE wins over VFW_S_STATE_INTERMEDIATE in whichever order the filters answer.
    if (hr == VFW_S_CANT_CUE || (hr == VFW_S_STATE_INTERMEDIATE && result == S_OK)) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::GetState(LONG timeoutMs, OAFilterState* state) {
  if (state == nullptr) return E_POINTER;
  FILTER_STATE filterState;
  const HRESULT hr = GetState(static_cast<DWORD>(timeoutMs), &filterState);
  *state = filterState;
  return hr;
}

}  // namespace platform
