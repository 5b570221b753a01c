#pragma once
// Globally unique ids of classes and interfaces, their text form "{XXXXXXXX-XXXX-XXXX-XXXX-
// XXXXXXXXXXXX}" (as registry keys, options and logs carry them), parsing and printing.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

namespace platform {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  constexpr bool operator==(const GUID& other) const {
    if (Data1 != other.Data1 || Data2 != other.Data2 || Data3 != other.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (Data4[i] != other.Data4[i]) return false;
    return true;
  }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

// Reads the braced text form, hex digits in either case, nothing before or after it: S_OK, or
// CO_E_CLASSSTRING (and *id untouched) for anything else; E_INVALIDARG without *id.
HRESULT CLSIDFromString(std::string_view text, CLSID* id);

// The braced text form with upper-case hex digits.
std::string GuidToString(REFGUID id);

}  // namespace platform
