#include "platform/comhost/testing/Gadget.h"

#include "platform/com/ConnectionPoint.h"
#include "platform/com/ObjectSafety.h"
#include "platform/com/OleControl.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Runtime.h"
#include "platform/com/TypeInfo.h"
#include "platform/comhost/ControlSiteLink.h"
#include "platform/core/ThreadId.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ui.h"

namespace platform_testing {
namespace {

using namespace platform;

constexpr const char* kWindowClass = "TestHostGadget";
constexpr MemberName kEventNames[] = {{kGadgetOnTick, "onTick"}, {kGadgetOnDone, "onDone"}};

class Gadget final : public CUnknown,
                     public IDispatch,
                     public IPersistPropertyBag,
                     public IOleObject,
                     public IOleInPlaceObject,
                     public IProvideClassInfo2,
                     public IConnectionPointContainer,
                     public IObjectSafety {
 public:
  Gadget(IUnknown* outer, bool safe) : CUnknown(outer, nullptr), m_bSafe(safe) {
    m_nIndex = Gadgets().safetyOptions.size();
    Gadgets().safetyOptions.push_back(0);
  }
  ~Gadget() override {
    if (m_hWnd) DestroyWindow(m_hWnd);
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), out);
    if (iid == IID_IPersistPropertyBag || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistPropertyBag*>(this), out);
    if (iid == IID_IOleObject) return GetInterface(static_cast<IOleObject*>(this), out);
    if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow)
      return GetInterface(static_cast<IOleInPlaceObject*>(this), out);
    if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
      return GetInterface(static_cast<IProvideClassInfo2*>(this), out);
    if (iid == IID_IConnectionPointContainer) return GetInterface(static_cast<IConnectionPointContainer*>(this), out);
    if (iid == IID_IObjectSafety && m_bSafe) return GetInterface(static_cast<IObjectSafety*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  // IDispatch
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    return IdsFromTable<Gadget>(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argErr) override {
    Gadgets().callThreads.push_back(GetCurrentThreadId());
    return InvokeFromTable<Gadget>(*this, kMembers, id, iid, flags, params, result, argErr);
  }

  // IPersistPropertyBag
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = m_bSafe ? kGadgetClass : kUnsafeGadgetClass;
    return S_OK;
  }
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
    Variant caption;
    if (SUCCEEDED(bag->Read(OwnedBstr("Caption").Get(), caption.Get(), nullptr)) && caption.Type() == VT_BSTR)
      m_caption = Utf8FromBstr(caption.Get()->bstrVal);
    Variant count;
    count.Get()->vt = VT_I4;
    if (SUCCEEDED(bag->Read(OwnedBstr("Count").Get(), count.Get(), nullptr))) m_count = count.Get()->lVal;
    Gadgets().bagCaption = m_caption;
    Gadgets().bagCount = m_count;
    return S_OK;
  }
  HRESULT Save(IPropertyBag*, bool, bool) override { return E_NOTIMPL; }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override { return m_site.SetClientSite(site); }
  HRESULT GetClientSite(IOleClientSite** site) override { return m_site.GetClientSite(site); }
  HRESULT Close(uint32_t) override {
    InPlaceDeactivate();
    return m_site.SetClientSite(nullptr);
  }
  HRESULT DoVerb(LONG verb, IOleClientSite* activeSite) override {
    if (verb != OLEIVERB_INPLACEACTIVATE) return OLEOBJ_E_INVALIDVERB;
    if (m_hWnd) return S_OK;
    static const ATOM kClass = [] {
      WNDCLASSEX wc;
      wc.lpfnWndProc = DefWindowProc;
      wc.lpszClassName = kWindowClass;
      return RegisterClassEx(&wc);
    }();
    (void)kClass;
    return m_site.ActivateWithWindow(activeSite, kWindowClass, nullptr, &m_hWnd);
  }
  HRESULT GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }

  // IOleInPlaceObject
  HRESULT GetWindow(HWND* window) override {
    *window = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
  }
  HRESULT InPlaceDeactivate() override {
    if (m_hWnd) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    m_site.Deactivated();
    return S_OK;
  }
  HRESULT SetObjectRects(const RECT* position, const RECT*) override {
    return ControlSiteLink::MoveControlWindow(m_hWnd, position);
  }

  // IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** info) override {
    return TableTypeInfo::Create(kGadgetEvents, kEventNames, IID_ITypeInfo, reinterpret_cast<void**>(info));
  }
  HRESULT GetGUID(uint32_t kind, GUID* guid) override {
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *guid = kGadgetEvents;
    return S_OK;
  }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    *point = nullptr;
    if (iid != kGadgetEvents) return CONNECT_E_NOCONNECTION;
    return GetInterface(&m_events, reinterpret_cast<void**>(point));
  }

  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID iid, uint32_t* supported, uint32_t* enabled) override {
    ComPtr<IUnknown> probe;
    return m_safety.Get(SUCCEEDED(NonDelegatingQueryInterface(iid, probe.OutVoid())), supported, enabled);
  }
  HRESULT SetInterfaceSafetyOptions(REFIID iid, uint32_t mask, uint32_t enabled) override {
    ComPtr<IUnknown> probe;
    const HRESULT hr = m_safety.Set(SUCCEEDED(NonDelegatingQueryInterface(iid, probe.OutVoid())), mask, enabled);
    if (SUCCEEDED(hr)) Gadgets().safetyOptions[m_nIndex] |= enabled & mask;
    return hr;
  }

 private:
  static HRESULT GetCaption(Gadget& self, VARIANT* result) { return SetTextResult(result, self.m_caption); }
  static HRESULT PutCaption(Gadget& self, const DispatchArguments& args) { return args.Text(0, &self.m_caption); }
  static HRESULT GetCount(Gadget& self, VARIANT* result) {
    result->vt = VT_I4;
    result->lVal = self.m_count;
    return S_OK;
  }
  static HRESULT PutCount(Gadget& self, const DispatchArguments& args) { return args.Int(0, &self.m_count); }
  static HRESULT CallFire(Gadget& self, const DispatchArguments& args, VARIANT*) {
    int32_t n = 0;
    const HRESULT hr = args.Int(0, &n);
    if (FAILED(hr)) return hr;
    for (int32_t i = 1; i <= n; ++i) {
      const Variant tick(i);
      self.m_events.Fire(kGadgetOnTick, {tick.Get()});
    }
    const Variant caption(self.m_caption);
    self.m_events.Fire(kGadgetOnDone, {caption.Get()});
    return S_OK;
  }
  static constexpr DispatchMember<Gadget> kMembers[] = {
      {.id = kGadgetCaption, .name = "Caption", .get = GetCaption, .put = PutCaption},
      {.id = kGadgetCount, .name = "Count", .get = GetCount, .put = PutCount},
      {.id = kGadgetFire, .name = "Fire", .arguments = 1, .method = CallFire}};

  const bool m_bSafe;
  size_t m_nIndex = 0;
  std::string m_caption;
  int32_t m_count = 0;
  ObjectSafetyOptions m_safety;
  ControlSiteLink m_site;
  ConnectionPoint m_events{GetOwner(), static_cast<IConnectionPointContainer*>(this), kGadgetEvents};
  HWND m_hWnd = nullptr;
};

HRESULT CreateSafe(IUnknown* outer, REFIID iid, void** out) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return MakeComObject<Gadget>(iid, out, nullptr, true);
}
HRESULT CreateUnsafe(IUnknown* outer, REFIID iid, void** out) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return MakeComObject<Gadget>(iid, out, nullptr, false);
}

const ServedClass kGadgetClasses[] = {{&kGadgetClass, CreateSafe}, {&kUnsafeGadgetClass, CreateUnsafe}};

uint32_t RegisterClass(REFCLSID clsid, ObjectCreator creator) {
  ComPtr<IUnknown> factory;
  uint32_t cookie = 0;
  if (SUCCEEDED(ClassFactory::Create(creator, nullptr, IID_IUnknown, factory.OutVoid())))
    CoRegisterClassObject(clsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  return cookie;
}

}  // namespace

HRESULT GetGadgetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return GetServedClassObject(kGadgetClasses, nullptr, clsid, iid, out);
}

GadgetRecord& Gadgets() {
  static GadgetRecord record;
  return record;
}

GadgetClasses::GadgetClasses() {
  Gadgets() = GadgetRecord();
  m_safeCookie = RegisterClass(kGadgetClass, CreateSafe);
  m_unsafeCookie = RegisterClass(kUnsafeGadgetClass, CreateUnsafe);
  ScopedKey key;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, std::string(kGadgetProgId) + "\\CLSID", KEY_ALL_ACCESS, key.Out()) ==
      ERROR_SUCCESS)
    RegSetString(key.Get(), "", GuidToString(kGadgetClass));
}

GadgetClasses::~GadgetClasses() {
  RegDeleteTree(HKEY_CLASSES_ROOT, kGadgetProgId);
  if (m_safeCookie) CoRevokeClassObject(m_safeCookie);
  if (m_unsafeCookie) CoRevokeClassObject(m_unsafeCookie);
}

}  // namespace platform_testing
