#pragma once
// Seeking that a filter passes upstream: CPosPassThru answers IMediaSeeking by asking the output
// pin its input pin is connected to; CRendererPosPassThru, a renderer's, also remembers the media
// times of the last sample rendered, so that the current position is where playing is.
//
// Rules reproduced:
// - Without a connected upstream pin that offers IMediaSeeking every call is E_NOTIMPL
//   (VFW_E_NOT_CONNECTED when the input pin is not connected).
// - GetCurrentPosition of a renderer: the start of the last sample rendered plus the start of its
//   segment; after the end of stream the end of that sample; before any sample (or after
//   ResetMediaTime) it asks upstream.
#include <mutex>

#include "platform/com/Unknown.h"
#include "platform/media/GraphInterfaces.h"

namespace platform {

class CBasePin;

class CPosPassThru : public CUnknown, public IMediaSeeking {
 public:
  // pin: the filter's input pin whose upstream connection answers. outer: the filter.
  CPosPassThru(const char* objectName, IUnknown* outer, HRESULT* hr, IPin* pin);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 protected:
  // The upstream pin's seeking interface, with a reference.
  HRESULT GetPeerSeeking(IMediaSeeking** seeking);
  // The renderer's own idea of the current position; S_FALSE when it has none.
  virtual HRESULT GetMediaTime(LONGLONG* current) {
    (void)current;
    return S_FALSE;
  }

  IPin* m_pPin;

 private:
  // Asks the upstream pin: call(its IMediaSeeking), or the failure to find it.
  template <class Call>
  HRESULT Forward(Call call) {
    ComPtr<IMediaSeeking> peer;
    const HRESULT found = GetPeerSeeking(peer.Out());
    if (FAILED(found)) return found;
    return call(peer.Get());
  }
};

class CRendererPosPassThru : public CPosPassThru {
 public:
  CRendererPosPassThru(const char* objectName, IUnknown* outer, HRESULT* hr, IPin* pin);

  // Called by the renderer for each sample it renders, at the end of its stream, and when it
  // stops or flushes.
  HRESULT RegisterMediaTime(IMediaSample* sample);
  HRESULT EOS();
  HRESULT ResetMediaTime();

 protected:
  HRESULT GetMediaTime(LONGLONG* current) override;

 private:
  std::mutex m_positionLock;
  bool m_bReset = true;
  bool m_bAtEnd = false;
  REFERENCE_TIME m_startMedia = 0;
  REFERENCE_TIME m_endMedia = 0;
};

}  // namespace platform
