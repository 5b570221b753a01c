/*
 * Creates a COM object in process, ties it to a host window through a client site and an event
 * sink, and forwards calls to it. CreateControl works in a fixed order: safety options, site,
 * initial state, events, then in-place activation; when a step it depends on fails, it undoes the
 * earlier ones through DestroyControl. Events go from the control's connection point to
 * HostEventSink and on to the ControlEventTable under the control's id. Site and sink are
 * reference counted and can outlive the host while the control still holds them, so DestroyControl
 * detaches both from what they point to before it drops its own references.
 */
#include "platform/comhost/ControlHost.h"

#include <utility>

#include "platform/com/Bstr.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/comhost/PersistedProperties.h"
#include "platform/comhost/UntypedDispatch.h"
#include "platform/core/ThreadId.h"
#include "platform/ui/WindowCalls.h"

namespace platform {

// The host's client site of one control: the window the control lives in and its rectangle.
// The control holds it; the host detaches it when it lets go of the control, after which it
// refuses activation.
class HostSite final : public CUnknown, public IOleClientSite, public IOleInPlaceSite {
 public:
  HostSite(HWND parent, const RECT& position)
      : CUnknown(nullptr, nullptr), m_hParent(parent), m_position(position) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IOleClientSite) return GetInterface(static_cast<IOleClientSite*>(this), out);
    // IOleInPlaceSite derives from IOleWindow, so one pointer answers for both.
    if (iid == IID_IOleInPlaceSite || iid == IID_IOleWindow)
      return GetInterface(static_cast<IOleInPlaceSite*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // IOleClientSite: the control is always where the host put it.
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }

  // IOleInPlaceSite
  HRESULT GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = m_bDetached ? nullptr : m_hParent;
    return *window ? S_OK : E_FAIL;
  }
  // S_FALSE is a success code: a control has to compare with S_OK to notice the refusal, as
  // SUCCEEDED is true for both answers.
  HRESULT CanInPlaceActivate() override { return m_bDetached ? S_FALSE : S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* position, RECT* clip) override {
    if (position == nullptr || clip == nullptr) return E_POINTER;
    *position = m_position;
    *clip = m_position;
    return S_OK;
  }
  // The host grants every rectangle the control asks for.
  HRESULT OnPosRectChange(const RECT* position) override {
    if (position == nullptr) return E_POINTER;
    // Stored before the control is told, so a control that calls GetWindowContext from within
    // SetObjectRects reads the new rectangle. Before activation and after Detach there is no
    // in-place object, and the rectangle is only remembered.
    m_position = *position;
    if (m_pInPlace) return m_pInPlace->SetObjectRects(&m_position, &m_position);
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }

  // The container moved the control.
  void SetPosition(const RECT& position) { m_position = position; }

  // The control's in-place object, not held (the control holds the site): set while it is
  // active, cleared before the host lets go of it.
  void SetInPlaceObject(IOleInPlaceObject* inPlace) { m_pInPlace = inPlace; }
  void Detach() {
    m_bDetached = true;
    m_pInPlace = nullptr;
  }

 private:
  const HWND m_hParent;
  RECT m_position;
  IOleInPlaceObject* m_pInPlace = nullptr;
  bool m_bDetached = false;
};

// The sink advised on the control's event dispinterface: hands each event to the host window's
// table under the control's id, on the host's thread only.
class HostEventSink final : public CUnknown, public UntypedDispatch<IDispatch> {
 public:
  // The constructing thread becomes the only one on which events are accepted, so the sink has to
  // be made on the host's thread.
  HostEventSink(REFIID events, ControlEventTable* table, int controlId)
      : CUnknown(nullptr, nullptr),
        m_events(events),
        m_pTable(table),
        m_nControlId(controlId),
        m_nThread(GetCurrentThreadId()) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // A connection point may ask the sink for the event interface itself rather than for
    // IDispatch. Both ids give the same pointer, as a dispinterface is called through
    // IDispatch::Invoke.
    if (iid == IID_IDispatch || iid == m_events) return GetInterface(static_cast<IDispatch*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t* argErr) override {
    // The thread is checked before m_pTable is read, so Invoke on another thread touches neither
    // the table nor a pointer that Detach may be clearing.
    if (GetCurrentThreadId() != m_nThread) return RPC_E_WRONG_THREAD;
    if (m_pTable == nullptr) return DISP_E_MEMBERNOTFOUND;
    // A source may pass no parameters at all; handlers then see an empty argument list instead of
    // a null reference.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return m_pTable->Deliver(m_nControlId, id, params ? *params : none, argErr);
  }

  // The host let go of the control: later events reach no handler.
  void Detach() { m_pTable = nullptr; }

 private:
  const IID m_events;
  ControlEventTable* m_pTable;
  const int m_nControlId;
  const uint32_t m_nThread;
};

// Replaces in place, which keeps at most one entry per pair of control id and dispatch id; Deliver
// relies on this when it stops at the first match.
void ControlEventTable::Add(int controlId, DISPID id, Handler handler) {
  for (Entry& entry : m_entries) {
    if (entry.controlId == controlId && entry.id == id) {
      entry.handler = std::move(handler);
      return;
    }
  }
  m_entries.push_back({controlId, id, std::move(handler)});
}

void ControlEventTable::AddAny(int controlId, AnyHandler handler) {
  for (AnyEntry& entry : m_anyEntries) {
    if (entry.controlId == controlId) {
      entry.handler = std::move(handler);
      return;
    }
  }
  m_anyEntries.push_back({controlId, std::move(handler)});
}

// An event's own handler wins and the catch-all is tried only when there is none, even if the
// handler fails. With Add(5, 1, ...) and AddAny(5, ...), event 1 of control 5 runs the first,
// event 2 runs the second, and any event of control 6 gives DISP_E_MEMBERNOTFOUND.
HRESULT ControlEventTable::Deliver(int controlId, DISPID id, const DISPPARAMS& params,
                                   uint32_t* argErr) const {
  for (const Entry& entry : m_entries) {
    if (entry.controlId != controlId || entry.id != id) continue;
    // A handler may add handlers while it runs: it runs from a copy.
    const Handler handler = entry.handler;
    return handler(DispatchArguments(params, argErr));
  }
  for (const AnyEntry& entry : m_anyEntries) {
    if (entry.controlId != controlId) continue;
    // Copied for the same reason as above: an AddAny from inside the handler could replace the
    // function being run, or move the vector's entries.
    const AnyHandler handler = entry.handler;
    return handler(id, DispatchArguments(params, argErr));
  }
  return DISP_E_MEMBERNOTFOUND;
}

ControlEventTable::Handler IntEventHandler(std::function<void(int32_t)> handler) {
  return [handler = std::move(handler)](const DispatchArguments& arguments) -> HRESULT {
    // The count and the conversion are both checked first, so the wrapped function runs only with
    // a valid integer.
    if (arguments.Count() != 1) return DISP_E_BADPARAMCOUNT;
    int32_t value = 0;
    const HRESULT hr = arguments.Int(0, &value);
    if (FAILED(hr)) return hr;
    handler(value);
    return S_OK;
  };
}

ControlHost::ControlHost() = default;
ControlHost::~ControlHost() { DestroyControl(); }

HRESULT ControlHost::CreateControl(REFCLSID clsid, const char* windowName, DWORD style, const RECT& rect,
                                   HWND parent, int id, IStream* persist, ControlEventTable* events,
                                   const HostingOptions& options) {
  // The old control goes even if the new creation then fails; a failed call leaves the host empty,
  // not with its former control.
  DestroyControl();
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, m_control.OutVoid());
  if (FAILED(hr)) return hr;
  m_nId = id;
  // Safety comes before the object hears anything of the page, its PARAMs included.
  if (options.untrusted && FAILED(RequestUntrustedSafety(m_control.Get()))) {
    DestroyControl();
    return E_ACCESSDENIED;
  }
  m_site = ComPtr<HostSite>(new (std::nothrow) HostSite(parent, rect));
  if (!m_site) {
    DestroyControl();
    return E_OUTOFMEMORY;
  }
  // Having IOleObject is what makes an object a control here. One without it, when allowed, gets
  // no client site and no activation, but still loads its state and can send events.
  const bool windowed = SUCCEEDED(m_control.As(&m_object));
  if (!windowed && !options.allowWindowless) {
    DestroyControl();
    return E_NOINTERFACE;
  }
  // The site comes first, so that the control can read from it while it loads.
  hr = windowed ? m_object->SetClientSite(m_site.Get()) : S_OK;
  if (SUCCEEDED(hr)) hr = LoadState(persist, options.bag);
  if (FAILED(hr)) {
    DestroyControl();
    return hr;
  }

  // Events: a control that names no event interface, or offers no point for it, has none.
  ComPtr<IProvideClassInfo2> classInfo;
  ComPtr<IConnectionPointContainer> container;
  GUID eventInterface{};
  // Type information only serves EventName, so failing to get it does not fail the creation.
  if (SUCCEEDED(m_control.As(&classInfo)) && FAILED(classInfo->GetClassInfo(m_eventInfo.Out())))
    m_eventInfo.Reset();
  // Each test needs the result of the one before: the class info names the event interface, and
  // that id finds the connection point. The first failure ends the chain and the control is hosted
  // without events.
  if (events != nullptr && classInfo &&
      SUCCEEDED(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventInterface)) &&
      SUCCEEDED(m_control.As(&container)) &&
      SUCCEEDED(container->FindConnectionPoint(eventInterface, m_eventPoint.Out()))) {
    m_sink = ComPtr<HostEventSink>(new (std::nothrow) HostEventSink(eventInterface, events, id));
    if (m_sink) {
      // A cookie of 0 stands for "not advised", and DestroyControl calls Unadvise only for another
      // value.
      if (FAILED(m_eventPoint->Advise(static_cast<IDispatch*>(m_sink.Get()), &m_nCookie))) m_nCookie = 0;
    }
  }
  m_dispatch.Reset();
  // The result is ignored on purpose of the later checks: an object without IDispatch is still
  // hosted, and m_dispatch stays null, which makes the property and method calls answer
  // E_NOINTERFACE.
  m_control.As(&m_dispatch);
  // A windowless object ends here with m_inPlace and m_hWnd null, so GetControlWindow gives null
  // and SetControlRect answers kNoControl although HasControl is true.
  if (!windowed) return S_OK;

  hr = m_object->DoVerb(OLEIVERB_INPLACEACTIVATE, m_site.Get());
  if (SUCCEEDED(hr)) hr = m_control.As(&m_inPlace);
  if (SUCCEEDED(hr)) hr = m_inPlace->GetWindow(&m_hWnd);
  if (SUCCEEDED(hr) && !IsWindow(m_hWnd)) hr = E_FAIL;
  if (FAILED(hr)) {
    DestroyControl();
    return hr;
  }
  // Set only after activation has succeeded; a rectangle the control asks for while activating is
  // stored by the site without a call back into it.
  m_site->SetInPlaceObject(m_inPlace.Get());

  // The host's id, style and name; visibility follows the style, through ShowWindow.
  SetWindowLongPtr(m_hWnd, GWLP_ID, id);
  // Writing WS_VISIBLE into the style does not itself show a window, so the bit keeps its present
  // value here. For a hidden window and a style with WS_VISIBLE, the bit stays clear until
  // ShowWindow below sets it and really shows the window.
  const auto shown = static_cast<DWORD>(GetWindowLongPtr(m_hWnd, GWL_STYLE)) & WS_VISIBLE;
  SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~WS_VISIBLE) | shown));
  SetWindowText(m_hWnd, windowName != nullptr ? windowName : "");
  // SW_SHOWNA shows the window without activating it. The qualified name is needed because the
  // member ShowWindow hides the free function.
  if (style & WS_VISIBLE) ::platform::ShowWindow(m_hWnd, SW_SHOWNA);
  return S_OK;
}

// A bag takes the place of the stream even when the object cannot read it: such an object gets
// InitNew, or nothing if it lacks IPersistStreamInit too, and that counts as S_OK. Only a stream
// that the object has no interface to load gives E_NOINTERFACE.
HRESULT ControlHost::LoadState(IStream* persist, IPropertyBag* bag) {
  if (bag != nullptr) {
    ComPtr<IPersistPropertyBag> fromBag;
    if (SUCCEEDED(m_control.As(&fromBag))) return fromBag->Load(bag, nullptr);
    persist = nullptr;  // an object that cannot read PARAMs starts empty
  }
  ComPtr<IPersistStreamInit> persistence;
  if (SUCCEEDED(m_control.As(&persistence)))
    return persist != nullptr ? persistence->Load(persist) : persistence->InitNew();
  return persist != nullptr ? E_NOINTERFACE : S_OK;
}

std::string ControlHost::EventName(DISPID id) const { return MemberNameOf(m_eventInfo.Get(), id); }

// Each step tests its own pointer, so this also works on a half-built host, on an empty one, and
// when called twice. Events stop first, and the sink is detached in case the control keeps a
// reference to it. The site is detached before deactivation, so that a rectangle change requested
// while closing is not sent back to the in-place object. Deactivation and Close need the
// interfaces, so the releases come after them, with m_control last.
void ControlHost::DestroyControl() {
  if (m_eventPoint && m_nCookie != 0) m_eventPoint->Unadvise(m_nCookie);
  m_nCookie = 0;
  m_eventPoint.Reset();
  m_eventInfo.Reset();
  if (m_sink) m_sink->Detach();
  m_sink.Reset();
  if (m_site) m_site->Detach();
  if (m_inPlace) m_inPlace->InPlaceDeactivate();
  if (m_object) m_object->Close(OLECLOSE_NOSAVE);
  m_inPlace.Reset();
  m_object.Reset();
  m_dispatch.Reset();
  m_site.Reset();
  m_control.Reset();
  m_hWnd = nullptr;
  m_nId = 0;
}

HWND ControlHost::GetControlWindow() const { return IsWindow(m_hWnd) ? m_hWnd : nullptr; }

HRESULT ControlHost::SetControlRect(const RECT& rect) {
  if (!m_inPlace || !m_site) return kNoControl;
  // The site is updated first, so a control that asks it for the window context during
  // SetObjectRects gets the new rectangle.
  m_site->SetPosition(rect);
  return m_inPlace->SetObjectRects(&rect, &rect);
}

// Has the control save itself into a temporary bag and reads the extent back from there. The Save
// flags leave the control's dirty state alone (false) and ask for all properties (true), including
// those at their default values.
bool ControlHost::ReportedSize(SIZE* pixels) const {
  ComPtr<IPersistPropertyBag> persistence;
  ComPtr<MemoryPropertyBag> saved = MemoryPropertyBag::Create();
  if (!m_control || !saved || FAILED(m_control.As(&persistence)) ||
      FAILED(persistence->Save(saved.Get(), false, true)))
    return false;
  int32_t himetric[2] = {0, 0};
  const char* names[2] = {"_cx", "_cy"};
  for (int i = 0; i < 2; ++i) {
    Variant side;
    // The type set on input tells Read which type is wanted, so that lVal is the member to read
    // afterwards.
    side.Get()->vt = VT_I4;
    if (FAILED(saved->Read(OwnedBstr(names[i]).Get(), side.Get(), nullptr))) return false;
    himetric[i] = side.Get()->lVal;
  }
  // Both sides have to be positive: 2540 by 0 counts as no size. The caller's pixels are written
  // only on success.
  if (himetric[0] <= 0 || himetric[1] <= 0) return false;
  *pixels = SIZE{HimetricToPixels(himetric[0]), HimetricToPixels(himetric[1])};
  return true;
}

HRESULT ControlHost::QueryControl(REFIID iid, void** out) const {
  // The output is cleared before the control is looked for, so a caller that gets kNoControl also
  // finds null there.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!m_control) return kNoControl;
  return m_control->QueryInterface(iid, out);
}

HRESULT ControlHost::InvokeMethod(DISPID id, std::initializer_list<const VARIANT*> arguments,
                                  VARIANT* result) {
  // The two answers differ: kNoControl means nothing is hosted, E_NOINTERFACE that the hosted
  // object has no IDispatch. SetProperty and GetProperty keep the same order.
  if (!m_control) return kNoControl;
  if (!m_dispatch) return E_NOINTERFACE;
  return DispatchMethod(m_dispatch.Get(), id, arguments, result);
}

HRESULT ControlHost::SetProperty(DISPID id, const VARIANT& value) {
  if (!m_control) return kNoControl;
  if (!m_dispatch) return E_NOINTERFACE;
  return DispatchPut(m_dispatch.Get(), id, value);
}

HRESULT ControlHost::GetProperty(DISPID id, VARIANT* result) {
  if (!m_control) return kNoControl;
  if (!m_dispatch) return E_NOINTERFACE;
  return DispatchGet(m_dispatch.Get(), id, result);
}

BOOL ControlHost::ShowWindow(int command) {
  // Goes through GetControlWindow rather than m_hWnd, as the window may have been destroyed while
  // the host still keeps its handle.
  const HWND window = GetControlWindow();
  if (window == nullptr) return FALSE;
  return ::platform::ShowWindow(window, command);
}

}  // namespace platform
