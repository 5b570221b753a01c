/*
 * Relays seeking calls to the pin upstream of a filter's input pin. Each call goes through
 * Forward, which looks the peer up anew with GetPeerSeeking, so a reconnected pin is picked up by
 * the next call. The position queries also consult GetMediaTime, which the renderer's class
 * answers from the sample times it was given. Those times and their two flags are shared between
 * the renderer's calls and position queries, under m_positionLock.
 */
#include "platform/media/PosPassThru.h"

#include "platform/media/BasePin.h"
#include "platform/media/MediaResults.h"

namespace platform {

// The pin is kept as a plain pointer without a reference, so it must outlive this object. hr is
// written only on failure, which leaves an earlier result in place.
CPosPassThru::CPosPassThru(const char*, IUnknown* outer, HRESULT* hr, IPin* pin)
    : CUnknown(outer, nullptr), m_pPin(pin) {
  if (hr != nullptr && pin == nullptr) *hr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Whatever error the upstream pin's QueryInterface gives is turned into E_NOTIMPL. On success the
// caller owns the reference in seeking.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  if (m_pPin == nullptr) return E_NOTIMPL;
  ComPtr<IPin> upstream;
  if (FAILED(m_pPin->ConnectedTo(upstream.Out()))) return VFW_E_NOT_CONNECTED;
  if (FAILED(upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking))))
    return E_NOTIMPL;
  return S_OK;
}

// This and the other plain forwards pass their arguments on unchecked, so null handling is the
// peer's. When no peer is found, the outputs stay untouched.
HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetCapabilities(capabilities); });
}

HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) {
  return Forward([&](IMediaSeeking* peer) { return peer->CheckCapabilities(capabilities); });
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* format) {
  return Forward([&](IMediaSeeking* peer) { return peer->IsFormatSupported(format); });
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) {
  return Forward([&](IMediaSeeking* peer) { return peer->QueryPreferredFormat(format); });
}

HRESULT CPosPassThru::GetTimeFormat(GUID* format) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetTimeFormat(format); });
}

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) {
  return Forward([&](IMediaSeeking* peer) { return peer->IsUsingTimeFormat(format); });
}

HRESULT CPosPassThru::SetTimeFormat(const GUID* format) {
  return Forward([&](IMediaSeeking* peer) { return peer->SetTimeFormat(format); });
}

HRESULT CPosPassThru::GetDuration(LONGLONG* duration) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetDuration(duration); });
}

HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetStopPosition(stop); });
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
  return Forward([&](IMediaSeeking* peer) {
    return peer->ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  });
}

// A seek leaves the stored sample times alone: a renderer's position still comes from its last
// sample until RegisterMediaTime or ResetMediaTime is called.
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  return Forward(
      [&](IMediaSeeking* peer) { return peer->SetPositions(current, currentFlags, stop, stopFlags); });
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetAvailable(earliest, latest); });
}

HRESULT CPosPassThru::SetRate(double rate) {
  return Forward([&](IMediaSeeking* peer) { return peer->SetRate(rate); });
}

HRESULT CPosPassThru::GetRate(double* rate) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetRate(rate); });
}

HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) {
  return Forward([&](IMediaSeeking* peer) { return peer->GetPreroll(preroll); });
}

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  // Compared with S_OK exactly, because S_FALSE also passes SUCCEEDED but means that current was
  // not filled in. When the renderer has a position, no upstream peer is needed.
  if (GetMediaTime(current) == S_OK) return S_OK;
  return Forward([&](IMediaSeeking* peer) { return peer->GetCurrentPosition(current); });
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  const HRESULT hr = Forward([&](IMediaSeeking* peer) { return peer->GetPositions(current, stop); });
  // Upstream must answer first, as only it knows the stop position. Its current value is then
  // overwritten by the renderer's own, or kept when GetMediaTime returns S_FALSE.
  if (SUCCEEDED(hr) && current != nullptr) GetMediaTime(current);
  return hr;
}

CRendererPosPassThru::CRendererPosPassThru(const char* objectName, IUnknown* outer, HRESULT* hr, IPin* pin)
    : CPosPassThru(objectName, outer, hr, pin) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // A sample without a time leaves the previous position in force.
  if (sample == nullptr || FAILED(sample->GetTime(&start, &stop))) return S_FALSE;
  std::lock_guard<std::mutex> hold(m_positionLock);
  m_startMedia = start;
  m_endMedia = stop;
  m_bReset = false;
  m_bAtEnd = false;
  return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
  std::lock_guard<std::mutex> hold(m_positionLock);
  // m_bReset is not cleared here, so a stream that ends before any timed sample still has its
  // position asked upstream.
  m_bAtEnd = true;
  return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
  std::lock_guard<std::mutex> hold(m_positionLock);
  m_bReset = true;
  m_bAtEnd = false;
  return S_OK;
}

// For a sample from 2000 to 2400 in a segment starting at 10000, the position is 12000, and 12400
// after EOS. A pin that is not a CBasePin counts as having a segment start of 0.
HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* current) {
  std::lock_guard<std::mutex> hold(m_positionLock);
  if (m_bReset) return S_FALSE;
  auto* pin = dynamic_cast<CBasePin*>(m_pPin);
  const REFERENCE_TIME segment = pin != nullptr ? pin->CurrentStartTime() : 0;
  *current = (m_bAtEnd ? m_endMedia : m_startMedia) + segment;
  return S_OK;
}

}  // namespace platform
