#pragma once
// The browser library's push-source output pins. CRVSourceStream is fed from outside through a
// bounded queue: producers add blocks with PutSample, and the pin's streaming thread removes them
// in order, sending each downstream as a media sample. CRVSourceStreamSeekable, the clip
// source filter's "VideoOutput" and "AudioOutput" pins, adds seeking, new segments that start at
// the seek's time (with the clip's own stamps counted from there) and flushing on seeks.
#include <atomic>
#include <cstdint>
#include <memory>

#include "TarvoXIE/FileSource/SeekableClipFilter.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaTimeSeeking.h"
#include "platform/media/Source.h"
#include "platform/sync/Semaphore.h"

namespace TarvoXIE {

class CRVSourceStream : public platform::CSourceStream {
 public:
  // How long a producer waits for a free slot before the block is dropped, and how long the
  // streaming thread waits for a block before it delivers an empty sample.
  static constexpr uint32_t kPutWaitMs = 1000;
  static constexpr uint32_t kSampleWaitMs = 100;

  // PutSample results.
  static constexpr int kPutDone = 0;  // queued, or dropped after the wait
  static constexpr int kPutNoSlots = -1;
  static constexpr int kPutQueueFull = -2;
  static constexpr int kPutNoMemory = -3;
  static constexpr int kPutStopped = -11;  // the quit, flush or end event ended the wait
  // A clip pin without a streaming thread (not connected, or stopped) found no slot in time.
  static constexpr int kPutNotStreaming = -4;

  // GetSample results.
  static constexpr int kSampleReady = 0;  // a block, or an empty sample after the wait
  static constexpr int kSampleEndOfFile = 1;
  static constexpr int kSampleFlushed = 2;
  static constexpr int kSampleQuit = 3;
  static constexpr int kSampleNoEvents = -1;
  static constexpr int kSampleNoBuffer = -2;

  // queueLength: 1 to 255 slots.
  CRVSourceStream(platform::CSource* filter, const platform::OLECHAR* pinName, int queueLength);
  ~CRVSourceStream() override;

  // The type at position 0.
  platform::HRESULT GetMediaType(platform::CMediaType* type) override;
  using platform::CSourceStream::GetMediaType;
  // Producer side: copies the block into the next free slot (see the results above). Here a
  // block that finds no slot within the wait is dropped.
  virtual int PutSample(const platform::BYTE* data, platform::LONG length, platform::REFERENCE_TIME start);
  // PutSample in two steps, for a producer that must not hold its own lock while it waits:
  // WaitForSlot reserves a slot (kPutDone), or answers kPutStopped, or kWaitTimeout after waitMs;
  // QueueInSlot then fills the reserved slot, and CancelSlot gives it back unused.
  int WaitForSlot(uint32_t waitMs);
  int QueueInSlot(const platform::BYTE* data, platform::LONG length, platform::REFERENCE_TIME start);
  void CancelSlot();
  static uint32_t PutWaitMs();
  // The bytes of one delivered sample.
  virtual platform::LONG GetBufferSize() = 0;

  // Shortens the waits for tests (0 restores them).
  static void SetWaitsForTesting(uint32_t putWaitMs, uint32_t sampleWaitMs);

  platform::Event m_hFlushEvent{platform::EventKind::Manual};
  platform::Event m_hEofEvent{platform::EventKind::Manual};
  platform::Event m_hQuitEvent{platform::EventKind::Manual};
  // Set while a block waits (auto-reset).
  platform::Event m_hSampleEvent{platform::EventKind::Auto};
  platform::Semaphore m_hFreeSlots;

 protected:
  platform::HRESULT FillBuffer(platform::IMediaSample* sample) override;
  platform::HRESULT OnThreadDestroy() override;
  int GetSample(platform::IMediaSample* sample);
  // Frees every slot again (when the streaming thread ends).
  void EmptyQueue();

  platform::CriticalSection m_formatLock;
  platform::CriticalSection m_queueLock;
  int m_bDiscontinuity = 0;

 private:
  struct Slot {
    platform::REFERENCE_TIME start = 0;
    std::unique_ptr<platform::BYTE[]> data;
    platform::LONG length = 0;
    platform::LONG capacity = 0;
  };

  std::unique_ptr<Slot[]> m_slots;
  uint8_t m_queueLength;
  uint8_t m_write = 0;
  uint8_t m_count = 0;
  uint8_t m_read = 0;
};

// {6BC096AB-0CE6-11D1-BAAE-00C04FC2E20D}: answered with the pin's quality-control interface.
inline constexpr platform::IID IID_PinQualityControl = {
    0x6BC096AB, 0x0CE6, 0x11D1, {0xBA, 0xAE, 0x00, 0xC0, 0x4F, 0xC2, 0xE2, 0x0D}};

class CRVSourceStreamSeekable final : public CRVSourceStream, public platform::CMediaTimeSeeking {
 public:
  static constexpr int kQueueLength = 10;
  static constexpr platform::LONG kAudioBufferSize = 32000;
  static constexpr double kSlowestRate = 0.1;

  // name: "VideoOutput" or "AudioOutput".
  CRVSourceStreamSeekable(SeekableClipFilter* filter, const platform::OLECHAR* pinName, bool seekingMaster);

  DECLARE_IUNKNOWN
  platform::HRESULT NonDelegatingQueryInterface(platform::REFIID iid, void** out) override;

  platform::HRESULT GetMediaType(int position, platform::CMediaType* type) override;
  using CRVSourceStream::GetMediaType;
  platform::HRESULT CheckMediaType(const platform::CMediaType* type) override;
  platform::HRESULT DecideBufferSize(platform::IMemAllocator* allocator,
                                     platform::ALLOCATOR_PROPERTIES* properties) override;
  platform::LONG GetBufferSize() override;
  // A full queue makes the producer wait for as long as the streaming thread exists (a paused
  // graph holds the stream, and a clip loses no picture to a pause); a stop, seek, the clip's
  // end or the pin's end wakes it (kPutStopped). Without a streaming thread the block is dropped
  // after one wait (kPutNotStreaming). A negative start becomes 0.
  int PutSample(const platform::BYTE* data, platform::LONG length, platform::REFERENCE_TIME start) override;
  // The waiting half of PutSample: kPutDone with a slot reserved for QueueInSlot.
  int WaitForStreamSlot();
  // Whether the streaming thread exists (readable from any thread).
  bool Streaming() const { return m_streaming; }

  // Flushes and restarts the streaming thread (a seek or a new rate), which starts a new segment.
  void UpdateFromSeek();

  // IQualityControl: logged and answered S_FALSE.
  platform::HRESULT Notify(platform::IBaseFilter* self, platform::Quality quality) override;

  // IMediaSeeking (the time formats and the preroll as every media-time object answers them):
  // CheckCapabilities answers S_OK whatever is asked; the positions and the available range come
  // from the clip's session.
  platform::HRESULT GetCapabilities(platform::DWORD* capabilities) override;
  platform::HRESULT CheckCapabilities(platform::DWORD* capabilities) override;
  platform::HRESULT GetDuration(platform::LONGLONG* duration) override;
  platform::HRESULT GetStopPosition(platform::LONGLONG* stop) override;
  platform::HRESULT GetCurrentPosition(platform::LONGLONG* current) override;
  platform::HRESULT SetPositions(platform::LONGLONG* current, platform::DWORD currentFlags,
                                 platform::LONGLONG* stop, platform::DWORD stopFlags) override;
  platform::HRESULT GetPositions(platform::LONGLONG* current, platform::LONGLONG* stop) override;
  platform::HRESULT GetAvailable(platform::LONGLONG* earliest, platform::LONGLONG* latest) override;
  platform::HRESULT SetRate(double rate) override;
  platform::HRESULT GetRate(double* rate) override;

 protected:
  platform::HRESULT FillBuffer(platform::IMediaSample* sample) override;
  platform::HRESULT OnThreadCreate() override;
  platform::HRESULT OnThreadDestroy() override;
  platform::HRESULT OnThreadStartPlay() override;
  platform::HRESULT DoBufferProcessingLoop() override;

 private:
  // The clip's length in 100-ns units, 0 until the session reports it.
  platform::REFERENCE_TIME Duration();
  bool IsVideo() const { return m_isVideo; }

  SeekableClipFilter* m_pOwner;
  std::atomic<bool> m_streaming{false};
  bool m_isVideo;
  int m_bSeekingMaster;
  std::atomic<double> m_dRateSeeking{1.0};
};

}  // namespace TarvoXIE
