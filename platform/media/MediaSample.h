#pragma once
// A media sample: one buffer of an allocator with the data length, times, flags and media type
// that travel with it downstream. Its reference count returns it to its allocator when it
// reaches 0; the sample forgets its times, flags and type then.
//
// Rules reproduced:
// - GetTime without a time set is VFW_E_SAMPLE_TIME_NOT_SET; with only a start time it gives
//   VFW_S_NO_STOP_TIME and stop = start + 1. SetTime(null, ...) clears the time.
// - GetMediaTime without a media time is VFW_E_MEDIA_TIME_NOT_SET.
// - SetActualDataLength beyond the buffer is VFW_E_BUFFER_OVERFLOW and changes nothing.
// - IsSyncPoint, IsPreroll and IsDiscontinuity answer S_OK when set, S_FALSE when not.
// - GetMediaType answers S_FALSE and null unless the producer attached a new type.
#include <atomic>
#include <memory>

#include "platform/media/FilterInterfaces.h"
#include "platform/media/MediaType.h"

namespace platform {

class CMemAllocator;

class CMediaSample final : public IMediaSample {
 public:
  CMediaSample(CMemAllocator* allocator, LONG size, LONG prefix);
  ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  // False when its buffer could not be allocated.
  bool HasBuffer() const { return m_buffer != nullptr; }

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override { return m_size; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override { return Flag(kSyncPoint); }
  HRESULT SetSyncPoint(BOOL sync) override { return SetFlag(kSyncPoint, sync); }
  HRESULT IsPreroll() override { return Flag(kPreroll); }
  HRESULT SetPreroll(BOOL preroll) override { return SetFlag(kPreroll, preroll); }
  LONG GetActualDataLength() override { return m_actual; }
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override { return Flag(kDiscontinuity); }
  HRESULT SetDiscontinuity(BOOL discontinuity) override { return SetFlag(kDiscontinuity, discontinuity); }
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT SetMediaTime(const LONGLONG* start, const LONGLONG* stop) override;

 private:
  friend class CMemAllocator;
  static constexpr DWORD kSyncPoint = 0x1;
  static constexpr DWORD kPreroll = 0x2;
  static constexpr DWORD kDiscontinuity = 0x4;
  static constexpr DWORD kStartTimeValid = 0x10;
  static constexpr DWORD kStopTimeValid = 0x20;
  static constexpr DWORD kMediaTimeValid = 0x40;

  HRESULT Flag(DWORD flag) const { return (m_flags & flag) != 0 ? S_OK : S_FALSE; }
  HRESULT SetFlag(DWORD flag, BOOL on);
  // Back to the state of a buffer fresh from the allocator.
  void Clear();

  CMemAllocator* m_pAllocator;
  std::unique_ptr<BYTE[]> m_buffer;
  LONG m_size;
  LONG m_prefix;
  LONG m_actual;
  DWORD m_flags = 0;
  REFERENCE_TIME m_start = 0;
  REFERENCE_TIME m_stop = 0;
  LONGLONG m_mediaStart = 0;
  LONGLONG m_mediaStop = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  std::atomic<ULONG> m_cRef{0};
};

}  // namespace platform
