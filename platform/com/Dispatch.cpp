/*
 * Helps both sides of an IDispatch call. For the callee, ChooseDispatchCall checks the flags and
 * argument counts, and DispatchArguments then reads values by their declared index. For the
 * caller, the Dispatch functions build the parameter block and call Invoke, with ByName forms that
 * look up the id first. Arguments travel in reverse order, so both sides turn indexes round.
 */
#include "platform/com/Dispatch.h"

#include <vector>

namespace platform {

HRESULT DispatchArguments::Convert(uint32_t index, VARTYPE type, Variant* converted) const {
  if (index >= m_params.cArgs) return DISP_E_BADPARAMCOUNT;
  // The last declared argument sits in slot 0: with three arguments, index 0 is slot 2 and index 2
  // is slot 0.
  const uint32_t slot = m_params.cArgs - 1 - index;
  const HRESULT hr = VariantChangeType(converted->Get(), &m_params.rgvarg[slot], type);
  // Reports the position in the reversed array, not the declared index.
  if (FAILED(hr) && m_pArgErr) *m_pArgErr = slot;
  return hr;
}

HRESULT DispatchArguments::Int(uint32_t index, int32_t* value) const {
  Variant converted;
  const HRESULT hr = Convert(index, VT_I4, &converted);
  // The caller's value is written only on success, so a default set beforehand survives a failed
  // conversion.
  if (SUCCEEDED(hr)) *value = converted.Get()->lVal;
  return hr;
}

HRESULT DispatchArguments::Short(uint32_t index, int16_t* value) const {
  Variant converted;
  const HRESULT hr = Convert(index, VT_I2, &converted);
  if (SUCCEEDED(hr)) *value = converted.Get()->iVal;
  return hr;
}

HRESULT DispatchArguments::Text(uint32_t index, std::string* utf8) const {
  Variant converted;
  const HRESULT hr = Convert(index, VT_BSTR, &converted);
  if (SUCCEEDED(hr)) *utf8 = Utf8FromBstr(converted.Get()->bstrVal);
  return hr;
}

// Unlike Convert, this accepts the exact type or an empty value and converts nothing. The pointer
// leads into the caller's argument array, and it is set even when the type does not match.
HRESULT DispatchArguments::Slot(uint32_t index, VARTYPE type, const VARIANT** value) const {
  if (index >= m_params.cArgs) return DISP_E_BADPARAMCOUNT;
  const uint32_t slot = m_params.cArgs - 1 - index;
  *value = &m_params.rgvarg[slot];
  if ((*value)->vt == type || (*value)->vt == VT_EMPTY) return S_OK;
  if (m_pArgErr) *m_pArgErr = slot;
  return DISP_E_TYPEMISMATCH;
}

HRESULT DispatchArguments::Bstr(uint32_t index, BSTR* borrowed) const {
  const VARIANT* value = nullptr;
  const HRESULT hr = Slot(index, VT_BSTR, &value);
  // An empty argument reads as null. The string is still the caller's: it must not be freed here,
  // nor kept beyond the call without a copy.
  if (SUCCEEDED(hr)) *borrowed = value->vt == VT_BSTR ? value->bstrVal : nullptr;
  return hr;
}

HRESULT DispatchArguments::Dispatch(uint32_t index, IDispatch** borrowed) const {
  const VARIANT* value = nullptr;
  const HRESULT hr = Slot(index, VT_DISPATCH, &value);
  if (SUCCEEDED(hr)) *borrowed = value->vt == VT_DISPATCH ? value->pdispVal : nullptr;
  return hr;
}

HRESULT ChooseDispatchCall(bool hasMethod, bool hasGet, bool hasPut, uint32_t methodArguments, REFIID iid,
                           uint16_t flags, const DISPPARAMS* params, uint16_t* kind) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (params == nullptr) return E_INVALIDARG;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  // Tested first, so a call that carries the put flag with others is judged as a put and never
  // falls through to the method.
  if (flags & DISPATCH_PROPERTYPUT) {
    if (!hasPut) return DISP_E_MEMBERNOTFOUND;
    // A put carries its new value as the one argument, named DISPID_PROPERTYPUT.
    if (params->cNamedArgs != 1 || params->rgdispidNamedArgs == nullptr ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTFOUND;
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    *kind = DISPATCH_PROPERTYPUT;
    return S_OK;
  }
  // A script may ask for a method or a property at once; a method wins when the member has one.
  if ((flags & DISPATCH_METHOD) && hasMethod) {
    *kind = DISPATCH_METHOD;
  } else if ((flags & DISPATCH_PROPERTYGET) && hasGet) {
    *kind = DISPATCH_PROPERTYGET;
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  // A property read takes no arguments, whatever count the member's method declares.
  const uint32_t wanted = *kind == DISPATCH_METHOD ? methodArguments : 0;
  if (params->cArgs != wanted) return DISP_E_BADPARAMCOUNT;
  return S_OK;
}

bool SameMemberName(const char* name, const OLECHAR* text) {
  if (name == nullptr || text == nullptr) return false;
  auto fold = [](char16_t c) -> char16_t {
    // Folds ASCII letters only: 'a' (97) becomes 'A' (65), and accented letters must match
    // exactly.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  };
  size_t i = 0;
  for (; name[i] != 0 && text[i] != 0; ++i)
    if (fold(static_cast<unsigned char>(name[i])) != fold(text[i])) return false;
  // Both must end together, or "Foo" would match "FooBar".
  return name[i] == 0 && text[i] == 0;
}

HRESULT SetTextResult(VARIANT* result, std::string_view utf8) {
  // Frees the old value first, so when memory runs out the result is left empty and not half
  // written.
  VariantClear(result);
  BSTR text = BstrFromUtf8(utf8);
  if (text == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = text;
  return S_OK;
}

HRESULT DispatchMethod(IDispatch* target, DISPID id, std::initializer_list<const VARIANT*> arguments,
                       VARIANT* result) {
  if (target == nullptr) return E_POINTER;
  // Reversed, as the callee expects; the values are lent, not copied.
  std::vector<VARIANT> reversed(arguments.size());
  size_t slot = arguments.size();
  // Arguments a, b, c land in slots 2, 1, 0. These are shallow copies that nothing here clears, so
  // the caller's values must outlive the call and stay the caller's to release.
  for (const VARIANT* argument : arguments) reversed[--slot] = *argument;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
  return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr,
                        nullptr);
}

HRESULT DispatchPut(IDispatch* target, DISPID id, const VARIANT& value) {
  if (target == nullptr) return E_POINTER;
  // The parameter block needs a writable VARIANT, so a shallow copy is passed; the caller still
  // owns what it refers to.
  VARIANT argument = value;
  // Without this name ChooseDispatchCall would answer a put with DISP_E_PARAMNOTFOUND.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr);
}

HRESULT DispatchGet(IDispatch* target, DISPID id, VARIANT* result) {
  if (target == nullptr) return E_POINTER;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, result, nullptr,
                        nullptr);
}

HRESULT DispatchIdOfName(IDispatch* target, std::string_view name, DISPID* id) {
  if (target == nullptr || id == nullptr) return E_POINTER;
  *id = DISPID_UNKNOWN;
  OwnedBstr text(BstrFromUtf8(name));
  if (!text.Get()) return E_OUTOFMEMORY;
  OLECHAR* names[] = {text.Get()};
  return target->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

HRESULT DispatchMethodByName(IDispatch* target, std::string_view name,
                             std::initializer_list<const VARIANT*> arguments, VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = DispatchIdOfName(target, name, &id);
  // A failed lookup is returned as it is and nothing is invoked. A null target is caught by the
  // lookup as E_POINTER.
  return FAILED(hr) ? hr : DispatchMethod(target, id, arguments, result);
}

HRESULT DispatchPutByName(IDispatch* target, std::string_view name, const VARIANT& value) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = DispatchIdOfName(target, name, &id);
  return FAILED(hr) ? hr : DispatchPut(target, id, value);
}

HRESULT DispatchGetByName(IDispatch* target, std::string_view name, VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = DispatchIdOfName(target, name, &id);
  return FAILED(hr) ? hr : DispatchGet(target, id, result);
}

}  // namespace platform
