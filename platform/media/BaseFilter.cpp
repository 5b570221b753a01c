/*
 * Keeps the state, clock and graph membership common to filters, and drives the pins that a
 * derived class supplies through GetPinCount and GetPin. Stop, Pause and Run call the connected
 * pins with the filter lock held, and Run calls Pause inside it, so the lock must be re-entrant.
 * The start time given to Run is what StreamTime later subtracts from the clock. The clock is held
 * by reference; the graph and its event sink are not.
 */
#include "platform/media/BaseFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/media/BasePin.h"
#include "platform/media/Enumerators.h"
#include "platform/media/MediaResults.h"

namespace platform {

CBaseFilter::CBaseFilter(const char*, IUnknown* outer, CriticalSection* lock, REFCLSID clsid,
                         ModuleLockCount* module)
    : CUnknown(outer, module), m_pLock(lock), m_clsid(clsid) {}

CBaseFilter::~CBaseFilter() {
  if (m_pClock != nullptr) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), out);
  if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), out);
  if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  ScopedLock hold(*m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Inactive();
      // Carries on after a failure so that the remaining pins are stopped too. The first failure
      // is the one returned, and the filter still ends up stopped.
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  m_State = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  ScopedLock hold(*m_pLock);
  // From running, only the state changes and no pin is called.
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      // Returns before m_State is set, so the filter still counts as stopped.
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  ScopedLock hold(*m_pLock);
  if (m_State == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // Stored before the pins run, so a pin that asks for StartTime or StreamTime inside its Run sees
  // the new value. On a filter already running, this is all that changes.
  m_tStart = start;
  if (m_State == State_Paused) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(start);
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

// Takes no lock and ignores the timeout: the state is atomic, and the answer is immediate even
// while another thread is inside Stop or Pause.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  ScopedLock hold(*m_pLock);
  // The new clock gains its reference before the old one loses its own; if both are the same
  // object, the reverse order could destroy it. Null leaves the filter without a clock.
  if (clock != nullptr) clock->AddRef();
  if (m_pClock != nullptr) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  // The lock keeps SetSyncSource from releasing the clock between the copy and the AddRef. The
  // caller must release what it gets, which may be null.
  ScopedLock hold(*m_pLock);
  *clock = m_pClock;
  if (m_pClock != nullptr) m_pClock->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  return CreatePinEnumerator(this, pins);
}

HRESULT CBaseFilter::FindPin(const OLECHAR* id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  ScopedLock hold(*m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* candidate = GetPin(i);
    if (candidate != nullptr && candidate->Name() == id) {
      *pin = candidate;
      candidate->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  // A longer name is cut to leave room for the terminating null.
  const size_t length = std::min<size_t>(m_pName.size(), MAX_FILTER_NAME - 1);
  std::memcpy(info->achName, m_pName.data(), length * sizeof(OLECHAR));
  info->achName[length] = 0;
  info->pGraph = m_pGraph;
  // The filter holds no reference itself, but the caller receives one and must release it.
  if (m_pGraph != nullptr) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const OLECHAR* name) {
  ScopedLock hold(*m_pLock);
  m_pGraph = graph;
  // Cleared first, so that after leaving, or joining a graph without an event sink, NotifyEvent
  // answers E_NOTIMPL and does not use the old sink.
  m_pSink = nullptr;
  if (graph != nullptr) {
    // Held without a reference, as the graph itself is: the graph outlives its membership.
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink))))
      m_pSink->Release();
    m_pName = name != nullptr ? std::u16string(name) : std::u16string();
  } else {
    m_pName.clear();
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(OLECHAR** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  if (m_pClock == nullptr) return VFW_E_NO_CLOCK;
  const HRESULT hr = m_pClock->GetTime(time);
  // With the clock at 50000000 and a start of 30000000 the answer is 20000000, two seconds. Before
  // the start time is reached the result is negative.
  if (FAILED(hr)) return hr;
  *time -= m_tStart;
  return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;
  if (sink == nullptr) return E_NOTIMPL;
  return sink->Notify(code, param1, param2);
}

}  // namespace platform
