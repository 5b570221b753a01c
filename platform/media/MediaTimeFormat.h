#pragma once
// The time-format answers of an IMediaSeeking that knows only media time (100-ns units), as the
// graph and every seekable pin here do: a null format is E_POINTER; another format is not
// supported (S_FALSE) and cannot be set or converted (E_INVALIDARG); a null format in a conversion
// means media time.
#include "platform/media/GraphInterfaces.h"

namespace platform::MediaTimeFormat {

HRESULT IsSupported(const GUID* format);
HRESULT Preferred(GUID* format);
HRESULT Set(const GUID* format);
HRESULT Convert(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat);

}  // namespace platform::MediaTimeFormat
