/*
 * Lets a pin negotiate, hold and drop a connection to one peer. Connect passes through
 * AgreeMediaType to AttemptConnection, which checks the type here and then asks the peer's
 * ReceiveConnection; that method runs the same hooks for its own side: CheckConnect,
 * CheckMediaType, SetMediaType, CompleteConnect. The shared state is m_Connected, which owns one
 * reference, and m_mt, the agreed type; ReleaseConnection clears both together. BreakConnect is
 * the hook that undoes a derived pin's part after a failure or on Disconnect. Connection changes
 * run under m_pLock.
 */
#include "platform/media/BasePin.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/media/Enumerators.h"
#include "platform/media/MediaResults.h"

namespace platform {
namespace {

// Failures of one tried type that say only "not this type"; anything else is worth reporting.
bool IsTypeRefusal(HRESULT hr) {
  return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED ||
         hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

}  // namespace

// The filter is stored without a reference. The pin's own counts are forwarded to the filter, so a
// reference held here would be one the filter holds on itself. A null name becomes an empty
// string.
CBasePin::CBasePin(const char*, CBaseFilter* filter, CriticalSection* lock, HRESULT*, const OLECHAR* name,
                   PIN_DIRECTION direction)
    : CUnknown(nullptr, nullptr),
      m_pFilter(filter),
      m_pLock(lock),
      m_pName(name != nullptr ? name : u""),
      m_dir(direction) {}

// Drops the peer reference only. BreakConnect is not called, and from this destructor a derived
// override could no longer be reached.
CBasePin::~CBasePin() {
  if (m_Connected != nullptr) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), out);
  // Both interface bases lead to an IUnknown, so the cast has to pick one; using IPin each time
  // gives callers the one stable pointer that COM identity requires.
  if (iid == IID_IUnknown) return GetInterface(static_cast<IPin*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (receivePin == nullptr) return E_POINTER;
  // Held for the whole negotiation, including the calls into the other pin.
  ScopedLock hold(*m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // A null type turns into a default CMediaType, so AgreeMediaType can dereference its argument
  // without a test.
  const CMediaType partial = type != nullptr ? CMediaType(*type) : CMediaType();
  return AgreeMediaType(receivePin, &partial);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial) {
  if (!partial->IsPartiallySpecified()) return AttemptConnection(receivePin, partial);
  // Keeps the last failure that was more than a type refusal. If the input pin's types end in
  // E_OUTOFMEMORY and this pin's types are then all refused, the second round returns
  // VFW_E_NO_ACCEPTABLE_TYPES, which does not overwrite it, and the caller gets E_OUTOFMEMORY.
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  // The input pin's preferences first, then this pin's.
  IEnumMediaTypes* sources[2] = {nullptr, nullptr};
  // The results are not checked: a source left null is skipped below, so a pin that cannot
  // enumerate just contributes no types.
  receivePin->EnumMediaTypes(&sources[0]);
  EnumMediaTypes(&sources[1]);
  HRESULT result = failure;
  for (IEnumMediaTypes* types : sources) {
    if (types == nullptr || result == S_OK) continue;
    const HRESULT hr = TryMediaTypes(receivePin, partial, types);
    if (hr == S_OK)
      result = S_OK;
    else if (!IsTypeRefusal(hr))
      failure = hr;
  }
  for (IEnumMediaTypes* types : sources)
    if (types != nullptr) types->Release();
  return result == S_OK ? S_OK : failure;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
  types->Reset();
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  AM_MEDIA_TYPE* next = nullptr;
  ULONG fetched = 0;
  while (types->Next(1, &next, &fetched) == S_OK && fetched == 1) {
    // Copied first because the enumerator hands over an allocated type. Freeing it right after the
    // copy covers the skip, the success and the failure path alike.
    const CMediaType candidate(*next);
    DeleteMediaType(next);
    if (!candidate.MatchesPartial(partial)) continue;
    const HRESULT hr = AttemptConnection(receivePin, &candidate);
    if (hr == S_OK) return S_OK;
    if (!IsTypeRefusal(hr)) failure = hr;
  }
  return failure;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
  HRESULT hr = CheckConnect(receivePin);
  // BreakConnect runs even when the check itself failed, so an override must cope with a
  // CheckConnect that got only part of the way.
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  if (hr == S_OK) {
    // Set before SetMediaType and the peer's ReceiveConnection, so both already find this pin
    // connected.
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
      hr = receivePin->ReceiveConnection(this, type);
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        // Other success codes are turned into plain S_OK here, because AgreeMediaType and
        // TryMediaTypes compare with S_OK.
        if (SUCCEEDED(hr)) return S_OK;
        // The peer has already completed its side, and undoing this side would not reach it.
        receivePin->Disconnect();
      }
    }
  } else if (SUCCEEDED(hr) || IsTypeRefusal(hr)) {
    // S_FALSE and the refusal codes become one code that the type loop passes over; a failure such
    // as E_OUTOFMEMORY goes through unchanged.
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Here the link is cleared before BreakConnect, in Disconnect after it. An override therefore
  // cannot count on m_Connected or m_mt still being set.
  ReleaseConnection();
  BreakConnect();
  return hr;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // An own copy, since the hooks take a CMediaType and the caller keeps its block.
  const CMediaType offered(*type);
  hr = CheckMediaType(&offered);
  if (hr != S_OK) {
    BreakConnect();
    return SUCCEEDED(hr) || IsTypeRefusal(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
  }
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (SUCCEEDED(hr)) return S_OK;
  ReleaseConnection();
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  ScopedLock hold(*m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (m_Connected == nullptr) return S_FALSE;
  // If the hook fails, the link, its reference and the type stay as they were.
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  ReleaseConnection();
  return S_OK;
}

// Accepts an unconnected pin, because AttemptConnection also comes here after a refused type,
// before any peer was stored. Resetting m_mt keeps an old type from outliving its connection.
void CBasePin::ReleaseConnection() {
  if (m_Connected != nullptr) m_Connected->Release();
  m_Connected = nullptr;
  m_mt = CMediaType();
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  *pin = m_Connected;
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  ScopedLock hold(*m_pLock);
  if (m_Connected == nullptr) {
    // Leaves a null format pointer, so the caller finds nothing to free.
    std::memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = m_pFilter;
  // This reference belongs to the caller, who must release info->pFilter.
  m_pFilter->AddRef();
  info->dir = m_dir;
  // One place is kept for the terminator: a name of MAX_PIN_NAME characters or more loses its
  // tail.
  const size_t length = std::min<size_t>(m_pName.size(), MAX_PIN_NAME - 1);
  std::memcpy(info->achName, m_pName.data(), length * sizeof(OLECHAR));
  info->achName[length] = 0;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(OLECHAR** id) {
  if (id == nullptr) return E_POINTER;
  *id = CoTaskMemCopyText(m_pName);
  return *id != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  const CMediaType offered(*type);
  // Errors from the check are folded into S_FALSE too, so the caller cannot tell a failure from a
  // refusal.
  return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  return CreateMediaTypeEnumerator(this, types);
}

// Does not take m_pLock; the atomic fields make each store whole by itself.
HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl*) { return S_OK; }

// The base offers no types, so without an override this pin's own round in AgreeMediaType has
// nothing to try. VFW_S_NO_MORE_ITEMS is a success code: callers must compare with S_OK, not use
// SUCCEEDED.
HRESULT CBasePin::GetMediaType(int position, CMediaType*) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other;
  const HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  m_mt = *type;
  // The assignment's outcome is judged by its effect: a valid source with an invalid copy means
  // the copy failed. A source that was invalid to begin with gives S_OK.
  return m_mt.IsValid() || !type->IsValid() ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

}  // namespace platform
