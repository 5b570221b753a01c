/*
 * Implements the part of IMediaSeeking that follows from knowing one time format, and builds the
 * rest on the derived object's own answers. Capability checks go through its GetCapabilities, and
 * position and range queries through its GetCurrentPosition, GetStopPosition and GetDuration. The
 * class holds no state of its own.
 */
#include "platform/media/MediaTimeSeeking.h"

#include "platform/media/MediaGuids.h"

namespace platform {

HRESULT CMediaTimeSeeking::CheckCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  DWORD offered = 0;
  const HRESULT hr = GetCapabilities(&offered);
  if (FAILED(hr)) return hr;
  // Kept because the mask is overwritten next. With 0x5 offered, asking 0x5 gives S_OK, asking 0x7
  // leaves 0x5 and S_FALSE, asking 0x2 leaves 0 and E_FAIL; asking 0 is S_OK.
  const DWORD asked = *capabilities;
  *capabilities &= offered;
  if (*capabilities == asked) return S_OK;
  return *capabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT CMediaTimeSeeking::IsFormatSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CMediaTimeSeeking::QueryPreferredFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CMediaTimeSeeking::GetTimeFormat(GUID* format) {
  // The qualified name bypasses virtual dispatch, so an override of QueryPreferredFormat does not
  // change this answer.
  return CMediaTimeSeeking::QueryPreferredFormat(format);
}

HRESULT CMediaTimeSeeking::IsUsingTimeFormat(const GUID* format) {
  return CMediaTimeSeeking::IsFormatSupported(format);
}

HRESULT CMediaTimeSeeking::SetTimeFormat(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CMediaTimeSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                             const GUID* sourceFormat) {
  if (target == nullptr) return E_POINTER;
  if ((targetFormat != nullptr && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
      (sourceFormat != nullptr && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

HRESULT CMediaTimeSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  HRESULT hr = S_OK;
  // Either pointer may be null, which skips that position; with both null the call succeeds.
  if (current != nullptr) hr = GetCurrentPosition(current);
  if (SUCCEEDED(hr) && stop != nullptr) hr = GetStopPosition(stop);
  return hr;
}

HRESULT CMediaTimeSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest != nullptr) *earliest = 0;
  return latest != nullptr ? GetDuration(latest) : S_OK;
}

HRESULT CMediaTimeSeeking::GetPreroll(LONGLONG* preroll) {
  if (preroll == nullptr) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace platform
