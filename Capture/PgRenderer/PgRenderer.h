#pragma once
// The capture graph's own renderer filters. Every stream of a capture graph ends in one of them
// where a window or a speaker would otherwise be: the video one holds a copy of the latest
// picture, the sound one accumulates samples until they are fetched. The capture ticks fetch
// them through the frame interfaces IVCapFCustom and IACapFCustom. The filters are made directly
// by VideoCreateInstance and AudioCreateInstance and are never registered.
//
// One renderer is three objects made and destroyed together: CPgRenderer (what callers hold), its
// filter and its input pin. The filter and the pin delegate their references to the CPgRenderer.
//
// Locks: a fetch (get_Frame) takes the filter lock, then the receive lock; Receive takes only the
// receive lock and holds it while the sample waits for its presentation time; Stop wakes that
// wait before the base class takes the filter lock, so the order is never reversed.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/media/BaseFilter.h"
#include "platform/media/InputPin.h"
#include "platform/media/PosPassThru.h"
#include "platform/sync/Event.h"

namespace Capture {

using platform::HRESULT;
using platform::REFIID;

// {092EDD31-58D8-4858-AE60-7D59B6C3799A}: the class id both renderers report, and the video selector.
inline constexpr platform::CLSID CLSID_PgRendererVideo = {
    0x092EDD31, 0x58D8, 0x4858, {0xAE, 0x60, 0x7D, 0x59, 0xB6, 0xC3, 0x79, 0x9A}};
// {B8FEF8A6-15D2-4E22-B815-86D01FE73747}: the sound selector.
inline constexpr platform::CLSID CLSID_PgRendererAudio = {
    0xB8FEF8A6, 0x15D2, 0x4E22, {0xB8, 0x15, 0x86, 0xD0, 0x1F, 0xE7, 0x37, 0x47}};
// {EEDD085A-E54A-48AF-B2E1-10635B27C583}
inline constexpr platform::IID IID_IVCapFCustom = {
    0xEEDD085A, 0xE54A, 0x48AF, {0xB2, 0xE1, 0x10, 0x63, 0x5B, 0x27, 0xC5, 0x83}};
// {5D50D31A-5256-4BDB-98C4-74E579776AAE}
inline constexpr platform::IID IID_IACapFCustom = {
    0x5D50D31A, 0x5256, 0x4BDB, {0x98, 0xC4, 0x74, 0xE5, 0x79, 0x77, 0x6A, 0xAE}};

// Hands out the latest picture in *frame: a zeroed MemAlloc block (freed by the caller with
// MemFree) of |width| x |height| blue-green-red pixels, first row at the top, rows unpadded. With force 0 and a lastFrameId, only a picture newer than
// *lastFrameId is handed out and *lastFrameId is updated; S_FALSE when there is none.
class IVCapFCustom : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_IVCapFCustom;
  virtual HRESULT get_Frame(uint8_t** frame, uint16_t* width, uint16_t* height, int force,
                            uint32_t* lastFrameId, int64_t* timeMs) = 0;

 protected:
  ~IVCapFCustom() = default;
};

// All sound received since the previous fetch (16-bit mono PCM at 8000 Hz) in a block the caller
// frees with MemFree; S_FALSE when none waits. timeMs: the time of the last sample.
class IACapFCustom : public platform::IUnknown {
 public:
  static constexpr const platform::IID& kIid = IID_IACapFCustom;
  virtual HRESULT get_Frame(uint8_t** block, uint32_t* size, int64_t* timeMs) = 0;

 protected:
  ~IACapFCustom() = default;
};

// Pictures larger than this on either side are refused, so a format cannot make the renderer
// take unbounded memory.
inline constexpr int kMaxPictureSide = 4096;
// The sound buffer is made 40 times the sample that starts it, at least 40 x 2000 bytes.
inline constexpr uint32_t kSoundBufferFactor = 40;
inline constexpr uint32_t kSoundBufferMinSample = 2000;
// Longest sound sample taken (larger ones are dropped and counted): 10 s of 8 kHz 16-bit mono.
inline constexpr uint32_t kMaxSoundSample = 160000;
// Longest wait of a sample for its presentation time when it tells no end (Stop ends it sooner).
inline constexpr uint32_t kMaxPresentationWaitMs = 5000;
// How often a sample that arrived while the graph pauses looks whether it runs yet.
inline constexpr uint32_t kPausedPollMs = 5;

class CPgRenderer;
class CPgRendererFilter;

class CPgRendererInputPin : public platform::CRenderedInputPin {
 public:
  CPgRendererInputPin(CPgRenderer* owner, CPgRendererFilter* filter, platform::CriticalSection* filterLock,
                      platform::CriticalSection* receiveLock, HRESULT* hr, const platform::OLECHAR* name);
  ~CPgRendererInputPin() override;

  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(platform::REFERENCE_TIME, platform::REFERENCE_TIME, double) override {
    return platform::S_OK;
  }
  HRESULT Receive(platform::IMediaSample* sample) override;

  // Keeps what the sample carries (under the receive lock).
  virtual HRESULT RawReceive(platform::IMediaSample* sample) = 0;

 protected:
  CPgRenderer* m_pPgRenderer;
  platform::CriticalSection* m_pReceiveLock;
  uint8_t* m_lpFrame = nullptr;  // MemAlloc
  int64_t m_llSampleTime = 0;    // milliseconds
};

class CPgRendererInputVideoPin final : public CPgRendererInputPin {
 public:
  CPgRendererInputVideoPin(CPgRenderer* owner, CPgRendererFilter* filter,
                           platform::CriticalSection* filterLock, platform::CriticalSection* receiveLock,
                           HRESULT* hr);

  // Uncompressed 24-bit video with a VIDEOINFOHEADER, at most kMaxPictureSide on each side.
  HRESULT CheckMediaType(const platform::CMediaType* type) override;
  HRESULT RawReceive(platform::IMediaSample* sample) override;
  HRESULT GetFrame(uint8_t** frame, uint16_t* width, uint16_t* height, int force, uint32_t* lastFrameId,
                   int64_t* timeMs);

 protected:
  // The connection's type sets the picture size.
  HRESULT SetMediaType(const platform::CMediaType* type) override;

 private:
  void SetPictureSize(int32_t width, int32_t height);

  int16_t m_nWidth = 0;
  int16_t m_nHeight = 0;  // positive: rows bottom to top
  uint32_t m_dwCurrentFrameID = 0;
  size_t m_nFrameCapacity = 0;
};

class CPgRendererInputAudioPin final : public CPgRendererInputPin {
 public:
  CPgRendererInputAudioPin(CPgRenderer* owner, CPgRendererFilter* filter,
                           platform::CriticalSection* filterLock, platform::CriticalSection* receiveLock,
                           HRESULT* hr);

  // Only PCM, 1 channel, 8000 Hz, 16 bits, block alignment 2, no extra bytes.
  HRESULT CheckMediaType(const platform::CMediaType* type) override;
  HRESULT RawReceive(platform::IMediaSample* sample) override;
  HRESULT GetFrame(uint8_t** block, uint32_t* size, int64_t* timeMs);
  // Bytes of sound dropped: waiting sound discarded on overflow and samples too long to take.
  uint64_t DroppedBytes() const { return m_llDropped.load(); }

 private:
  uint32_t m_dwSize = 0;
  uint32_t m_dwBufferSize = 0;
  std::atomic<uint64_t> m_llDropped{0};
};

class CPgRendererFilter : public platform::CBaseFilter {
 public:
  CPgRendererFilter(CPgRenderer* owner, platform::IUnknown* controlling,
                    platform::CriticalSection* filterLock);
  ~CPgRendererFilter() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT GetClassID(platform::CLSID* clsid) override;
  HRESULT Run(platform::REFERENCE_TIME start) override;
  HRESULT Stop() override;
  int GetPinCount() override { return 1; }
  platform::CBasePin* GetPin(int n) override;

  virtual HRESULT GetMediaPositionInterface(REFIID iid, void** out);

  // Holds a sample until its presentation time, at most for its own duration; Stop releases it.
  void WaitStart(platform::REFERENCE_TIME start, platform::REFERENCE_TIME stop);
  // Releases a sample waiting in WaitStart (a flush or a stop).
  void WakeWaitingSample();
  void ResetMediaTime();
  void RegisterMediaTime(platform::IMediaSample* sample);
  void EOS();

 protected:
  CPgRenderer* m_pPgRenderer;
  platform::Event m_hEvent{platform::EventKind::Auto};
  // Made on first demand under the filter lock; the streaming thread reads it without that lock,
  // which a fetch holds while it waits for the receive lock.
  std::atomic<platform::CRendererPosPassThru*> m_pPosition{nullptr};
};

class CPgRendererVideoFilter final : public CPgRendererFilter, public IVCapFCustom {
 public:
  using CPgRendererFilter::CPgRendererFilter;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT get_Frame(uint8_t** frame, uint16_t* width, uint16_t* height, int force, uint32_t* lastFrameId,
                    int64_t* timeMs) override;
};

class CPgRendererAudioFilter final : public CPgRendererFilter, public IACapFCustom {
 public:
  using CPgRendererFilter::CPgRendererFilter;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT get_Frame(uint8_t** block, uint32_t* size, int64_t* timeMs) override;
};

class CPgRenderer final : public platform::CUnknown {
 public:
  // selector: CLSID_PgRendererVideo or CLSID_PgRendererAudio. *result: S_OK, E_OUTOFMEMORY, or
  // E_FAIL for an unknown selector.
  CPgRenderer(const platform::CLSID& selector, platform::IUnknown* controlling, HRESULT* result);
  ~CPgRenderer() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  CPgRendererFilter* m_pFilter = nullptr;
  CPgRendererInputPin* m_pPin = nullptr;
  platform::CriticalSection m_FilterLock;
  platform::CriticalSection m_ReceiveLock;
};

// Each makes a renderer and returns its IUnknown with one reference, or null with *result
// E_OUTOFMEMORY (or the construction's failure).
platform::IUnknown* VideoCreateInstance(platform::IUnknown* controlling, HRESULT* result);
platform::IUnknown* AudioCreateInstance(platform::IUnknown* controlling, HRESULT* result);

}  // namespace Capture
