#pragma once
// VARIANT: a value with its type tag, as dispatch calls, events and property bags pass them.
// The kinds the programs use: empty, 16- and 32-bit integers, BSTR text, dispatch and unknown
// interfaces, and byte arrays (VT_ARRAY | VT_UI1). A VARIANT owns its BSTR and its array and
// holds one reference to its interface; VariantClear frees them.
#include <cstdint>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Unknown.h"

namespace platform {

class IDispatch;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_BYTE_ARRAY = VT_ARRAY | VT_UI1;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int16_t iVal;
    int32_t lVal;
    BSTR bstrVal;
    IDispatch* pdispVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
  };
};

// Makes the value empty without freeing anything.
void VariantInit(VARIANT* value);
// Frees the value's text or array or releases its interface, then makes it empty. S_OK, or
// DISP_E_BADVARTYPE for a type tag this layer does not know, or DISP_E_ARRAYISLOCKED for an
// array still being accessed (the value is left as it is either way).
HRESULT VariantClear(VARIANT* value);
// Clears *target, then copies source into it (a new BSTR or array, one more interface reference).
// E_OUTOFMEMORY, or DISP_E_BADVARTYPE for an unknown type.
HRESULT VariantCopy(VARIANT* target, const VARIANT* source);
// *target = source converted to type; target may be source itself. Integers and text convert
// both ways (text as a decimal number with optional blanks and sign), empty becomes 0 or "";
// DISP_E_TYPEMISMATCH when the value cannot be read as that type, DISP_E_OVERFLOW when the
// number does not fit. On failure *target is unchanged.
HRESULT VariantChangeType(VARIANT* target, const VARIANT* source, VARTYPE type);

// Owns one VARIANT; built from a C++ value, cleared when it goes.
class Variant {
 public:
  Variant() { VariantInit(&m_value); }
  explicit Variant(int32_t number) : Variant() {
    m_value.vt = VT_I4;
    m_value.lVal = number;
  }
  // Text (UTF-8) as a BSTR.
  explicit Variant(std::string_view utf8) : Variant() {
    m_value.vt = VT_BSTR;
    m_value.bstrVal = BstrFromUtf8(utf8);
  }
  explicit Variant(const char* utf8) : Variant(std::string_view(utf8)) {}
  // Adds a reference to the interface.
  explicit Variant(IDispatch* dispatch);
  Variant(const Variant& other) : Variant() { VariantCopy(&m_value, &other.m_value); }
  Variant& operator=(const Variant& other) {
    if (this != &other) VariantCopy(&m_value, &other.m_value);
    return *this;
  }
  ~Variant() { VariantClear(&m_value); }

  VARIANT* Get() { return &m_value; }
  const VARIANT* Get() const { return &m_value; }
  VARTYPE Type() const { return m_value.vt; }
  // For out arguments: clears what is held and lends the value.
  VARIANT* Out() {
    VariantClear(&m_value);
    return &m_value;
  }

 private:
  VARIANT m_value;
};

}  // namespace platform
