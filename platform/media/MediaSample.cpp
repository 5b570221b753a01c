/*
 * Implements a buffer that is recycled rather than destroyed when its last reference goes.
 * Producers fill it and set length, times, flags and type; consumers read them until the final
 * Release clears them and gives the sample back to its allocator. Bits in m_flags decide whether
 * the stored times count, so the time fields mean nothing without them.
 */
#include "platform/media/MediaSample.h"

#include <new>

#include "platform/media/MediaResults.h"
#include "platform/media/MemAllocator.h"

namespace platform {

CMediaSample::CMediaSample(CMemAllocator* allocator, LONG size, LONG prefix)
    : m_pAllocator(allocator), m_size(size), m_prefix(prefix), m_actual(size) {
  // Prefix and data share one block. A failed allocation does not throw but leaves a null buffer,
  // which HasBuffer reports. The reference count starts at 0, so whoever hands the sample out must
  // add the first reference.
  m_buffer.reset(new (std::nothrow) BYTE[static_cast<size_t>(size) + static_cast<size_t>(prefix)]);
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) {
    *out = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return m_cRef.fetch_add(1) + 1; }

ULONG CMediaSample::Release() {
  const ULONG left = m_cRef.fetch_sub(1) - 1;
  if (left == 0) {
    // Cleared before it goes back, because from ReleaseBuffer on another thread may already own
    // the sample. For the same reason the result comes from the local copy, not from m_cRef.
    Clear();
    m_pAllocator->ReleaseBuffer(this);
  }
  return left;
}

void CMediaSample::Clear() {
  // Dropping the flags is enough to invalidate the times; the old values and the buffer's bytes
  // stay in place.
  m_flags = 0;
  m_actual = m_size;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = m_buffer.get() + m_prefix;
  return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if ((m_flags & kStartTimeValid) == 0) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = m_start;
  // With only a start of 500 set, the caller gets 500 and 501.
  if ((m_flags & kStopTimeValid) == 0) {
    *stop = m_start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = m_stop;
  return S_OK;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
  // Both bits go first, so setting a start alone also discards an earlier stop. With a null start,
  // the stop is ignored.
  m_flags &= ~(kStartTimeValid | kStopTimeValid);
  if (start == nullptr) return S_OK;
  m_start = *start;
  m_flags |= kStartTimeValid;
  if (stop != nullptr) {
    m_stop = *stop;
    m_flags |= kStopTimeValid;
  }
  return S_OK;
}

HRESULT CMediaSample::SetFlag(DWORD flag, BOOL on) {
  if (on)
    m_flags |= flag;
  else
    m_flags &= ~flag;
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  // The limit is m_size, which leaves out the prefix bytes.
  if (length < 0 || length > m_size) return VFW_E_BUFFER_OVERFLOW;
  m_actual = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (m_pMediaType == nullptr) return S_FALSE;
  *type = CreateMediaType(m_pMediaType);
  // The caller receives its own copy and has to free it.
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(const AM_MEDIA_TYPE* type) {
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
  if (type == nullptr) return S_OK;
  // If the copy fails, the sample is left without a type, as the former one is already gone.
  m_pMediaType = CreateMediaType(type);
  return m_pMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if ((m_flags & kMediaTimeValid) == 0) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = m_mediaStart;
  *stop = m_mediaStop;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(const LONGLONG* start, const LONGLONG* stop) {
  if (start == nullptr) {
    m_flags &= ~kMediaTimeValid;
    return S_OK;
  }
  // Unlike SetTime, a start without a stop is refused, and the earlier media time then stays in
  // force.
  if (stop == nullptr) return E_POINTER;
  m_mediaStart = *start;
  m_mediaStop = *stop;
  m_flags |= kMediaTimeValid;
  return S_OK;
}

}  // namespace platform
