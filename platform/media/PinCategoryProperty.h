#pragma once
// The property set through which a pin tells its category (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY): a read-only GUID. A pin derives from this class with its category and
// answers IKsPropertySet from its QueryInterface; the IUnknown methods are the pin's.
//
// Rules reproduced: another property set is E_PROP_SET_UNSUPPORTED, another property of the set
// E_PROP_ID_UNSUPPORTED; Set is E_PROP_ID_UNSUPPORTED (read only); Get with a buffer shorter than
// a GUID is E_UNEXPECTED, and with no buffer tells only the size.
#include "platform/media/CaptureInterfaces.h"

namespace platform {

class CPinCategoryProperties : public IKsPropertySet {
 public:
  explicit CPinCategoryProperties(const GUID& category) : m_pinCategory(category) {}
  virtual ~CPinCategoryProperties() = default;

  HRESULT Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data,
              DWORD dataLength) override;
  HRESULT Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength, void* data, DWORD dataLength,
              DWORD* returned) override;
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  const GUID& PinCategoryValue() const { return m_pinCategory; }

 private:
  GUID m_pinCategory;
};

}  // namespace platform
