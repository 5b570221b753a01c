/*
 * Answers time-format questions for seekers that count only in media time, by comparing GUIDs and
 * keeping no state between calls.
 */
#include "platform/media/MediaTimeFormat.h"

#include "platform/media/MediaGuids.h"

namespace platform::MediaTimeFormat {

HRESULT IsSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT Preferred(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT Set(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT Convert(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  if (target == nullptr) return E_POINTER;
  // Both formats are checked before the write, so a refused conversion leaves the target
  // untouched; accepted formats are equal, so the number passes unchanged.
  if ((targetFormat != nullptr && *targetFormat != TIME_FORMAT_MEDIA_TIME) ||
      (sourceFormat != nullptr && *sourceFormat != TIME_FORMAT_MEDIA_TIME))
    return E_INVALIDARG;
  *target = source;
  return S_OK;
}

}  // namespace platform::MediaTimeFormat
