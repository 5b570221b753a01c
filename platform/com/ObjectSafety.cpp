/*
 * Holds both sides of the safety negotiation: an object's option bits, and a host's request to
 * turn them on. The bits live in one atomic word without a record of the interface, so an option
 * set through one interface is reported for every other the object answers.
 */
#include "platform/com/ObjectSafety.h"

#include "platform/com/Dispatch.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Stream.h"

namespace platform {

HRESULT ObjectSafetyOptions::Get(bool interfaceKnown, uint32_t* supported, uint32_t* enabled) const {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  if (!interfaceKnown) return E_NOINTERFACE;
  *supported = kSupported;
  *enabled = m_enabled.load();
  return S_OK;
}

HRESULT ObjectSafetyOptions::Set(bool interfaceKnown, uint32_t mask, uint32_t enabled) {
  if (!interfaceKnown) return E_NOINTERFACE;
  if ((mask & ~kSupported) != 0) return E_FAIL;
  // A failed exchange reloads current, so the merge is computed again and another thread's change
  // outside mask survives. With current 1, mask 2 and enabled 2 the word becomes 3.
  uint32_t current = m_enabled.load();
  while (!m_enabled.compare_exchange_weak(current, (current & ~mask) | (enabled & mask))) {
  }
  return S_OK;
}

HRESULT RequestUntrustedSafety(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  ComPtr<IObjectSafety> safety;
  if (FAILED(object->QueryInterface(IID_IObjectSafety, safety.OutVoid()))) return E_ACCESSDENIED;
  struct Request {
    const IID* iid;
    uint32_t option;
  };
  const Request requests[] = {{&IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER},
                              {&IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA},
                              {&IID_IPersistStreamInit, INTERFACESAFE_FOR_UNTRUSTED_DATA}};
  for (const Request& request : requests) {
    ComPtr<IUnknown> probe;
    // An interface the object lacks needs no option, so it is skipped and not taken as a refusal.
    if (FAILED(object->QueryInterface(*request.iid, probe.OutVoid()))) continue;
    if (FAILED(safety->SetInterfaceSafetyOptions(*request.iid, request.option, request.option)))
      return E_ACCESSDENIED;
  }
  return S_OK;
}

}  // namespace platform
