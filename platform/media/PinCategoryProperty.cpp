/*
 * Answers property queries about one stored category GUID. Set, Get and QuerySupported run the
 * same check first, so a wrong property set is reported before a wrong id.
 */
#include "platform/media/PinCategoryProperty.h"

#include <cstring>

#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"

namespace platform {

namespace {

HRESULT CheckProperty(REFGUID set, DWORD id) {
  if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  return S_OK;
}

}  // namespace

HRESULT CPinCategoryProperties::Set(REFGUID set, DWORD id, void*, DWORD, void*, DWORD) {
  const HRESULT hr = CheckProperty(set, id);
  return FAILED(hr) ? hr : E_PROP_ID_UNSUPPORTED;
}

HRESULT CPinCategoryProperties::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataLength,
                                    DWORD* returned) {
  const HRESULT hr = CheckProperty(set, id);
  if (FAILED(hr)) return hr;
  if (data == nullptr && returned == nullptr) return E_POINTER;
  // The size goes out before the length check, so a caller whose buffer is too short, say 8 bytes,
  // still learns that 16 are needed.
  if (returned != nullptr) *returned = sizeof(GUID);
  if (data == nullptr) return S_OK;
  if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(data, &m_pinCategory, sizeof(GUID));
  return S_OK;
}

HRESULT CPinCategoryProperties::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  const HRESULT hr = CheckProperty(set, id);
  if (FAILED(hr)) return hr;
  if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

}  // namespace platform
