#pragma once
// The allocator two connected pins share: a fixed number of equal buffers, made at Commit and
// handed out as samples by GetBuffer.
//
// Rules reproduced:
// - SetProperties is VFW_E_ALREADY_COMMITTED while committed and VFW_E_BUFFERS_OUTSTANDING while
//   samples are out; an alignment that is not a power of two is VFW_E_BADALIGN. Commit before
//   SetProperties is VFW_E_SIZENOTSET.
// - GetBuffer before Commit or after Decommit is VFW_E_NOT_COMMITTED. With every buffer out it
//   waits for one to come back, unless AM_GBF_NOWAIT is given (then VFW_E_TIMEOUT). Decommit
//   wakes every waiting GetBuffer, which then answers VFW_E_NOT_COMMITTED; samples still out
//   stay valid and are freed when they come back.
// - The wait for a free buffer is bounded: after kBufferWaitLimitMs it answers VFW_E_TIMEOUT, so
//   a streaming thread always gets back to its commands.
// - Every sample out holds a reference to the allocator.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/media/MediaSample.h"

namespace platform {

class CMemAllocator final : public CUnknown, public IMemAllocator {
 public:
  static constexpr uint32_t kBufferWaitLimitMs = 10000;

  // A new allocator with no properties, answering iid.
  static HRESULT Create(REFIID iid, void** out);
  // Shortens (or with 0 restores) the bounded wait of every allocator, for tests.
  static void SetBufferWaitLimitForTesting(uint32_t ms);

  // Made through Create; an allocator cannot be aggregated.
  explicit CMemAllocator(IUnknown*) : CUnknown(nullptr, nullptr) {}

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  // Called by a sample whose last reference went.
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

 private:
  ~CMemAllocator() override;

  std::mutex m_lock;
  std::condition_variable m_changed;
  ALLOCATOR_PROPERTIES m_props{};
  bool m_bPropertiesSet = false;
  bool m_bCommitted = false;
  std::vector<CMediaSample*> m_free;
  // Samples that exist, free or out.
  long m_lAllocated = 0;
};

}  // namespace platform
