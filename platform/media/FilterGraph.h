#pragma once
// The filter graph: holds filters, connects their pins directly, renders an output pin into the
// renderer its media calls for, runs, pauses and stops every filter on one clock, queues the
// filters' events for the program, and passes seeking and volume to the renderers.
//
// Rules reproduced:
// - State changes reach the filters from the renderers upstream. Pause or Run from stopped first
//   gives every filter the graph's clock: the one set with IMediaFilter::SetSyncSource (null: no
//   clock; VFW_E_NOT_STOPPED unless stopped), else a filter's own clock, else a new system clock. Run sets
//   the start time so that stream time goes on where a pause left it (and starts at 0 after Stop or a seek).
//   A filter that fails makes the graph stop again and answers its failure.
// - GetState answers VFW_S_CANT_CUE when a paused live source cannot cue.
// - EC_COMPLETE from the renderers is gathered: the program gets one EC_COMPLETE (S_OK, 0) per
//   pass, once every renderer connected when the pass began has reported it. A pass begins with
//   Pause or Run from stopped and with every seek. CancelDefaultHandling(EC_COMPLETE) passes the
//   renderers' events on as they come. Other events pass on unchanged.
// - GetEvent with time-out 0 answers E_ABORT at once when nothing waits.
// - Seeking goes to every renderer that offers IMediaSeeking (which passes it upstream); a seek
//   while running pauses the graph, seeks and runs it again from stream time 0.
// - The volume goes to every filter with IBasicAudio (E_NOTIMPL when none): -10000 to 0, else
//   E_INVALIDARG.
// - Adding a filter under a name in use appends " 0001" (and on) and answers
//   VFW_S_DUPLICATE_NAME. Removing one stops it, disconnects its pins and their peers.
// - Connect and ConnectDirect need both pins' filters in the graph (VFW_E_NOT_IN_GRAPH).
// - Releasing the graph stops it and removes every filter.
// - AddSourceFilter and RenderFile find a file's source filter through the registry: an address
//   "scheme:..." (a scheme of two or more letters, so "C:\" stays a path) by the scheme's key,
//   anything else by its extension's "Media Type\Extensions" key, each with the value
//   "Source Filter".
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaEventQueue.h"
#include "platform/media/MediaTimeSeeking.h"

namespace platform {

class CFilterGraph final : public CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaFilter,
                           public CMediaTimeSeeking,
                           public IBasicAudio {
 public:
  // A graph answers its interfaces to the creator (it cannot be aggregated).
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // Made through Create.
  explicit CFilterGraph(IUnknown*) : CUnknown(nullptr, nullptr) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IFilterGraph, IGraphBuilder.
  HRESULT AddFilter(IBaseFilter* filter, const OLECHAR* name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(const OLECHAR* name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin* out) override;
  HRESULT AddSourceFilter(const OLECHAR* fileName, const OLECHAR* filterName, IBaseFilter** filter) override;
  HRESULT RenderFile(const OLECHAR* fileName, const OLECHAR* playList) override;

  // IMediaControl and IMediaFilter (Stop and Pause serve both).
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG timeoutMs, OAFilterState* state) override;
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaEvent, IMediaEventEx, IMediaEventSink.
  HRESULT GetEventHandle(OAEVENT* event) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) override;
  HRESULT CancelDefaultHandling(LONG code) override;
  HRESULT RestoreDefaultHandling(LONG code) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaSeeking (the time formats, CheckCapabilities, GetPositions, GetAvailable and the preroll
  // from CMediaTimeSeeking).
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;

  // IBasicAudio.
  HRESULT put_Volume(LONG volume) override;
  HRESULT get_Volume(LONG* volume) override;

 private:
  struct Member {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
  };

  ~CFilterGraph() override;

  bool Contains(IBaseFilter* filter) const;
  bool PinInGraph(IPin* pin) const;
  // The filters, renderers first, each before the filters upstream of it.
  std::vector<IBaseFilter*> DownstreamFirst() const;
  // Filters with a connected input pin and no output pin.
  std::vector<IBaseFilter*> Renderers() const;
  // Every renderer's seeking interface, renderers first.
  std::vector<ComPtr<IMediaSeeking>> RendererSeeking() const;
  std::u16string UniqueName(const OLECHAR* wanted, bool* duplicate) const;
  HRESULT TryRenderer(IPin* out, REFCLSID rendererClass, const OLECHAR* name);

  // State changes; the caller holds m_lock.
  HRESULT PrepareClock();
  HRESULT PauseFilters();
  HRESULT RunFilters(REFERENCE_TIME start);
  void StopFilters();
  REFERENCE_TIME ClockTime() const;
  void BeginPass();

  mutable CriticalSection m_lock;
  std::vector<Member> m_filters;
  FILTER_STATE m_state = State_Stopped;
  ComPtr<IReferenceClock> m_clock;
  bool m_clockChosen = false;
  REFERENCE_TIME m_tStart = 0;
  // Stream time reached when the graph was paused, where Run goes on from.
  REFERENCE_TIME m_pausedAt = 0;

  MediaEventQueue m_events;
  // The completion of the current pass, reported from the streaming threads.
  std::mutex m_completeLock;
  std::vector<LONG_PTR> m_completed;
  size_t m_renderersInPass = 0;
  bool m_completeSent = false;
  bool m_defaultComplete = true;
};

}  // namespace platform
