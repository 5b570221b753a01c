// The filter graph's position and volume, passed to its renderers.
#include <algorithm>

#include "platform/media/FilterGraph.h"

namespace platform {
// Answers position, rate and volume calls for the graph by asking its filters and merging their
// replies under m_lock. Seeking goes to the renderers that offer IMediaSeeking, volume to the
// filters that offer IBasicAudio; E_NOTIMPL is the starting result, left standing when nobody
// answers. Capabilities are intersected, so only what each answering renderer can do is reported,
// while duration and stop position take the largest value. A seek pauses a running graph, moves
// the renderers, then runs it again with a new start time.
HRESULT CFilterGraph::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *capabilities = 0;
  HRESULT result = E_NOTIMPL;
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking()) {
    DWORD own = 0;
    if (FAILED(seeking->GetCapabilities(&own))) continue;
    *capabilities = result == S_OK ? (*capabilities & own) : own;
    result = S_OK;
  }
  return result;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  HRESULT result = E_NOTIMPL;
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking()) {
    LONGLONG own = 0;
    if (FAILED(seeking->GetDuration(&own))) continue;
    *duration = result == S_OK ? std::max(*duration, own) : own;
    result = S_OK;
  }
  return result;
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* stop) {
  if (stop == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  HRESULT result = E_NOTIMPL;
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking()) {
    LONGLONG own = 0;
    if (FAILED(seeking->GetStopPosition(&own))) continue;
    *stop = result == S_OK ? std::max(*stop, own) : own;
    result = S_OK;
  }
  return result;
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  HRESULT result = E_NOTIMPL;
  // The first renderer that succeeds speaks for the graph; if none does, the last failure is
  // returned.
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking())
    if (SUCCEEDED(result = seeking->GetCurrentPosition(current))) return result;
  return result;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  ScopedLock hold(m_lock);
  const bool wasRunning = m_state == State_Running;
  if (wasRunning) {
    // Besides halting the filters this stores the stream time in m_pausedAt, which the restart
    // below needs if the seek fails.
    const HRESULT hr = PauseFilters();
    if (FAILED(hr)) return hr;
  }
  // Each renderer gets the caller's values; the first that succeeds writes its answer back.
  bool seeked = false;
  HRESULT result = E_NOTIMPL;
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking()) {
    // Fresh copies for each renderer, since SetPositions may write to them; otherwise the next
    // renderer would start from the previous one's answer.
    LONGLONG ownCurrent = current != nullptr ? *current : 0;
    LONGLONG ownStop = stop != nullptr ? *stop : 0;
    const HRESULT hr = seeking->SetPositions(current != nullptr ? &ownCurrent : nullptr, currentFlags,
                                             stop != nullptr ? &ownStop : nullptr, stopFlags);
    if (SUCCEEDED(hr) && !seeked) {
      seeked = true;
      result = hr;
      if (current != nullptr) *current = ownCurrent;
      if (stop != nullptr) *stop = ownStop;
    } else if (FAILED(hr) && !seeked && result == E_NOTIMPL) {
      // A failure counts only until some renderer succeeds: a failure followed by S_OK gives S_OK.
      result = hr;
    }
  }
  if (SUCCEEDED(result)) {
    // After a seek the stream counts from 0 again and its end must be reported anew, even if this
    // pass had already sent EC_COMPLETE.
    BeginPass();
    m_pausedAt = 0;
  }
  if (wasRunning) {
    // With the clock at 50 s and 10 s played, a successful seek starts at 50 s, while a failed one
    // starts at 40 s and so carries on as before.
    const HRESULT hr = RunFilters(ClockTime() - m_pausedAt);
    if (FAILED(hr)) return hr;
  }
  return result;
}

HRESULT CFilterGraph::SetRate(double rate) {
  ScopedLock hold(m_lock);
  // Any renderer that refuses the rate makes the answer its refusal.
  HRESULT result = E_NOTIMPL;
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking()) {
    const HRESULT hr = seeking->SetRate(rate);
    if (result == E_NOTIMPL || (FAILED(hr) && SUCCEEDED(result))) result = hr;
  }
  return result;
}

// Reports 1.0 with S_OK when there is no renderer to ask.
HRESULT CFilterGraph::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  *rate = 1.0;
  for (ComPtr<IMediaSeeking>& seeking : RendererSeeking())
    if (SUCCEEDED(seeking->GetRate(rate))) return S_OK;
  return S_OK;
}

HRESULT CFilterGraph::put_Volume(LONG volume) {
  if (volume < kVolumeSilence || volume > kVolumeFull) return E_INVALIDARG;
  ScopedLock hold(m_lock);
  HRESULT result = E_NOTIMPL;
  for (const Member& member : m_filters) {
    ComPtr<IBasicAudio> audio;
    if (FAILED(member.filter->QueryInterface(IID_IBasicAudio, audio.OutVoid()))) continue;
    const HRESULT hr = audio->put_Volume(volume);
    // The first failure after a success sticks, yet the remaining filters still get the volume:
    // S_OK, E_FAIL, S_OK gives E_FAIL.
    if (result == E_NOTIMPL || (FAILED(hr) && SUCCEEDED(result))) result = hr;
  }
  return result;
}

HRESULT CFilterGraph::get_Volume(LONG* volume) {
  if (volume == nullptr) return E_POINTER;
  ScopedLock hold(m_lock);
  for (const Member& member : m_filters) {
    ComPtr<IBasicAudio> audio;
    if (SUCCEEDED(member.filter->QueryInterface(IID_IBasicAudio, audio.OutVoid())))
      return audio->get_Volume(volume);
  }
  return E_NOTIMPL;
}

}  // namespace platform
