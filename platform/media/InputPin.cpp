/*
 * Implements the receiving end of a pin connection: it holds the allocator agreed with the output
 * pin, decides whether a sample may be taken now, and follows format changes carried by samples.
 * CheckStreaming is the common gate for Receive and for the end of stream. CRenderedInputPin adds
 * the end-of-stream handling of a renderer: an end that arrives before the filter runs is
 * remembered and reported by Run, and m_bCompleteNotified keeps it to one report per run.
 */
#include "platform/media/InputPin.h"

#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaResults.h"
#include "platform/media/MemAllocator.h"

namespace platform {

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock, HRESULT* hr,
                             const OLECHAR* name)
    : CBasePin(objectName, filter, lock, hr, name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), out);
  return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  // Created on first request and kept, so later calls return the same allocator; the caller gets a
  // reference of its own.
  if (m_pAllocator == nullptr) {
    const HRESULT hr = CMemAllocator::Create(IID_IMemAllocator, reinterpret_cast<void**>(&m_pAllocator));
    if (FAILED(hr)) {
      *allocator = nullptr;
      return hr;
    }
  }
  *allocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (allocator == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  // AddRef comes before Release because the allocator passed in may be the one already held, whose
  // last reference could otherwise go.
  allocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = readOnly != FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  // S_FALSE is a success code, so callers must compare with S_OK; FAILED would let samples through
  // during a flush.
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// Only checks the sample and takes over its format; S_OK means the data may be processed, which is
// not done here.
HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* carried = nullptr;
  if (sample->GetMediaType(&carried) == S_OK) {
    // Copied so that the sample's type can be freed at once, before either way out.
    const CMediaType changed(*carried);
    DeleteMediaType(carried);
    if (CheckMediaType(&changed) != S_OK) {
      // From now on CheckStreaming refuses samples with VFW_E_RUNTIME_ERROR, until EndFlush or
      // Inactive clears the flag.
      m_bRunTimeError = true;
      EndOfStream();
      m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
    ScopedLock hold(*m_pLock);
    m_mt = changed;
  }
  return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    // Stops on S_FALSE too; the refused sample is not counted. If the second of three is refused,
    // *processed is 1.
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT CBaseInputPin::BeginFlush() {
  m_bFlushing = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  m_bFlushing = false;
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // The flags are cleared before the allocator check, so they are reset even when
  // VFW_E_NO_ALLOCATOR is returned.
  m_bRunTimeError = false;
  m_bFlushing = false;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator != nullptr) {
    // A decommit that fails (buffers still out) does not keep the pins connected.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    // Null keeps the destructor from releasing it again and makes the next GetAllocator create a
    // new one.
    m_pAllocator = nullptr;
  }
  return S_OK;
}

CRenderedInputPin::CRenderedInputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock,
                                     HRESULT* hr, const OLECHAR* name)
    : CBaseInputPin(objectName, filter, lock, hr, name) {}

HRESULT CRenderedInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Under the filter's lock, which the filter's Run holds while its pins look for an end and it
  // turns to running: an end arriving as the run starts is reported by the one or the other,
  // never lost between them.
  ScopedLock hold(*m_pLock);
  m_bAtEndOfStream = true;
  if (m_pFilter->State() == State_Running) DoCompleteHandling();
  return S_OK;
}

HRESULT CRenderedInputPin::EndFlush() {
  // Cleared while m_bFlushing is still set: EndOfStream is refused until the base call, so a new
  // end cannot be wiped out here.
  m_bAtEndOfStream = false;
  m_bCompleteNotified = false;
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  m_bAtEndOfStream = false;
  m_bCompleteNotified = false;
  return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME start) {
  // Reset on each run, so a pin paused after its end reports the end again when it is run once
  // more.
  m_bCompleteNotified = false;
  if (m_bAtEndOfStream) DoCompleteHandling();
  return CBaseInputPin::Run(start);
}

void CRenderedInputPin::DoCompleteHandling() {
  // The atomic exchange lets one caller through even if Run and EndOfStream get here together.
  if (m_bCompleteNotified.exchange(true)) return;
  // The filter's IBaseFilter pointer is the sender value that CFilterGraph::Notify counts, so it
  // has to be the same in each report.
  m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)));
}

}  // namespace platform
