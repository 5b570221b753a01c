/*
 * Runs a scriptable control in two variants built from one C++ class, and keeps the process-wide
 * record that tells a test what its instances did. CreateSafe and CreateUnsafe build the objects,
 * whether the request comes through the class objects GadgetClasses registers or through
 * GetGadgetClassObject; the flag they pass decides whether IObjectSafety is offered. Script calls
 * arrive at Invoke, which notes the thread and leaves the rest to the base class. A GadgetClasses
 * object empties the record when constructed, so a gadget must not be used across the construction
 * of another one.
 */
#include "platform/comhost/testing/Gadget.h"

#include "platform/com/ObjectSafety.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Runtime.h"
#include "platform/com/TypeInfo.h"
#include "platform/comhost/WindowedControl.h"
#include "platform/core/ThreadId.h"
#include "platform/registry/Registry.h"

namespace platform::Testing {
namespace {

using namespace platform;

constexpr const char* kWindowClass = "TestHostGadget";

class Gadget final : public WindowedControl<Gadget, IDispatch>,
                     public IPersistPropertyBag,
                     public IObjectSafety {
 public:
  Gadget(IUnknown* outer, bool safe)
      : WindowedControl(outer, nullptr, safe ? kGadgetClass : kUnsafeGadgetClass, kGadgetEvents,
                        kWindowClass),
        m_bSafe(safe) {
    // Taken before the push, so the first gadget after a reset gets slot 0 and the next slot 1. A
    // gadget's slot stays when it dies, which keeps the later indices right.
    m_nIndex = Gadgets().safetyOptions.size();
    Gadgets().safetyOptions.push_back(0);
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IPersistPropertyBag || iid == IID_IPersist)
      return GetInterface(static_cast<IPersistPropertyBag*>(this), out);
    // The C++ class has this interface in both variants; for the unsafe one the request falls
    // through to the base.
    if (iid == IID_IObjectSafety && m_bSafe) return GetInterface(static_cast<IObjectSafety*>(this), out);
    return WindowedControl::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, uint32_t* argErr) override {
    // Noted before delegating, so a call that the base then refuses is counted too.
    Gadgets().callThreads.push_back(GetCurrentThreadId());
    return WindowedControl::Invoke(id, iid, locale, flags, params, result, exception, argErr);
  }

  // IPersistPropertyBag
  HRESULT GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
    Variant caption;
    if (SUCCEEDED(bag->Read(OwnedBstr("Caption").Get(), caption.Get(), nullptr)) && caption.Type() == VT_BSTR)
      m_caption = Utf8FromBstr(caption.Get()->bstrVal);
    Variant count;
    // By the property bag convention a type set on input asks the bag to convert to it; reading
    // lVal below relies on that.
    count.Get()->vt = VT_I4;
    if (SUCCEEDED(bag->Read(OwnedBstr("Count").Get(), count.Get(), nullptr))) m_count = count.Get()->lVal;
    // The extent it reports to its container, when the bag gives one.
    for (int i = 0; i < 2; ++i) {
      Variant side;
      side.Get()->vt = VT_I4;
      if (SUCCEEDED(bag->Read(OwnedBstr(kExtentNames[i]).Get(), side.Get(), nullptr)))
        m_extent[i] = side.Get()->lVal;
    }
    // Copied from the members, not from the bag: if a new gadget's bag holds only a Count of 5,
    // the record shows an empty caption and 5.
    Gadgets().bagCaption = m_caption;
    Gadgets().bagCount = m_count;
    return S_OK;
  }
  // Saves only the extent it was given (E_NOTIMPL without one): what a container reads.
  HRESULT Save(IPropertyBag* bag, bool, bool) override {
    // Only two zeros count as no extent; with 0 and 500 both sides are written.
    if (m_extent[0] == 0 && m_extent[1] == 0) return E_NOTIMPL;
    for (int i = 0; i < 2; ++i) {
      Variant side(m_extent[i]);
      const HRESULT hr = bag->Write(OwnedBstr(kExtentNames[i]).Get(), side.Get());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  // IObjectSafety
  HRESULT GetInterfaceSafetyOptions(REFIID iid, uint32_t* supported, uint32_t* enabled) override {
    ComPtr<IUnknown> probe;
    // Only the success of the lookup matters, as the answer to whether this object has the
    // interface; the probe releases the reference it got.
    return m_safety.Get(SUCCEEDED(NonDelegatingQueryInterface(iid, probe.OutVoid())), supported, enabled);
  }
  HRESULT SetInterfaceSafetyOptions(REFIID iid, uint32_t mask, uint32_t enabled) override {
    ComPtr<IUnknown> probe;
    const HRESULT hr =
        m_safety.Set(SUCCEEDED(NonDelegatingQueryInterface(iid, probe.OutVoid())), mask, enabled);
    // Bits are only added here: setting bit 1 and later clearing it leaves 1 in the record, so a
    // test sees what was ever enabled, not the current state.
    if (SUCCEEDED(hr)) Gadgets().safetyOptions[m_nIndex] |= enabled & mask;
    return hr;
  }

 private:
  friend class WindowedControl<Gadget, IDispatch>;

  static HRESULT GetCaption(Gadget& self, VARIANT* result) { return SetTextResult(result, self.m_caption); }
  static HRESULT PutCaption(Gadget& self, const DispatchArguments& args) {
    return args.Text(0, &self.m_caption);
  }
  static HRESULT GetCount(Gadget& self, VARIANT* result) {
    result->vt = VT_I4;
    result->lVal = self.m_count;
    return S_OK;
  }
  static HRESULT PutCount(Gadget& self, const DispatchArguments& args) { return args.Int(0, &self.m_count); }
  // Fire(2) sends onTick(1), onTick(2) and onDone; zero or a negative count sends onDone alone.
  // The caption is read after the ticks, so a handler that changes it during a tick changes what
  // onDone carries.
  static HRESULT CallFire(Gadget& self, const DispatchArguments& args, VARIANT*) {
    int32_t n = 0;
    const HRESULT hr = args.Int(0, &n);
    if (FAILED(hr)) return hr;
    for (int32_t i = 1; i <= n; ++i) {
      const Variant tick(i);
      self.FireEvent(kGadgetOnTick, {tick.Get()});
    }
    const Variant caption(self.m_caption);
    self.FireEvent(kGadgetOnDone, {caption.Get()});
    return S_OK;
  }
  static constexpr DispatchMember<Gadget> kMembers[] = {
      {.id = kGadgetCaption, .name = "Caption", .get = GetCaption, .put = PutCaption},
      {.id = kGadgetCount, .name = "Count", .get = GetCount, .put = PutCount},
      {.id = kGadgetFire, .name = "Fire", .arguments = 1, .method = CallFire}};
  static constexpr MemberName kEventNames[] = {{kGadgetOnTick, "onTick"}, {kGadgetOnDone, "onDone"}};

  static constexpr const char* kExtentNames[2] = {"_cx", "_cy"};

  const bool m_bSafe;
  int32_t m_extent[2] = {0, 0};  // HIMETRIC
  size_t m_nIndex = 0;
  std::string m_caption;
  int32_t m_count = 0;
  ObjectSafetyOptions m_safety;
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

// Returns 0 when nothing was registered, which the destructor of GadgetClasses tests for. The
// class table holds its own reference to the factory, so the local one may go.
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
  // Cleared before the classes are registered, so that nothing created through them can lose its
  // slot.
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

}  // namespace platform::Testing
