#pragma once
// Live capture sources: a device delivers while the graph runs, one buffer per period of its
// format, timed by the graph's clock; a paused live source delivers nothing and cannot cue
// (GetState answers VFW_S_CANT_CUE). The synthetic camera and microphone are built on these, as
// are the real device filters.
//
// The capture pin's delivery loop waits until the filter runs and the clock reaches the end of
// the next period (stream time (n + 1) x period), then fills a buffer stamped with the period
// (start n x period, stop (n + 1) x period) and delivers it. Periods that passed while the pin
// was held up are skipped, not made up. Without a clock the pin paces itself on the process
// clock. A command to the thread ends any wait. FillCapture answering S_FALSE delivers nothing
// for that period (a device that has nothing to give).
//
// The pin's format is set with IAMStreamConfig::SetFormat while the filter is stopped
// (VFW_E_NOT_STOPPED otherwise; VFW_E_INVALIDMEDIATYPE for a format the pin does not offer) and
// becomes the type the pin connects with; its category (property set) is PIN_CATEGORY_CAPTURE.
#include <cstdint>
#include <mutex>

#include "platform/media/CaptureInterfaces.h"
#include "platform/media/PinCategoryProperty.h"
#include "platform/media/Source.h"

namespace platform {

class CLiveSource : public CSource {
 public:
  using CSource::CSource;
  HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
};

class CLiveSourceStream : public CSourceStream, public IAMStreamConfig, public CPinCategoryProperties {
 public:
  // How long an idle pin (filter paused) waits before it looks again.
  static constexpr uint32_t kIdlePollMs = 50;

  CLiveSourceStream(const char* objectName, HRESULT* hr, CLiveSource* filter, const OLECHAR* pinName,
                    const CMediaType& format);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT SetFormat(const AM_MEDIA_TYPE* type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  using CSourceStream::GetMediaType;

  // The current format.
  CMediaType Format();

 protected:
  // The formats the pin offers besides its current one, in order.
  virtual std::vector<CMediaType> OfferedFormats() = 0;
  // Whether a format may be set or connected with.
  virtual bool AcceptsFormat(const CMediaType& type) = 0;
  // The format as the pin will use it (derived values such as the image size made consistent).
  virtual CMediaType Normalise(const CMediaType& type) { return type; }
  // The length of one period of the format, in 100-ns units (at least 1).
  virtual REFERENCE_TIME Period(const CMediaType& format) = 0;
  // Fills the buffer for period number `period`; `sequence` counts the buffers delivered since the
  // thread started. S_OK delivers it, S_FALSE skips this period, a failure ends the stream.
  virtual HRESULT FillCapture(IMediaSample* sample, uint64_t sequence, uint64_t period, REFERENCE_TIME start,
                              REFERENCE_TIME stop) = 0;

  // Changes the format while streaming, as a device whose picture changes does (the caller tells
  // downstream through the sample's media type).
  void ChangeFormat(const CMediaType& format);

  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT OnThreadCreate() override;
  HRESULT DoBufferProcessingLoop() override;
  HRESULT FillBuffer(IMediaSample*) override { return E_UNEXPECTED; }

  CLiveSource* m_pLiveSource;

 private:
  // Waits for the end of period `period`; false when a command came first.
  bool WaitForPeriodEnd(uint64_t period, REFERENCE_TIME length);
  // The period the stream time is in now.
  uint64_t CurrentPeriod(REFERENCE_TIME length);

  // The format has a lock of its own: the capture thread reads it for every buffer, and must
  // never wait for the filter's lock, which the graph holds while it stops the filter and waits
  // for that thread.
  std::mutex m_formatLock;
  CMediaType m_format;
  Event m_tick{EventKind::Auto};
  uint64_t m_sequence = 0;
  uint64_t m_nextPeriod = 0;
  // The process clock's time when delivery began, for a graph without a clock.
  uint64_t m_unclockedStartMs = 0;
  bool m_unclockedStarted = false;
};

}  // namespace platform
