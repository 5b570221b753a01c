#pragma once
// SAFEARRAY: a counted array with its bounds, as byte buffers cross component interfaces (a
// request body, a response body). This layer makes one-dimensional arrays of bytes (VT_UI1); a
// VARIANT of type VT_ARRAY | VT_UI1 owns one.
//
// Rules reproduced:
// - The elements are reached only between SafeArrayAccessData and SafeArrayUnaccessData; each
//   access locks the array, and a locked array cannot be destroyed (DISP_E_ARRAYISLOCKED).
// - Unaccessing an array that is not locked is E_UNEXPECTED.
// - Bounds: the upper bound is the lower bound + the element count - 1, so an empty array's
//   upper bound lies below its lower bound. A dimension other than 1 is DISP_E_BADINDEX.
// - Element types other than VT_UI1, and more than one dimension, are not made (null).
#include <cstdint>

#include "platform/com/HResult.h"

namespace platform {

using VARTYPE = uint16_t;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_ARRAY = 0x2000;

inline constexpr HRESULT DISP_E_BADINDEX = MakeFailure(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeFailure(0x8002000D);

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

// A new zero-filled array; null for another type or dimension count, or no memory.
SAFEARRAY* SafeArrayCreate(VARTYPE type, uint32_t dimensions, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t elements);
// S_OK (also for null), or DISP_E_ARRAYISLOCKED.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound);
// A new array with the same bounds and elements; E_OUTOFMEMORY.
HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy);

}  // namespace platform
