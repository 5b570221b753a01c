#pragma once
// The base of a control that always lives in a child window of its own: its dual interface
// answered through IDispatch from the control's member table, the connection point of its one
// event dispinterface, and the in-place activation that makes the window where the host's site
// says. A control derives from WindowedControl<Control, DualInterface>, declares its members in
// a static table kMembers (the base reads it, so the control befriends the base) and handles its
// window's messages in OnMessage.
//
// A control may also list its events' names in a static table kEventNames, which hosts read as
// type information.
//
// The window is made on the host's thread by DoVerb (OLEIVERB_INPLACEACTIVATE) and goes with
// InPlaceDeactivate, Close, its parent or the control's destruction. The window procedure keeps
// the control alive while a message runs, since an event handler may let go of it.
//
// SingleTextPersistence adds IPersistStreamInit for a control whose whole persisted state is one
// text property: the stream holds that text as one VARIANT.
#include <atomic>
#include <initializer_list>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/OleControl.h"
#include "platform/com/Stream.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Variant.h"
#include "platform/comhost/ControlSiteLink.h"
#include "platform/comhost/UntypedDispatch.h"
#include "platform/ui/Ui.h"

namespace platform {

template <class Control, class Dual>
class WindowedControl : public CUnknown,
                        public UntypedDispatch<Dual>,
                        public IConnectionPointContainer,
                        public IOleObject,
                        public IOleInPlaceObject,
                        public IProvideClassInfo2 {
 public:
  // clsid: the control's class; events: its event dispinterface; windowClass: the class of its
  // window, registered on first activation with the background brush (null: the button face).
  WindowedControl(IUnknown* outer, ModuleLockCount* module, const CLSID& clsid, const IID& events,
                  const char* windowClass, HBRUSH background = nullptr)
      : CUnknown(outer, module),
        m_clsid(clsid),
        m_windowClass(windowClass),
        m_background(background),
        m_events(GetOwner(), this, events) {}
  ~WindowedControl() override { DestroyOwnWindow(); }

  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == Dual::kIid || iid == IID_IDispatch) return GetInterface(static_cast<Dual*>(this), out);
    if (iid == IID_IConnectionPointContainer)
      return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
    if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), out);
    if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      return GetInterface(static_cast<IOleInPlaceObject*>(this), out);
    if (iid == IID_IProvideClassInfo2 || iid == IID_IProvideClassInfo)
      return GetInterface(static_cast<IProvideClassInfo2*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // IDispatch, from the control's member table.
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    return IdsFromTable<Control>(Control::kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    return InvokeFromTable<Control>(static_cast<Control&>(*this), Control::kMembers, id, iid, flags, params,
                                    result, argErr);
  }

  // IConnectionPointContainer: the one event dispinterface.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override {
    if (points) *points = nullptr;
    return E_NOTIMPL;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (iid != m_events.EventInterface()) return CONNECT_E_NOCONNECTION;
    return GetInterface(&m_events, reinterpret_cast<void**>(point));
  }

  // IOleObject: in-place activation is the one verb; the window comes from the site.
  HRESULT SetClientSite(IOleClientSite* site) override { return m_site.SetClientSite(site); }
  HRESULT GetClientSite(IOleClientSite** site) override { return m_site.GetClientSite(site); }
  HRESULT Close(uint32_t) override {
    InPlaceDeactivate();
    return m_site.SetClientSite(nullptr);
  }
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite) override {
    if (!OffersVerb(verb)) return OLEOBJ_E_INVALIDVERB;
    if (m_hWnd) return S_OK;
    RegisterWindowClass();
    HWND window = nullptr;
    const HRESULT hr = m_site.ActivateWithWindow(activeSite, m_windowClass, this, &window);
    if (FAILED(hr)) return hr;
    OnActivated();
    return S_OK;
  }
  HRESULT GetUserClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
  }

  // IOleInPlaceObject
  HRESULT GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    if (m_hWnd) DestroyWindow(m_hWnd);  // its procedure lets go of it
    m_site.Deactivated();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT*) override {
    return ControlSiteLink::MoveControlWindow(m_hWnd, position);
  }

  // IProvideClassInfo2: the event dispinterface is the default source. A control that lists its
  // events' names in a static table kEventNames (MemberName entries) gives them as type
  // information, so that hosts can print its events by name.
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if constexpr (requires { Control::kEventNames; }) {
      return TableTypeInfo::Create(m_events.EventInterface(), Control::kEventNames, IID_ITypeInfo,
                                   reinterpret_cast<void**>(info));
    } else {
      return E_NOTIMPL;
    }
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = m_events.EventInterface();
    return S_OK;
  }

 protected:
  // The control's window, or null; made and destroyed on the host's thread.
  HWND Window() const { return m_hWnd; }
  // Calls an event on every advised sink: the last sink's result.
  HRESULT FireEvent(DISPID id, std::initializer_list<const VARIANT*> arguments) {
    return m_events.Fire(id, arguments);
  }

  // The window's messages from WM_CREATE to WM_NCDESTROY (WM_NCDESTROY itself: after the control
  // forgot the window). The default hands them to DefWindowProc.
  virtual LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  // In-place activation made the window.
  virtual void OnActivated() {}
  // The verbs that activate the control in place; in-place activation itself by default.
  virtual bool OffersVerb(LONG verb) const { return verb == OLEIVERB_INPLACEACTIVATE; }
  // Lets go of every advised sink.
  void UnadviseAllSinks() { m_events.UnadviseAll(); }
  // Destroys a window still here without its messages reaching the control: for a destructor,
  // once the control stopped what posts to it.
  void DestroyOwnWindow() {
    if (!m_hWnd) return;
    SetWindowLongPtr(m_hWnd, GWLP_USERDATA, 0);
    HWND window = m_hWnd;
    m_hWnd = nullptr;
    DestroyWindow(window);
  }

  // Entries of a member table: a method without arguments, and a text property's get and put
  // over the control's BSTR accessors.
  template <HRESULT (Control::*kMethod)()>
  static HRESULT Method(Control& self, const DispatchArguments&, VARIANT*) {
    return (self.*kMethod)();
  }
  template <HRESULT (Control::*kGet)(BSTR*)>
  static HRESULT TextGet(Control& self, VARIANT* result) {
    BSTR text = nullptr;
    const HRESULT hr = (self.*kGet)(&text);
    if (FAILED(hr)) return hr;
    result->vt = VT_BSTR;
    result->bstrVal = text;
    return S_OK;
  }
  template <HRESULT (Control::*kPut)(BSTR)>
  static HRESULT TextPut(Control& self, const DispatchArguments& args) {
    std::string text;
    const HRESULT hr = args.Text(0, &text);
    if (FAILED(hr)) return hr;
    const OwnedBstr value(text);
    return (self.*kPut)(value.Get());
  }
  // A 32-bit integer property's get and put.
  template <HRESULT (Control::*kGet)(int32_t*)>
  static HRESULT IntGet(Control& self, VARIANT* result) {
    int32_t value = 0;
    const HRESULT hr = (self.*kGet)(&value);
    if (FAILED(hr)) return hr;
    result->vt = VT_I4;
    result->lVal = value;
    return S_OK;
  }
  template <HRESULT (Control::*kPut)(int32_t)>
  static HRESULT IntPut(Control& self, const DispatchArguments& args) {
    int32_t value = 0;
    const HRESULT hr = args.Int(0, &value);
    if (FAILED(hr)) return hr;
    return (self.*kPut)(value);
  }

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* created = static_cast<WindowedControl*>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams);
      SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
      if (created) created->m_hWnd = window;
    }
    auto* self = reinterpret_cast<WindowedControl*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProc(window, message, wParam, lParam);
    const ComPtr<IUnknown> alive(self->GetOwner());
    // Destroyed by the control or, with its parent, by the host: either way it is gone.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtr(window, GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
    }
    return self->OnMessage(window, message, wParam, lParam);
  }
  void RegisterWindowClass() {
    WNDCLASSEX wc;
    wc.lpfnWndProc = WindowProc;
    wc.hbrBackground =
        m_background ? m_background : reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = m_windowClass;
    RegisterClassEx(&wc);  // the class stays registered once made: the module stays loaded
  }

  const CLSID m_clsid;
  const char* m_windowClass;
  HBRUSH m_background;
  ControlSiteLink m_site;
  HWND m_hWnd = nullptr;
  ConnectionPoint m_events;
};

// IPersistStreamInit for a control whose persisted state is one text property. The control
// gives the text to save and takes the text loaded; InitNew leaves its state as constructed.
class SingleTextPersistence : public IPersistStreamInit {
 public:
  HRESULT IsDirty() override { return m_bDirty ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    Variant text;
    const HRESULT hr = ReadVariantFromStream(stream, text.Get());
    if (FAILED(hr)) return hr;
    if (text.Type() != VT_BSTR) return E_FAIL;
    const HRESULT loaded = LoadPersistedText(Utf8FromBstr(text.Get()->bstrVal));
    m_bDirty = false;
    return loaded;
  }
  HRESULT Save(IStream* stream, bool clearDirty) override {
    const Variant text(PersistedText());
    const HRESULT hr = WriteVariantToStream(stream, *text.Get());
    if (SUCCEEDED(hr) && clearDirty) m_bDirty = false;
    return hr;
  }
  HRESULT GetSizeMax(uint64_t* size) override {
    if (size == nullptr) return E_POINTER;
    // The type, the byte count and the UTF-16 text.
    *size = 6 + 2 * uint64_t{SysStringLen(OwnedBstr(PersistedText()).Get())};
    return S_OK;
  }
  HRESULT InitNew() override {
    m_bDirty = false;
    return S_OK;
  }

 protected:
  ~SingleTextPersistence() = default;
  virtual std::string PersistedText() = 0;
  virtual HRESULT LoadPersistedText(const std::string& text) = 0;
  // The property changed since the last save.
  void SetDirty() { m_bDirty = true; }

 private:
  std::atomic<bool> m_bDirty{false};
};

}  // namespace platform
