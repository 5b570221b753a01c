/*
 * Holds each sample on the streaming thread until the graph runs and its clock reaches the
 * sample's time, then hands it to the derived renderer. The pin's Receive drives this through
 * WaitForRenderTime, while Stop, Pause, Run and the flush calls steer the wait through two manual
 * events, m_release and m_running. A set m_release overrules the clock: it is set from
 * construction until the first Pause or Run, and again by Stop or a flush.
 */
#include "platform/media/ClockedRenderer.h"

#include "platform/media/MediaResults.h"

namespace platform {

CClockedRendererPin::CClockedRendererPin(CClockedRenderer* renderer, CriticalSection* lock, HRESULT* hr,
                                         const OLECHAR* name)
    : CRenderedInputPin("renderer input", renderer, lock, hr, name), m_pRenderer(renderer) {}

HRESULT CClockedRendererPin::CheckMediaType(const CMediaType* type) {
  return m_pRenderer->CheckMediaType(type);
}

HRESULT CClockedRendererPin::Receive(IMediaSample* sample) {
  // The base judges the sample first; anything but S_OK, S_FALSE included, ends here without
  // waiting or presenting.
  HRESULT hr = CRenderedInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  if (!m_pRenderer->WaitForRenderTime(sample)) return IsFlushing() ? S_FALSE : VFW_E_WRONG_STATE;
  // The position is the sample's before it is shown, so that whoever sees the picture (a
  // presenter's callback) reads its time and never the one before it.
  m_pRenderer->m_position.RegisterMediaTime(sample);
  return m_pRenderer->DoRenderSample(sample);
}

HRESULT CClockedRendererPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  m_pRenderer->OnEndOfStream();
  m_pRenderer->m_position.EOS();
  return CRenderedInputPin::EndOfStream();
}

HRESULT CClockedRendererPin::BeginFlush() {
  // Wakes a Receive blocked in WaitForRenderTime before the base handles the flush; on a paused
  // graph that thread could otherwise wait indefinitely.
  m_pRenderer->Release(true);
  m_pRenderer->OnFlush(true);
  return CRenderedInputPin::BeginFlush();
}

HRESULT CClockedRendererPin::EndFlush() {
  m_pRenderer->m_position.ResetMediaTime();
  m_pRenderer->OnFlush(false);
  // A stopped filter keeps m_release set; the next Pause or Run out of the stopped state resets
  // it.
  if (!m_pRenderer->IsStopped()) m_pRenderer->Release(false);
  return CRenderedInputPin::EndFlush();
}

HRESULT CClockedRendererPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CRenderedInputPin::NewSegment(start, stop, rate);
  m_pRenderer->OnNewSegment(start, stop, rate);
  return S_OK;
}

CClockedRenderer::CClockedRenderer(const char* objectName, IUnknown* outer, REFCLSID clsid,
                                   const OLECHAR* pinName, ModuleLockCount* module)
    : CBaseFilter(objectName, outer, &m_filterLock, clsid, module),
      m_pin(this, &m_filterLock, nullptr, pinName),
      m_position("renderer position", GetOwner(), nullptr, &m_pin) {
  m_release.Set();
}

CClockedRenderer::~CClockedRenderer() = default;

HRESULT CClockedRenderer::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) return m_position.NonDelegatingQueryInterface(iid, out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

void CClockedRenderer::Release(bool released) {
  if (released)
    m_release.Set();
  else
    m_release.Reset();
}

HRESULT CClockedRenderer::Stop() {
  // First let go of a waiting sample, then take the lock in the base.
  m_running.Reset();
  m_release.Set();
  m_position.ResetMediaTime();
  return CBaseFilter::Stop();
}

HRESULT CClockedRenderer::Pause() {
  ScopedLock hold(m_filterLock);
  // Pausing from the running state leaves m_release alone, so a flush under way still lets samples
  // go.
  if (IsStopped()) m_release.Reset();
  m_running.Reset();
  return CBaseFilter::Pause();
}

HRESULT CClockedRenderer::Run(REFERENCE_TIME start) {
  ScopedLock hold(m_filterLock);
  if (IsStopped()) m_release.Reset();
  const HRESULT hr = CBaseFilter::Run(start);
  // Set only after the base has taken start, because the thread this wakes reads StartTime() next.
  if (SUCCEEDED(hr)) m_running.Set();
  return hr;
}

bool CClockedRenderer::WaitForRenderTime(IMediaSample* sample) {
  // Paused: hold the sample until the graph runs.
  if (WaitAny({&m_release, &m_running}, kInfinite) != 1) return false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  IReferenceClock* clock = Clock();
  // m_release is read again because no second wait follows here, so a stop or flush since the
  // first wait still drops the sample.
  if (clock == nullptr || FAILED(sample->GetTime(&start, &stop))) return !m_release.IsSet();
  DWORD_PTR cookie = 0;
  // With a filter start of 50,000,000 and a sample start of 10,000,000, the event is due at clock
  // time 60,000,000.
  if (FAILED(clock->AdviseTime(StartTime(), start, &m_timeReached, &cookie))) return !m_release.IsSet();
  const int woken = WaitAny({&m_release, &m_timeReached}, kInfinite);
  clock->Unadvise(cookie);
  return woken == 1;
}

}  // namespace platform
