/*
 * Connects an output pin to its receiver and moves samples and stream events across. CheckConnect
 * obtains the receiver's IMemInputPin, CompleteConnect then negotiates an allocator through it,
 * and BreakConnect undoes both. Between Active and Inactive the allocator is committed, so
 * GetDeliveryBuffer can draw from it and Deliver can pass samples on. Samples travel through
 * m_pInputPin, while end of stream, flushes and segments go through m_Connected.
 */
#include "platform/media/OutputPin.h"

#include <algorithm>

#include "platform/media/MediaResults.h"
#include "platform/media/MemAllocator.h"

namespace platform {

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CriticalSection* lock,
                               HRESULT* hr, const OLECHAR* name)
    : CBasePin(objectName, filter, lock, hr, name, PINDIR_OUTPUT) {}

// During destruction this virtual call resolves to this class's version, not to an override in a
// derived pin.
CBaseOutputPin::~CBaseOutputPin() { BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  if (FAILED(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))))
    return VFW_E_NO_TRANSPORT;
  // An earlier connection attempt may have left an interface here; its reference is released
  // before the new one, already counted by QueryInterface, is stored.
  if (m_pInputPin != nullptr) m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

HRESULT CBaseOutputPin::BreakConnect() {
  // Decommitting before the release wakes threads blocked in GetBuffer. Both pointers are nulled,
  // so a second call, such as the destructor's, does nothing.
  if (m_pAllocator != nullptr) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin != nullptr) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  ALLOCATOR_PROPERTIES wanted{};
  // The result is ignored on purpose of the zeroed structure: an input pin without requirements
  // simply leaves the request at zeros.
  pin->GetAllocatorRequirements(&wanted);
  // CMemAllocator refuses an alignment of 0 with VFW_E_BADALIGN, so no preference becomes 1.
  if (wanted.cbAlign == 0) wanted.cbAlign = 1;
  *allocator = nullptr;
  HRESULT hr = pin->GetAllocator(allocator);
  if (SUCCEEDED(hr)) {
    // Each attempt starts from a fresh copy, because DecideBufferSize may change the properties it
    // is given.
    ALLOCATOR_PROPERTIES properties = wanted;
    hr = DecideBufferSize(*allocator, &properties);
    if (SUCCEEDED(hr)) {
      hr = pin->NotifyAllocator(*allocator, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  // Also reached when the input pin's allocator was obtained but its sizing or the notification
  // failed, so that reference must go before the pointer is reused.
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  // The input pin offered none that fits: use one of our own.
  hr = CMemAllocator::Create(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES properties = wanted;
  hr = DecideBufferSize(*allocator, &properties);
  if (SUCCEEDED(hr)) hr = pin->NotifyAllocator(*allocator, FALSE);
  // On failure the caller's pointer ends up null, so m_pAllocator does not keep a rejected
  // allocator.
  if (FAILED(hr)) {
    (*allocator)->Release();
    *allocator = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::Active() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::AskForBuffers(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& proposed,
                                      LONG count, LONG bytes) {
  ALLOCATOR_PROPERTIES wanted = proposed;
  // The larger demand wins for each value: a proposal of 1 buffer of 4096 bytes with count 4 and
  // bytes 1000 asks for 4 buffers of 4096.
  wanted.cBuffers = std::max<LONG>(wanted.cBuffers, count);
  wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, bytes);
  if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // Only the size is checked against the caller's minimum; the granted buffer count is not.
  return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(start, stop, rate);
}

}  // namespace platform
