#pragma once
// The system device enumerator (CLSID_SystemDeviceEnum): for a category, an enumeration of one
// moniker per device its providers list (DeviceProviders.h). A moniker binds to a new filter of
// the device (BindToObject) or to a property bag with its "FriendlyName" (BindToStorage).
//
// Rules reproduced:
// - A category without devices answers S_FALSE and no enumeration.
// - The devices are listed when the enumeration is made, in the providers' stable order, so two
//   enumerations of unchanged devices list the same names in the same order.
// - BindToStorage answers only IID_IPropertyBag; a device whose name cannot be read has a bag
//   without "FriendlyName" (Read answers E_INVALIDARG).
#include "platform/com/Unknown.h"
#include "platform/media/DeviceInterfaces.h"
#include "platform/media/DeviceProviders.h"

namespace platform {

class CSystemDeviceEnum final : public CUnknown, public ICreateDevEnum {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  // Made through Create.
  explicit CSystemDeviceEnum(IUnknown*) : CUnknown(nullptr, nullptr) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** devices, DWORD flags) override;
};

// A moniker of one device entry; the enumerator hands them out, device layers may make them too.
HRESULT CreateDeviceMoniker(REFCLSID category, const DeviceEntry& entry, IMoniker** out);

}  // namespace platform
