#pragma once
// The IMediaSeeking answers of an object that seeks in media time (100-ns units) only, as the
// graph and every seekable pin here do. The object itself says what it can do, how long the media
// is, where it stands and how it seeks; from those this base answers:
// - the time formats: a null format is E_POINTER; another format than media time is not supported
//   (S_FALSE) and cannot be set or converted (E_INVALIDARG); a null format in a conversion means
//   media time;
// - CheckCapabilities: keeps of the asked capabilities those GetCapabilities offers; S_OK when all
//   were offered, S_FALSE when some, E_FAIL when none;
// - GetPositions: the current then the stop position, the first failure ending the call;
// - GetAvailable: from 0 to the duration;
// - GetPreroll: none.
#include "platform/media/GraphInterfaces.h"

namespace platform {

class CMediaTimeSeeking : public IMediaSeeking {
 public:
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  ~CMediaTimeSeeking() = default;
};

}  // namespace platform
