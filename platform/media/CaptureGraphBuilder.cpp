/*
 * Searches a filter graph for pins and interfaces and connects a source's stream to a sink.
 * PinMatches decides which pins qualify, for FindPin and for FindInterface with a pin category;
 * AskAlong walks from filter to filter for FindInterface. RenderStream chains FindPin, FreePin and
 * the graph's own Connect or Render, so SetFiltergraph must come first, whereas the searches never
 * read m_graph. The older builder keeps no graph itself and forwards to an inner
 * ICaptureGraphBuilder2.
 */
#include "platform/media/CaptureGraphBuilder.h"

#include <algorithm>
#include <deque>
#include <new>

#include "platform/media/MediaGuids.h"
#include "platform/media/PinWalk.h"

namespace platform {
namespace {

// A null category or type matches anything. GUID_NULL is a wildcard for the type only; as a
// category it is compared like any other value.
bool PinMatches(IPin* pin, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                bool unconnected) {
  if (PinDirection(pin) != direction) return false;
  if (unconnected && PinConnected(pin)) return false;
  if (category != nullptr) {
    GUID own;
    // A pin that reports no category fails as soon as one is asked for.
    if (!PinCategory(pin, &own) || own != *category) return false;
  }
  return type == nullptr || *type == GUID_NULL || PinOffersMajorType(pin, *type);
}

// The interface on the object itself, or on one of the filter's pins.
bool AskFilter(IBaseFilter* filter, REFIID iid, void** out) {
  // The filter goes first, so an interface that both it and a pin support is taken from the
  // filter.
  if (SUCCEEDED(filter->QueryInterface(iid, out))) return true;
  for (ComPtr<IPin>& pin : FilterPins(filter))
    if (SUCCEEDED(pin->QueryInterface(iid, out))) return true;
  return false;
}

// Breadth first from the filters given, one way; each filter is asked once.
bool AskAlong(std::vector<ComPtr<IBaseFilter>> start, bool downstream, REFIID iid, void** out) {
  std::deque<ComPtr<IBaseFilter>> waiting(start.begin(), start.end());
  std::vector<IBaseFilter*> seen;
  while (!waiting.empty()) {
    ComPtr<IBaseFilter> filter = waiting.front();
    waiting.pop_front();
    // Paths can meet again. If A feeds B and C and both feed D, D is queued twice, asked the first
    // time and dropped the second. The same test ends the walk when the links form a loop.
    if (std::find(seen.begin(), seen.end(), filter.Get()) != seen.end()) continue;
    // Kept for comparing addresses only; these pointers are never dereferenced.
    seen.push_back(filter.Get());
    if (AskFilter(filter.Get(), iid, out)) return true;
    for (ComPtr<IBaseFilter>& next :
         downstream ? DownstreamFilters(filter.Get()) : UpstreamFilters(filter.Get()))
      waiting.push_back(next);
  }
  return false;
}

}  // namespace

HRESULT CCaptureGraphBuilder2::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CCaptureGraphBuilder2, false>(outer, iid, out);
}

HRESULT CCaptureGraphBuilder2::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_ICaptureGraphBuilder2) return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CCaptureGraphBuilder2::SetFiltergraph(IGraphBuilder* graph) {
  if (graph == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  // The graph can be set once: a second call fails even with the same graph.
  if (m_graph) return E_UNEXPECTED;
  m_graph = graph;
  return S_OK;
}

HRESULT CCaptureGraphBuilder2::GetFiltergraph(IGraphBuilder** graph) {
  if (graph == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *graph = m_graph.Get();
  // The caller's pointer has been set to null by now, so it holds no stale value on this error.
  if (*graph == nullptr) return E_UNEXPECTED;
  (*graph)->AddRef();
  return S_OK;
}

HRESULT CCaptureGraphBuilder2::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                             REFIID iid, void** out) {
  if (out == nullptr || filter == nullptr) return E_POINTER;
  *out = nullptr;
  bool found = false;
  if (category == nullptr) {
    // The downstream walk starts at the filter itself, the upstream walk at its neighbours, so the
    // filter is not asked again at the start of the second. The type plays no part in this branch
    // or the next.
    found = AskAlong({ComPtr<IBaseFilter>(filter)}, true, iid, out) ||
            AskAlong(UpstreamFilters(filter), false, iid, out);
  } else if (*category == LOOK_DOWNSTREAM_ONLY || *category == LOOK_UPSTREAM_ONLY) {
    const bool downstream = *category == LOOK_DOWNSTREAM_ONLY;
    const PIN_DIRECTION side = downstream ? PINDIR_OUTPUT : PINDIR_INPUT;
    // Only the filter's pins on the chosen side are asked before the walk moves on to its
    // neighbours; the filter object is not asked first. Testing found keeps a later pin from
    // overwriting the pointer already returned.
    for (ComPtr<IPin>& pin : FilterPins(filter))
      if (!found && PinDirection(pin.Get()) == side) found = SUCCEEDED(pin->QueryInterface(iid, out));
    if (!found)
      found =
          AskAlong(downstream ? DownstreamFilters(filter) : UpstreamFilters(filter), downstream, iid, out);
  } else {
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
      // Passing false lets connected pins match as well, which the step to the peer below depends
      // on. Once something is found the remaining pins are skipped, so *out is written by one
      // success only.
      if (found || !PinMatches(pin.Get(), PINDIR_OUTPUT, category, type, false)) continue;
      found = SUCCEEDED(pin->QueryInterface(iid, out));
      ComPtr<IPin> peer;
      if (!found && SUCCEEDED(pin->ConnectedTo(peer.Out())) && peer) {
        // Starts at the filter behind this pin's peer, so only the matching stream is followed.
        // With a capture and a preview output, asking for the capture category does not enter the
        // preview branch unless the two meet downstream. If nothing answers, the next matching pin
        // is tried.
        if (ComPtr<IBaseFilter> next = PinFilter(peer.Get())) found = AskAlong({next}, true, iid, out);
      }
    }
  }
  return found ? S_OK : E_NOINTERFACE;
}

ComPtr<IPin> CCaptureGraphBuilder2::FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
  for (ComPtr<IPin>& pin : FilterPins(filter))
    if (PinDirection(pin.Get()) == direction && !PinConnected(pin.Get())) return pin;
  return nullptr;
}

HRESULT CCaptureGraphBuilder2::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                            IBaseFilter* intermediate, IBaseFilter* sink) {
  if (source == nullptr) return E_POINTER;
  ComPtr<IGraphBuilder> graph;
  {
    // The lock covers just the copy of the pointer; connecting and rendering call into other
    // objects and run without it.
    ScopedLock hold(m_lock);
    graph = m_graph;
  }
  if (!graph) return E_UNEXPECTED;
  ComPtr<IPin> out;
  // TRUE and 0 ask for the first match that is still unconnected. If the source is itself a pin,
  // it must pass the same tests.
  HRESULT hr = FindPin(source, PINDIR_OUTPUT, category, type, TRUE, 0, out.Out());
  if (FAILED(hr)) return hr;
  if (intermediate != nullptr) {
    ComPtr<IPin> in = FreePin(intermediate, PINDIR_INPUT);
    if (!in) return E_FAIL;
    if (FAILED(hr = graph->Connect(out.Get(), in.Get()))) return hr;
    // Looked up only after the input is connected, since a filter may add or change its output
    // pins at that moment.
    out = FreePin(intermediate, PINDIR_OUTPUT);
    // An intermediate without a free output can end the chain, which is success when no sink was
    // given; with a sink there is nothing left to connect to it.
    if (!out) return sink == nullptr ? S_OK : E_FAIL;
  }
  if (sink == nullptr) return graph->Render(out.Get());
  ComPtr<IPin> in = FreePin(sink, PINDIR_INPUT);
  if (!in) return E_FAIL;
  return graph->Connect(out.Get(), in.Get());
}

HRESULT CCaptureGraphBuilder2::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                       const GUID* type, BOOL unconnected, int index, IPin** pin) {
  if (source == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  ComPtr<IPin> given;
  if (SUCCEEDED(source->QueryInterface(IID_IPin, given.OutVoid()))) {
    // A pin given as the source is its own single candidate, so any index but 0 fails.
    if (index != 0 || !PinMatches(given.Get(), direction, category, type, unconnected != FALSE))
      return E_FAIL;
    *pin = given.Detach();
    return S_OK;
  }
  ComPtr<IBaseFilter> filter;
  // E_NOINTERFACE means the source is neither a pin nor a filter, E_FAIL that no pin matched.
  if (FAILED(source->QueryInterface(IID_IBaseFilter, filter.OutVoid()))) return E_NOINTERFACE;
  int matched = 0;
  for (ComPtr<IPin>& candidate : FilterPins(filter.Get())) {
    if (!PinMatches(candidate.Get(), direction, category, type, unconnected != FALSE)) continue;
    // Only matching pins are counted. For index 1 among an input and two outputs, with outputs
    // wanted, the input is skipped, the first output counts as 0 and the second is returned. A
    // negative index never equals the count and ends in E_FAIL.
    if (matched++ == index) {
      *pin = candidate.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CCaptureGraphBuilder::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CCaptureGraphBuilder, false>(outer, iid, out);
}

CCaptureGraphBuilder::CCaptureGraphBuilder(IUnknown*) : CUnknown(nullptr, nullptr) {
  // The result is not kept: if creation fails, m_builder stays empty and the forwarding methods
  // answer E_OUTOFMEMORY.
  CCaptureGraphBuilder2::Create(nullptr, IID_ICaptureGraphBuilder2, m_builder.OutVoid());
}

HRESULT CCaptureGraphBuilder::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The inner builder is a separate object, and a query for its interface is not passed on to it.
  if (iid == IID_ICaptureGraphBuilder) return GetInterface(static_cast<ICaptureGraphBuilder*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
  // The inner builder's rule applies here too: a second graph is refused with E_UNEXPECTED.
  return m_builder ? m_builder->SetFiltergraph(graph) : E_OUTOFMEMORY;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
  return m_builder ? m_builder->GetFiltergraph(graph) : E_OUTOFMEMORY;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* category, IBaseFilter* filter, REFIID iid,
                                            void** out) {
  // This interface has no type parameter; the null passed on lets pins of any major type match.
  return m_builder ? m_builder->FindInterface(category, nullptr, filter, iid, out) : E_OUTOFMEMORY;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* category, IUnknown* source, IBaseFilter* intermediate,
                                           IBaseFilter* sink) {
  // With the null type, the first unconnected output pin of the category is taken, whatever it
  // carries.
  return m_builder ? m_builder->RenderStream(category, nullptr, source, intermediate, sink) : E_OUTOFMEMORY;
}

}  // namespace platform
