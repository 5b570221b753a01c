#pragma once
// The base of every filter: identity and aggregation, the stopped/paused/running state machine
// with its clock and start time, membership of a graph, and pin enumeration over the pins a
// derived class supplies (GetPinCount, GetPin).
//
// Rules reproduced:
// - Pause from stopped activates every connected pin (Active) before the state changes; Run from
//   stopped pauses first, stores the start time and runs every connected pin; Stop deactivates
//   every connected pin (Inactive). A failing pin's result is answered and the state stays.
// - Stream time is the clock's time minus the start time of the run: VFW_E_NO_CLOCK without a
//   clock.
// - A filter holds no reference to its graph; it reports events through the graph's
//   IMediaEventSink (NotifyEvent), and does nothing outside a graph.
// - FindPin compares pin ids exactly: VFW_E_NOT_FOUND when none matches.
#include <atomic>
#include <string>

#include "platform/com/Unknown.h"
#include "platform/media/FilterInterfaces.h"

namespace platform {

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  // lock: the filter lock, which the filter and its pins take for state and connection changes.
  // module: the lock count of the server the filter lives in, or null.
  CBaseFilter(const char* objectName, IUnknown* outer, CriticalSection* lock, REFCLSID clsid,
              ModuleLockCount* module = nullptr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** pins) override;
  HRESULT FindPin(const OLECHAR* id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const OLECHAR* name) override;
  HRESULT QueryVendorInfo(OLECHAR** info) override;

  virtual int GetPinCount() = 0;
  // The pin at index n without a reference, or null.
  virtual CBasePin* GetPin(int n) = 0;

  virtual HRESULT StreamTime(REFERENCE_TIME* time);
  // Reports an event to the graph; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

  bool IsActive() const { return m_State != State_Stopped; }
  bool IsStopped() const { return m_State == State_Stopped; }
  FILTER_STATE State() const { return m_State; }
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  IReferenceClock* Clock() const { return m_pClock; }
  REFERENCE_TIME StartTime() const { return m_tStart; }
  CriticalSection* FilterLock() const { return m_pLock; }

 protected:
  CriticalSection* m_pLock;
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;
  std::atomic<REFERENCE_TIME> m_tStart{0};
  CLSID m_clsid;
  IFilterGraph* m_pGraph = nullptr;
  IMediaEventSink* m_pSink = nullptr;
  std::u16string m_pName;
};

}  // namespace platform
