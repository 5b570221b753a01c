#pragma once
// IDispatch: calls by dispatch id, as hosts drive controls and controls fire events. An object
// describes its members once, in a static table (id, name, and what a method call, a property
// get and a property put run), and answers Invoke and GetIDsOfNames from it.
//
// Rules reproduced:
// - DISPPARAMS hold the arguments in reverse order: the last argument comes first. A property put
//   passes its value as the one named argument DISPID_PROPERTYPUT.
// - Invoke: an id not in the table, or a kind of call the member does not offer, is
//   DISP_E_MEMBERNOTFOUND; the wrong number of arguments DISP_E_BADPARAMCOUNT; named arguments
//   other than a put's DISPID_PROPERTYPUT DISP_E_NONAMEDARGS, a put without it
//   DISP_E_PARAMNOTFOUND; an argument that cannot be converted to its type DISP_E_TYPEMISMATCH,
//   with its index in rgvarg reported through argErr. An interface id other than IID_NULL is
//   DISP_E_UNKNOWNINTERFACE.
// - GetIDsOfNames compares member names without regard to ASCII case; names it does not know get
//   DISPID_UNKNOWN and the call answers DISP_E_UNKNOWNNAME.
// - Text arguments and results are BSTRs; members see and give UTF-8.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace platform {

using DISPID = int32_t;
using LCID = uint32_t;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr uint16_t DISPATCH_METHOD = 0x1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 0x4;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};

// Type information is not offered by any object of this layer.
class ITypeInfo;
// Exception details are never filled in; callers pass null.
struct EXCEPINFO;

class IDispatch : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

// The arguments of one call, in the order they are declared (the first argument is the last
// entry of rgvarg). Each getter converts the value to its type; on DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW it reports the argument's rgvarg index through argErr.
class DispatchArguments {
 public:
  DispatchArguments(const DISPPARAMS& params, uint32_t* argErr) : m_params(params), m_pArgErr(argErr) {}

  uint32_t Count() const { return m_params.cArgs; }
  HRESULT Int(uint32_t index, int32_t* value) const;
  HRESULT Short(uint32_t index, int16_t* value) const;
  HRESULT Text(uint32_t index, std::string* utf8) const;
  // The BSTR itself, still owned by the caller: for text read as a byte buffer.
  HRESULT Bstr(uint32_t index, BSTR* borrowed) const;
  // The interface (no reference added); null stays null.
  HRESULT Dispatch(uint32_t index, IDispatch** borrowed) const;

 private:
  HRESULT Convert(uint32_t index, VARTYPE type, Variant* converted) const;
  // The argument as it is, when it has the type or is empty.
  HRESULT Slot(uint32_t index, VARTYPE type, const VARIANT** value) const;

  const DISPPARAMS& m_params;
  uint32_t* m_pArgErr;
};

// One member of a dispatch interface. Each kind of call it offers has a function; `arguments`
// is the number a method call takes (a get takes none, a put one).
template <class T>
struct DispatchMember {
  DISPID id;
  const char* name;
  uint32_t arguments = 0;
  HRESULT (*method)(T& object, const DispatchArguments& args, VARIANT* result) = nullptr;
  HRESULT (*get)(T& object, VARIANT* result) = nullptr;
  HRESULT (*put)(T& object, const DispatchArguments& args) = nullptr;
};

// The checks of Invoke that do not depend on the object: which function of the member runs, or a
// failure. kind is DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT.
HRESULT ChooseDispatchCall(bool hasMethod, bool hasGet, bool hasPut, uint32_t methodArguments, REFIID iid,
                           uint16_t flags, const DISPPARAMS* params, uint16_t* kind);
// Compares a member name with UTF-16 text, ignoring ASCII case.
bool SameMemberName(const char* name, const OLECHAR* text);

// Invoke over a member table.
template <class T>
HRESULT InvokeFromTable(T& object, std::span<const DispatchMember<T>> table, DISPID id, REFIID iid,
                        uint16_t flags, DISPPARAMS* params, VARIANT* result, uint32_t* argErr) {
  for (const DispatchMember<T>& member : table) {
    if (member.id != id) continue;
    uint16_t kind = 0;
    const HRESULT chosen =
        ChooseDispatchCall(member.method != nullptr, member.get != nullptr, member.put != nullptr,
                           member.arguments, iid, flags, params, &kind);
    if (FAILED(chosen)) return chosen;
    const DispatchArguments args(*params, argErr);
    if (kind == DISPATCH_PROPERTYPUT) return member.put(object, args);
    if (result) VariantClear(result);
    if (kind == DISPATCH_PROPERTYGET) {
      VARIANT ignored;
      VariantInit(&ignored);
      const HRESULT hr = member.get(object, result ? result : &ignored);
      VariantClear(&ignored);
      return hr;
    }
    VARIANT ignored;
    VariantInit(&ignored);
    const HRESULT hr = member.method(object, args, result ? result : &ignored);
    VariantClear(&ignored);
    return hr;
  }
  return DISP_E_MEMBERNOTFOUND;
}

// GetIDsOfNames over a member table.
template <class T>
HRESULT IdsFromTable(std::span<const DispatchMember<T>> table, OLECHAR** names, uint32_t count, DISPID* ids) {
  if (names == nullptr || ids == nullptr) return E_INVALIDARG;
  for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0) return S_OK;
  for (const DispatchMember<T>& member : table) {
    if (SameMemberName(member.name, names[0])) {
      ids[0] = member.id;
      // No member names its parameters.
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

// A result as a new BSTR of UTF-8 text.
HRESULT SetTextResult(VARIANT* result, std::string_view utf8);

// Calls from the caller's side. Arguments are given in declared order.
HRESULT DispatchMethod(IDispatch* target, DISPID id, std::initializer_list<const VARIANT*> arguments,
                       VARIANT* result = nullptr);
HRESULT DispatchPut(IDispatch* target, DISPID id, const VARIANT& value);
HRESULT DispatchGet(IDispatch* target, DISPID id, VARIANT* result);

// The same calls by member name: the id comes from the target's GetIDsOfNames (which ignores
// ASCII case), whose failure (DISP_E_UNKNOWNNAME) is the call's.
HRESULT DispatchIdOfName(IDispatch* target, std::string_view name, DISPID* id);
HRESULT DispatchMethodByName(IDispatch* target, std::string_view name,
                             std::initializer_list<const VARIANT*> arguments, VARIANT* result = nullptr);
HRESULT DispatchPutByName(IDispatch* target, std::string_view name, const VARIANT& value);
HRESULT DispatchGetByName(IDispatch* target, std::string_view name, VARIANT* result);

}  // namespace platform
