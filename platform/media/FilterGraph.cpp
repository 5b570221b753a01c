/*
 * Keeps the graph's list of filters under distinct names and connects their pins, directly or by
 * adding a renderer that suits an output pin. A filter must be in the list before its pins can be
 * connected, so rendering adds the renderer first and takes it out again if the connection fails.
 * The public methods that change the list hold m_lock and call one another while holding it, so
 * the lock has to be recursive. The private lookups and orderings read the list without locking
 * and count on the caller for that.
 */
#include "platform/media/FilterGraph.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/com/Runtime.h"
#include "platform/media/Enumerators.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "platform/media/MediaType.h"
#include "platform/media/PinWalk.h"

namespace platform {
namespace {

// The renderer that takes a media type, or null.
const CLSID* RendererFor(const AM_MEDIA_TYPE& type) {
  if (type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM) return &CLSID_DSoundRender;
  if (type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_RGB24) return &CLSID_VideoRenderer;
  return nullptr;
}

}  // namespace

HRESULT CFilterGraph::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CFilterGraph, false>(outer, iid, out);
}

CFilterGraph::~CFilterGraph() {
  ScopedLock hold(m_lock);
  // Stopping comes first, while the connections the filters stream through are still whole.
  StopFilters();
  // Connections hold the filters at both ends; breaking them lets every filter go.
  for (const Member& member : m_filters) {
    DisconnectAllPins(member.filter.Get());
    // Filters keep no reference to the graph, only its address, so one the program still holds
    // must be told that the graph is gone.
    member.filter->JoinFilterGraph(nullptr, nullptr);
  }
  m_filters.clear();
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IGraphBuilder) return GetInterface(static_cast<IGraphBuilder*>(this), out);
  if (iid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), out);
  if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), out);
  if (iid == IID_IMediaEventEx) return GetInterface(static_cast<IMediaEventEx*>(this), out);
  if (iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEvent*>(this), out);
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), out);
  if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), out);
  if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), out);
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

bool CFilterGraph::Contains(IBaseFilter* filter) const {
  return std::any_of(m_filters.begin(), m_filters.end(),
                     [filter](const Member& m) { return m.filter.Get() == filter; });
}

bool CFilterGraph::PinInGraph(IPin* pin) const {
  ComPtr<IBaseFilter> owner = PinFilter(pin);
  return owner && Contains(owner.Get());
}

// The wanted name, or "Filter" for a null or empty one, is returned unchanged if free. Otherwise
// numbers are tried from 1: with "Tee" and "Tee 0001" in the graph, a further "Tee" becomes "Tee
// 0002". The width of four is a minimum, so 10000 simply takes five digits.
std::u16string CFilterGraph::UniqueName(const OLECHAR* wanted, bool* duplicate) const {
  const std::u16string base = wanted != nullptr && wanted[0] != 0 ? std::u16string(wanted) : u"Filter";
  auto inUse = [this](const std::u16string& name) {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Member& m) { return m.name == name; });
  };
  *duplicate = false;
  if (!inUse(base)) return base;
  *duplicate = true;
  for (int n = 1;; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " %04d", n);
    std::u16string candidate = base;
    for (const char* c = suffix; *c != 0; ++c) candidate.push_back(static_cast<char16_t>(*c));
    if (!inUse(candidate)) return candidate;
  }
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* filter, const OLECHAR* name) {
  if (filter == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  if (Contains(filter)) return E_INVALIDARG;
  bool duplicate = false;
  Member member{ComPtr<IBaseFilter>(filter), UniqueName(name, &duplicate)};
  // The filter is listed only after it agreed to join, so a refusal leaves the list as it was.
  const HRESULT hr = filter->JoinFilterGraph(static_cast<IFilterGraph*>(this), member.name.c_str());
  if (FAILED(hr)) return hr;
  if (m_state != State_Stopped) filter->SetSyncSource(m_clock.Get());
  m_filters.push_back(std::move(member));
  return duplicate ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (filter == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  auto found = std::find_if(m_filters.begin(), m_filters.end(),
                            [filter](const Member& m) { return m.filter.Get() == filter; });
  if (found == m_filters.end()) return VFW_E_NOT_FOUND;
  // Keeps the filter alive past the erase, so that its last release cannot run while m_filters is
  // being changed. It is let go on return, before the lock is.
  const ComPtr<IBaseFilter> held = found->filter;
  filter->Stop();
  DisconnectAllPins(filter);
  filter->JoinFilterGraph(nullptr, nullptr);
  m_filters.erase(found);
  return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** filters) {
  if (filters == nullptr) return E_POINTER;
  std::vector<ComPtr<IBaseFilter>> snapshot;
  {
    // The lock covers just the copying. The enumerator works on this snapshot, so later additions
    // do not show up in it, and a filter removed meanwhile stays valid through the snapshot's
    // reference.
    ScopedLock hold(m_lock);
    for (const Member& member : m_filters) snapshot.push_back(member.filter);
  }
  return CreateListEnumerator(std::move(snapshot), filters);
}

HRESULT CFilterGraph::FindFilterByName(const OLECHAR* name, IBaseFilter** filter) {
  if (name == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  ScopedLock hold(m_lock);
  for (const Member& member : m_filters) {
    // The match is exact, case included, and against the name the graph gave: a filter renamed on
    // adding is found only with its number.
    if (member.name == name) {
      *filter = member.filter.Get();
      (*filter)->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
  if (out == nullptr || in == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  if (!PinInGraph(out) || !PinInGraph(in)) return VFW_E_NOT_IN_GRAPH;
  return out->Connect(in, type);
}

HRESULT CFilterGraph::Disconnect(IPin* pin) {
  if (pin == nullptr) return E_POINTER;
  return pin->Disconnect();
}

HRESULT CFilterGraph::Connect(IPin* out, IPin* in) { return ConnectDirect(out, in, nullptr); }

HRESULT CFilterGraph::TryRenderer(IPin* out, REFCLSID rendererClass, const OLECHAR* name) {
  ComPtr<IBaseFilter> renderer;
  HRESULT hr =
      CoCreateInstance(rendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, renderer.OutVoid());
  if (FAILED(hr)) return hr;
  // AddFilter may answer VFW_S_DUPLICATE_NAME, which is a success: a second audio renderer joins
  // as "Audio Renderer 0001" and goes on to be connected.
  hr = AddFilter(renderer.Get(), name);
  if (FAILED(hr)) return hr;
  ComPtr<IPin> in = FirstPin(renderer.Get(), PINDIR_INPUT);
  hr = in ? ConnectDirect(out, in.Get(), nullptr) : VFW_E_NOT_FOUND;
  // The connection's failure stays in hr for the caller; the result of the removal is not looked
  // at.
  if (FAILED(hr)) RemoveFilter(renderer.Get());
  return hr;
}

HRESULT CFilterGraph::Render(IPin* out) {
  if (out == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  if (!PinInGraph(out)) return VFW_E_NOT_IN_GRAPH;
  ComPtr<IPin> peer;
  if (SUCCEEDED(out->ConnectedTo(peer.Out()))) return VFW_E_ALREADY_CONNECTED;
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(out->EnumMediaTypes(types.Out()))) return VFW_E_CANNOT_RENDER;
  std::vector<const CLSID*> tried;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &type, &fetched) == S_OK && fetched == 1) {
    const CLSID* renderer = RendererFor(*type);
    // The type can be freed already, because renderer points to a class id constant and not into
    // the type.
    DeleteMediaType(type);
    // TryRenderer passes no media type on, so a second try of the same class would only repeat the
    // first. A pin offering two PCM formats thus tries the audio renderer once. Comparing
    // addresses is enough, as RendererFor returns the same constant each time.
    if (renderer == nullptr || std::find(tried.begin(), tried.end(), renderer) != tried.end()) continue;
    tried.push_back(renderer);
    const OLECHAR* name = *renderer == CLSID_DSoundRender ? u"Audio Renderer" : u"Video Renderer";
    if (SUCCEEDED(TryRenderer(out, *renderer, name))) return S_OK;
  }
  return VFW_E_CANNOT_RENDER;
}

HRESULT CFilterGraph::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

// Repeatedly takes the first filter with nothing downstream still waiting. For source, decoder and
// renderer added and connected in that order, the first round finds only the renderer free, the
// next the decoder, then the source. The pointers carry no references and hold only while the
// filters stay in m_filters.
std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() const {
  std::vector<IBaseFilter*> ordered;
  std::vector<IBaseFilter*> left;
  for (const Member& member : m_filters) left.push_back(member.filter.Get());
  while (!left.empty()) {
    auto ready = std::find_if(left.begin(), left.end(), [&](IBaseFilter* filter) {
      // A filter below that is not in this graph is never in left, so it blocks nothing.
      for (const ComPtr<IBaseFilter>& below : DownstreamFilters(filter))
        if (std::find(left.begin(), left.end(), below.Get()) != left.end()) return false;
      return true;
    });
    // A loop of connections (never made by a sane program) is taken in the order added.
    if (ready == left.end()) ready = left.begin();
    // The pointer is copied out before the erase, which invalidates ready.
    ordered.push_back(*ready);
    left.erase(ready);
  }
  return ordered;
}

std::vector<IBaseFilter*> CFilterGraph::Renderers() const {
  std::vector<IBaseFilter*> renderers;
  for (const Member& member : m_filters)
    if (IsRenderer(member.filter.Get())) renderers.push_back(member.filter.Get());
  return renderers;
}

std::vector<ComPtr<IMediaSeeking>> CFilterGraph::RendererSeeking() const {
  std::vector<ComPtr<IMediaSeeking>> seeking;
  for (IBaseFilter* renderer : Renderers()) {
    ComPtr<IMediaSeeking> found;
    // Renderers without IMediaSeeking are left out, so the result may be shorter than Renderers()
    // or empty.
    if (SUCCEEDED(renderer->QueryInterface(IID_IMediaSeeking, found.OutVoid()))) seeking.push_back(found);
  }
  return seeking;
}

}  // namespace platform
