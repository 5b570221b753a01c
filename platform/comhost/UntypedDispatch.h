#pragma once
// IDispatch without type information, for objects that are called by dispatch id: a control that
// answers from its member table, the host's event sink, a page's component. GetTypeInfoCount
// answers 0 and GetTypeInfo E_NOTIMPL, so that a caller turns to the ids it knows.
//
// GetIDsOfNames answers as an object that knows no names: each id becomes DISPID_UNKNOWN and the
// call DISP_E_UNKNOWNNAME, the answer a caller that names a member (DispatchIdOfName) reports as
// its own. An object with named members overrides it with its member table.
#include <span>

#include "platform/com/Dispatch.h"

namespace platform {

// Interface: IDispatch or an interface derived from it.
template <class Interface>
class UntypedDispatch : public Interface {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, uint32_t count, LCID, DISPID* ids) override {
    return IdsFromTable<UntypedDispatch>(std::span<const DispatchMember<UntypedDispatch>>(), names, count,
                                         ids);
  }

 protected:
  ~UntypedDispatch() = default;
};

}  // namespace platform
