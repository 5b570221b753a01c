#pragma once
// IObjectSafety: how a host that runs untrusted content (a web page) tells a control that its
// callers and the data it is initialised from are not to be trusted, so that the control refuses
// what a page must not reach.
//
// Rules reproduced:
// - GetInterfaceSafetyOptions gives the options the object supports for an interface and those
//   in force; an interface the object does not answer is E_NOINTERFACE.
// - SetInterfaceSafetyOptions(iid, mask, enabled) sets the options in mask to their values in
//   enabled; options the object does not support fail (E_FAIL).
#include <cstdint>

#include "platform/com/Unknown.h"

namespace platform {

inline constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr uint32_t INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

class IObjectSafety : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IObjectSafety;
  virtual HRESULT GetInterfaceSafetyOptions(REFIID iid, uint32_t* supported, uint32_t* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID iid, uint32_t mask, uint32_t enabled) = 0;

 protected:
  ~IObjectSafety() = default;
};

}  // namespace platform
