/*
 * Runs a pool of equal sample buffers through its cycle: SetProperties fixes the sizes, Commit
 * creates the samples, GetBuffer hands them out, and ReleaseBuffer takes them back or deletes
 * them. One mutex guards the free list, the counters and the committed flag, and a condition
 * variable wakes callers waiting for a buffer. A sample that is out holds a reference to the
 * allocator, so the pool outlives its borrowers.
 */
#include "platform/media/MemAllocator.h"

#include <atomic>
#include <chrono>

#include "platform/media/MediaResults.h"

namespace platform {
namespace {

std::atomic<uint32_t> g_waitLimitMs{CMemAllocator::kBufferWaitLimitMs};

}  // namespace

HRESULT CMemAllocator::Create(REFIID iid, void** out) {
  return CreateComObject<CMemAllocator, false>(nullptr, iid, out);
}

void CMemAllocator::SetBufferWaitLimitForTesting(uint32_t ms) {
  g_waitLimitMs = ms == 0 ? kBufferWaitLimitMs : ms;
}

CMemAllocator::~CMemAllocator() {
  // Samples that are out keep the allocator alive, so those left to delete here are in the free
  // list.
  for (CMediaSample* sample : m_free) delete sample;
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // The count covers free and lent samples, so a difference from the free list means some are
  // still out.
  if (m_lAllocated != static_cast<long>(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
  const LONG align = request->cbAlign;
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 12 & 11 is 8 and is
  // refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers <= 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  for (CMediaSample* sample : m_free) delete sample;
  m_free.clear();
  m_lAllocated = 0;
  m_props = *request;
  // Buffers are whole multiples of the alignment.
  m_props.cbBuffer = (request->cbBuffer + align - 1) / align * align;
  m_bPropertiesSet = true;
  *actual = m_props;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  *properties = m_props;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_bPropertiesSet) return VFW_E_SIZENOTSET;
  if (m_bCommitted) return S_OK;
  // Samples still out from an earlier commit count too: with four buffers wanted and one out,
  // three are made. After a failure those already made stay in the list, and a later Commit
  // continues from there.
  while (m_lAllocated < m_props.cBuffers) {
    auto* sample = new (std::nothrow) CMediaSample(this, m_props.cbBuffer, m_props.cbPrefix);
    if (sample == nullptr || !sample->HasBuffer()) {
      delete sample;
      return E_OUTOFMEMORY;
    }
    m_free.push_back(sample);
    ++m_lAllocated;
  }
  m_bCommitted = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  std::vector<CMediaSample*> freed;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_bCommitted = false;
    freed.swap(m_free);
    // What remains is the number of samples out, which ReleaseBuffer counts down as they return.
    m_lAllocated -= static_cast<long>(freed.size());
  }
  m_changed.notify_all();
  for (CMediaSample* sample : freed) delete sample;
  return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                 DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  CMediaSample* taken = nullptr;
  {
    std::unique_lock<std::mutex> hold(m_lock);
    // Fixed once before the loop, so wakeups that yield no buffer do not lengthen the total wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_waitLimitMs.load());
    for (;;) {
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      if (!m_free.empty()) break;
      if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
      // A buffer or a Decommit may arrive just as the time runs out; the extra tests let the loop
      // handle those instead of reporting a timeout.
      if (m_changed.wait_until(hold, deadline) == std::cv_status::timeout && m_free.empty() && m_bCommitted)
        return VFW_E_TIMEOUT;
    }
    taken = m_free.back();
    m_free.pop_back();
  }
  // The sample keeps the allocator alive until it comes back.
  NonDelegatingAddRef();
  taken->AddRef();
  // The stop time is passed on only together with a start time.
  if (start != nullptr) taken->SetTime(start, stop);
  *sample = taken;
  return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
  auto* returned = static_cast<CMediaSample*>(sample);
  bool keep = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // A sample returning after Decommit fails this test and is deleted instead of pooled.
    keep = m_bCommitted && m_lAllocated <= m_props.cBuffers && returned->GetSize() == m_props.cbBuffer;
    if (keep)
      m_free.push_back(returned);
    else
      --m_lAllocated;
  }
  if (!keep) delete returned;
  m_changed.notify_all();
  // Last: this may free the allocator.
  NonDelegatingRelease();
  return S_OK;
}

}  // namespace platform
