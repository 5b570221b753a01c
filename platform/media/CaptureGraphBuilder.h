#pragma once
// The capture graph builders: ICaptureGraphBuilder2 finds pins by direction, category and major
// type, finds interfaces on a filter, its pins and the filters up- and downstream of it, and
// connects a source's stream to a sink; the older ICaptureGraphBuilder is a small adaptor over it
// without media types.
//
// Rules reproduced:
// - RenderStream needs the graph given with SetFiltergraph (E_UNEXPECTED without one).
// - A pin's category is what its property set answers (AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY);
//   a pin without one has no category. A major type matches when the pin offers it in its types
//   or its connection.
// - FindInterface answers S_OK with the first object found, E_NOINTERFACE when nothing answers.
// - RenderStream connects directly, filter to filter; no converting filter is put between.
#include "platform/com/Unknown.h"
#include "platform/media/CaptureInterfaces.h"

namespace platform {

class CCaptureGraphBuilder2 final : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // Made through Create; a builder cannot be aggregated.
  explicit CCaptureGraphBuilder2(IUnknown*) : CUnknown(nullptr, nullptr) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT SetFiltergraph(IGraphBuilder* graph) override;
  HRESULT GetFiltergraph(IGraphBuilder** graph) override;
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** out) override;
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override;
  HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                  BOOL unconnected, int index, IPin** pin) override;

 private:
  // The first unconnected pin of the filter in the direction, or null.
  ComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction);

  CriticalSection m_lock;
  ComPtr<IGraphBuilder> m_graph;
};

class CCaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // Made through Create.
  explicit CCaptureGraphBuilder(IUnknown*);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT SetFiltergraph(IGraphBuilder* graph) override;
  HRESULT GetFiltergraph(IGraphBuilder** graph) override;
  HRESULT FindInterface(const GUID* category, IBaseFilter* filter, REFIID iid, void** out) override;
  HRESULT RenderStream(const GUID* category, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override;

 private:
  ComPtr<ICaptureGraphBuilder2> m_builder;
};

}  // namespace platform
