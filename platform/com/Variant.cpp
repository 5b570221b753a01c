/*
 * Manages what a VARIANT owns: its text, its array or its interface reference. Copying and
 * converting both build a complete new value first, then clear the target, then store the result
 * bitwise, which moves ownership into the target. That order keeps the target intact on failure
 * and lets a conversion write over its own source. The tag decides which union member is read, so
 * tags outside the known set are refused before anything is freed or copied.
 */
#include "platform/com/Variant.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/com/Dispatch.h"

namespace platform {
namespace {

bool KnownType(VARTYPE type) {
  return type == VT_EMPTY || type == VT_I2 || type == VT_I4 || type == VT_BSTR || type == VT_DISPATCH ||
         type == VT_UNKNOWN || type == VT_BYTE_ARRAY;
}

// The value as a 64-bit number: S_OK, DISP_E_TYPEMISMATCH or DISP_E_OVERFLOW.
HRESULT ReadNumber(const VARIANT& source, int64_t* number) {
  switch (source.vt) {
    case VT_EMPTY: *number = 0; return S_OK;
    case VT_I2: *number = source.iVal; return S_OK;
    case VT_I4: *number = source.lVal; return S_OK;
    case VT_BSTR: {
      const std::string text = Utf8FromBstr(source.bstrVal);
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      // Parsed as 64 bits wide, so a number such as "70000" is read in full here and fails only at
      // the caller's 16-bit range check.
      const long long value = std::strtoll(begin, &end, 10);
      // No digits were consumed, as with "abc".
      if (end == begin) return DISP_E_TYPEMISMATCH;
      while (*end == ' ' || *end == '\t') ++end;
      if (*end != 0) return DISP_E_TYPEMISMATCH;
      // Tested after the trailing text, so a number too long for 64 bits followed by letters is a
      // type mismatch, not an overflow.
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      *number = value;
      return S_OK;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

void VariantInit(VARIANT* value) {
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
  value->punkVal = nullptr;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  if (!KnownType(value->vt)) return DISP_E_BADVARTYPE;
  // The array goes first because it is the one release that can fail, and returning here leaves
  // the value untouched.
  if (value->vt == VT_BYTE_ARRAY) {
    const HRESULT destroyed = SafeArrayDestroy(value->parray);
    if (FAILED(destroyed)) return destroyed;
  }
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  if (value->vt == VT_DISPATCH && value->pdispVal) value->pdispVal->Release();
  if (value->vt == VT_UNKNOWN && value->punkVal) value->punkVal->Release();
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* target, const VARIANT* source) {
  if (target == nullptr || source == nullptr) return E_INVALIDARG;
  if (!KnownType(source->vt)) return DISP_E_BADVARTYPE;
  if (target == source) return S_OK;
  // A bitwise copy is enough for integers and null pointers; the steps below replace or add a
  // reference to whatever is owned.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal != nullptr) {
    // Copied by byte length, so embedded nulls and an odd number of bytes survive.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                         SysStringByteLen(source->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  if (source->vt == VT_BYTE_ARRAY && source->parray != nullptr) {
    const HRESULT copied = SafeArrayCopy(source->parray, &copy.parray);
    if (FAILED(copied)) return copied;
  }
  // The reference is added before the target is cleared; if both hold the same object, its count
  // cannot reach 0 in between.
  if (source->vt == VT_DISPATCH && source->pdispVal) source->pdispVal->AddRef();
  if (source->vt == VT_UNKNOWN && source->punkVal) source->punkVal->AddRef();
  const HRESULT cleared = VariantClear(target);
  if (FAILED(cleared)) {
    // The target kept its value, so the new copy has no owner and is freed here.
    VariantClear(&copy);
    return cleared;
  }
  *target = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, VARTYPE type) {
  if (target == nullptr || source == nullptr) return E_INVALIDARG;
  if (source->vt == type) return VariantCopy(target, source);
  VARIANT converted;
  VariantInit(&converted);
  // The early returns below need no cleanup, since converted owns nothing until its BSTR is made.
  converted.vt = type;
  if (type == VT_I2 || type == VT_I4) {
    int64_t number = 0;
    const HRESULT hr = ReadNumber(*source, &number);
    if (FAILED(hr)) return hr;
    if (type == VT_I2) {
      if (number < std::numeric_limits<int16_t>::min() || number > std::numeric_limits<int16_t>::max())
        return DISP_E_OVERFLOW;
      converted.iVal = static_cast<int16_t>(number);
    } else {
      if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return DISP_E_OVERFLOW;
      converted.lVal = static_cast<int32_t>(number);
    }
  } else if (type == VT_BSTR) {
    if (source->vt == VT_EMPTY)
      converted.bstrVal = SysAllocStringLen(nullptr, 0);
    else if (source->vt == VT_I2)
      converted.bstrVal = BstrFromUtf8(std::to_string(source->iVal));
    else if (source->vt == VT_I4)
      converted.bstrVal = BstrFromUtf8(std::to_string(source->lVal));
    else
      return DISP_E_TYPEMISMATCH;
    if (converted.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else {
    // Empty, interface and array targets are reached only from a source of the same type, through
    // the copy above.
    return DISP_E_TYPEMISMATCH;
  }
  const HRESULT cleared = VariantClear(target);
  if (FAILED(cleared)) {
    VariantClear(&converted);
    return cleared;
  }
  *target = converted;
  return S_OK;
}

// A null dispatch still gives VT_DISPATCH, with a null pointer that VariantClear skips.
Variant::Variant(IDispatch* dispatch) : Variant() {
  m_value.vt = VT_DISPATCH;
  m_value.pdispVal = dispatch;
  if (dispatch) dispatch->AddRef();
}

}  // namespace platform
