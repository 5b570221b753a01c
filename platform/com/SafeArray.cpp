/*
 * Creates, locks, copies and frees one-dimensional byte arrays, each made of a descriptor and a
 * separately allocated data block. The lock count in the descriptor links the calls: access raises
 * it, unaccess lowers it, and destruction is refused until it is back at zero.
 */
#include "platform/com/SafeArray.h"

#include <cstring>
#include <new>

namespace platform {

SAFEARRAY* SafeArrayCreate(VARTYPE type, uint32_t dimensions, const SAFEARRAYBOUND* bounds) {
  if (type != VT_UI1 || dimensions != 1 || bounds == nullptr) return nullptr;
  SAFEARRAY* array = new (std::nothrow) SAFEARRAY{};
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->cbElements = 1;
  array->rgsabound[0] = bounds[0];
  // An empty array keeps a null pvData; otherwise the trailing parentheses zero the new bytes.
  if (bounds[0].cElements > 0) {
    array->pvData = new (std::nothrow) uint8_t[bounds[0].cElements]();
    if (array->pvData == nullptr) {
      delete array;
      return nullptr;
    }
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, int32_t lowerBound, uint32_t elements) {
  // The struct takes the element count first, the reverse of the parameter order here.
  const SAFEARRAYBOUND bound{elements, lowerBound};
  return SafeArrayCreate(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  delete[] static_cast<uint8_t*>(array->pvData);
  delete array;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (array == nullptr || data == nullptr) return E_INVALIDARG;
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (array == nullptr) return E_INVALIDARG;
  // The count is unsigned, so lowering it from zero would wrap and leave the array locked.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The sum is formed in 64 bits because the bound is signed and the count unsigned: lower bound -2
// with 5 elements gives 2, and 0 with none gives -1.
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, uint32_t dimension, int32_t* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dimension != 1) return DISP_E_BADINDEX;
  *bound = static_cast<int32_t>(int64_t{array->rgsabound[0].lLbound} + array->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* source, SAFEARRAY** copy) {
  if (source == nullptr || copy == nullptr) return E_INVALIDARG;
  *copy = SafeArrayCreate(VT_UI1, 1, source->rgsabound);
  // Type and dimension count are fixed to accepted values, so null here means that memory ran out.
  if (*copy == nullptr) return E_OUTOFMEMORY;
  if (source->rgsabound[0].cElements > 0)
    std::memcpy((*copy)->pvData, source->pvData, source->rgsabound[0].cElements);
  return S_OK;
}

}  // namespace platform
