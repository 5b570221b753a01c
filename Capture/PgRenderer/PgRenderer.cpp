/*
 * Renders captured video or sound into memory, from where a caller fetches it through get_Frame.
 * CPgRenderer joins one filter with one input pin, both chosen by the class id. On the streaming
 * thread, Receive holds the receive lock, waits for the sample's presentation time and lets
 * RawReceive store it: the video pin keeps the latest picture, the sound pin queues bytes.
 * get_Frame takes the filter lock and then the receive lock, so code that holds the receive lock
 * must not wait for the filter lock.
 */
#include "Capture/PgRenderer/PgRenderer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/media/GraphInterfaces.h"
#include "platform/media/MediaGuids.h"
#include "shared/LogHook.h"
#include "shared/Memory.h"

namespace Capture {

using namespace platform;

namespace {

constexpr const char* kSourceFile = "PgRenderer.ax\\PgRenderer";

void Step(int line, const char* text) { Shared::LogLine("(%s:%i) %s\n", kSourceFile, line, text); }
void Failure(int line, const char* text) {
  Shared::LogLine("### FAILURE ### (%s:%i) %s\n", kSourceFile, line, text);
}

// Bytes of one stored row: 3 bytes a pixel, rounded up to 4.
size_t StrideOf(int width) {
  // The + 3 and the mask round up: a width of 5 gives 15 bytes and a stride of 16, while 160 gives
  // 480 and stays. The sign is dropped because stored sizes may be negative.
  return (static_cast<size_t>(std::abs(width)) * 3 + 3) & ~static_cast<size_t>(3);
}

// The bitmap header of a video format block, or null when the block is too short for it.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return nullptr;
  // The two format blocks hold the bitmap header at different offsets, so the format type decides
  // which layout is read and which length is required. The result points into the type's own block
  // and ends with it.
  if (type.formattype == FORMAT_VideoInfo2) {
    if (type.cbFormat < sizeof(VIDEOINFOHEADER2)) return nullptr;
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  if (type.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
  return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
}

// Zero would describe no picture. Negative sides pass, since a negative height marks a picture
// stored top row first.
bool SideFits(LONG side) { return side != 0 && side >= -kMaxPictureSide && side <= kMaxPictureSide; }

}  // namespace

// --- CPgRendererInputPin ---

CPgRendererInputPin::CPgRendererInputPin(CPgRenderer* owner, CPgRendererFilter* filter,
                                         CriticalSection* filterLock, CriticalSection* receiveLock,
                                         HRESULT* hr, const OLECHAR* name)
    : CRenderedInputPin(nullptr, filter, filterLock, hr, name),
      m_pPgRenderer(owner),
      m_pReceiveLock(receiveLock) {}

// One buffer field serves both kinds of pin, so the derived pins need no clean-up of their own.
CPgRendererInputPin::~CPgRendererInputPin() { Shared::MemFree(m_lpFrame); }

// The receive lock is held through the wait as well, so a reader in GetFrame may have to wait
// until the sample is due. WaitStart and RegisterMediaTime work without the filter lock; taking it
// here could deadlock with get_Frame, which holds it while it waits for this lock.
HRESULT CPgRendererInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  ScopedLock hold(*m_pReceiveLock);
  const HRESULT streaming = CheckStreaming();
  // S_FALSE, the answer during a flush, is handed back as it is and the sample is not touched.
  if (streaming != S_OK) return streaming;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  // Sample times count units of 100 ns, so 5000000 becomes 500 ms. A sample without a time leaves
  // the last one in place.
  if (timed) m_llSampleTime = start / 10000;
  if (m_pPgRenderer == nullptr || m_pPgRenderer->m_pFilter == nullptr) return S_OK;
  // The wait comes before storing, so that a picture can be fetched only from its presentation
  // time on.
  if (timed) m_pPgRenderer->m_pFilter->WaitStart(start, stop);
  m_pPgRenderer->m_pFilter->RegisterMediaTime(sample);
  const HRESULT hr = RawReceive(sample);
  if (FAILED(hr)) Failure(__LINE__, "FAILED(hr).");
  return hr;
}

HRESULT CPgRendererInputPin::EndOfStream() {
  if (m_pPgRenderer == nullptr || m_pPgRenderer->m_pFilter == nullptr) return S_OK;
  // The position object hears of the end before the base class handles it.
  m_pPgRenderer->m_pFilter->EOS();
  const HRESULT hr = CRenderedInputPin::EndOfStream();
  if (FAILED(hr)) Failure(__LINE__, "CRenderedInputPin::EndOfStream. done.");
  return hr;
}

HRESULT CPgRendererInputPin::BeginFlush() {
  // A sample waiting for its presentation time is let go, so that the flush (a seek upstream)
  // does not wait for it.
  const HRESULT hr = CRenderedInputPin::BeginFlush();
  // Waking comes after the base has begun the flush: samples that follow are then turned away by
  // CheckStreaming. The woken sample itself goes on and is stored, as WaitStart reports nothing
  // back.
  if (m_pPgRenderer != nullptr && m_pPgRenderer->m_pFilter != nullptr)
    m_pPgRenderer->m_pFilter->WakeWaitingSample();
  return hr;
}

HRESULT CPgRendererInputPin::EndFlush() {
  if (m_pPgRenderer == nullptr || m_pPgRenderer->m_pFilter == nullptr) return S_OK;
  // Clears the old media time before the pin takes samples again, so a position from before the
  // seek is not reported.
  m_pPgRenderer->m_pFilter->ResetMediaTime();
  return CRenderedInputPin::EndFlush();
}

// --- Video pin ---

CPgRendererInputVideoPin::CPgRendererInputVideoPin(CPgRenderer* owner, CPgRendererFilter* filter,
                                                   CriticalSection* filterLock, CriticalSection* receiveLock,
                                                   HRESULT* hr)
    : CPgRendererInputPin(owner, filter, filterLock, receiveLock, hr, u"Video") {}

// Tells two refusals apart: E_INVALIDARG when there is no usable video type at all, S_FALSE for
// video that is not uncompressed 24-bit or whose sides do not fit. The pin's state is not changed.
HRESULT CPgRendererInputVideoPin::CheckMediaType(const CMediaType* type) {
  Shared::LogScope("CPgRendererInputVideoPin::CheckMediaType");
  if (type == nullptr) {
    Failure(__LINE__, "NULL == pmtIn. done.");
    return E_INVALIDARG;
  }
  if (type->majortype != MEDIATYPE_Video) {
    Failure(__LINE__, "MEDIATYPE_Video != (*pmtIn->Type()). done.");
    return E_INVALIDARG;
  }
  const BITMAPINFOHEADER* header = BitmapHeaderOf(*type);
  if (header == nullptr) {
    Failure(__LINE__, "NULL == pvi. done.");
    return E_INVALIDARG;
  }
  // A proposal only changes the picture size once it is accepted (SetMediaType): a refused
  // type must not leave a size that the stored picture does not have.
  if (header->biCompression != BI_RGB || header->biBitCount != 24 || !SideFits(header->biWidth) ||
      !SideFits(header->biHeight)) {
    Step(__LINE__, "false. done.");
    return S_FALSE;
  }
  Step(__LINE__, "success. done.");
  return S_OK;
}

HRESULT CPgRendererInputVideoPin::SetMediaType(const CMediaType* type) {
  // The base has to accept the type first; after a failure the old size and picture stay.
  const HRESULT hr = CPgRendererInputPin::SetMediaType(type);
  if (SUCCEEDED(hr) && type != nullptr) {
    if (const BITMAPINFOHEADER* header = BitmapHeaderOf(*type)) {
      // RawReceive and GetFrame work with the size under this lock, so it must not change between
      // their size calculation and their copy.
      ScopedLock hold(*m_pReceiveLock);
      SetPictureSize(header->biWidth, header->biHeight);
    }
  }
  return hr;
}

// The caller holds the receive lock. The picture number is left alone, so numbers that readers
// remember stay valid across a change of size.
void CPgRendererInputVideoPin::SetPictureSize(int32_t width, int32_t height) {
  // The sign counts too: going from height 120 to -120 drops the picture, because its rows would
  // otherwise be read in the wrong order.
  if (width == m_nWidth && height == m_nHeight) return;
  // The stored picture no longer matches the size: none is handed out until the next sample.
  Shared::MemFree(m_lpFrame);
  m_lpFrame = nullptr;
  m_nFrameCapacity = 0;
  m_nWidth = static_cast<int16_t>(width);
  m_nHeight = static_cast<int16_t>(height);
}

// A sample that cannot be used is dropped with S_OK, so one bad sample does not stop the stream
// and the last picture stays available. Only a lack of memory is reported as a failure. Receive
// calls this with the receive lock held.
HRESULT CPgRendererInputVideoPin::RawReceive(IMediaSample* sample) {
  Shared::LogScope("CPgRendererInputVideoPin::RawReceive");
  AM_MEDIA_TYPE* carried = nullptr;
  // S_OK means that the format changes with this sample; without a change there is no type to
  // read. The type returned belongs to this method, so both ways out of the block free it.
  if (sample->GetMediaType(&carried) == S_OK && carried != nullptr) {
    const BITMAPINFOHEADER* header = BitmapHeaderOf(*carried);
    const bool usable = carried->subtype == MEDIASUBTYPE_RGB24 && header != nullptr &&
                        SideFits(header->biWidth) && SideFits(header->biHeight);
    if (!usable) {
      Step(__LINE__, "!RGB24. done.");
      DeleteMediaType(carried);
      return S_OK;
    }
    // Must come before DeleteMediaType, as the header lies inside the type's format block.
    SetPictureSize(header->biWidth, header->biHeight);
    DeleteMediaType(carried);
  }
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) {
    Step(__LINE__, "0 >= ulLength. done.");
    return S_OK;
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
    Failure(__LINE__, "FAILED(hr) || NULL == pbData. done.");
    return S_OK;
  }
  if (m_nWidth == 0 || m_nHeight == 0) return S_OK;
  // For 160 x 120 this is 120 rows of 480 bytes, 57600 in all.
  const size_t needed = static_cast<size_t>(std::abs(m_nHeight)) * StrideOf(m_nWidth);
  // A sample that is too short is dropped whole rather than stored in part. Of a longer one, only
  // the picture's bytes are copied.
  if (static_cast<size_t>(length) < needed) {
    Step(__LINE__, "ulLength < ulBytes. done.");
    return S_OK;
  }
  // The buffer grows whenever the picture needs more than it holds.
  if (m_lpFrame == nullptr || m_nFrameCapacity < needed) {
    Shared::MemFree(m_lpFrame);
    // Cleared before the allocation, so a failure leaves a null buffer with capacity 0 and the
    // next sample tries again.
    m_nFrameCapacity = 0;
    m_lpFrame = static_cast<uint8_t*>(Shared::MemAlloc(needed, false));
    if (m_lpFrame == nullptr) {
      Failure(__LINE__, "NULL == m_lpFrame. done.");
      return E_OUTOFMEMORY;
    }
    m_nFrameCapacity = needed;
  }
  std::memcpy(m_lpFrame, data, needed);
  // Counted only after a complete copy. GetFrame takes 0 to mean that no picture has come yet, and
  // readers compare the number to notice a new one.
  ++m_dwCurrentFrameID;
  return S_OK;
}

// Gives the caller its own copy from Shared::MemAlloc, top row first and without row padding.
// S_FALSE means nothing to hand out: no picture, or not a new one. A nonzero force returns the
// picture even if it was seen before, and then leaves lastFrameId as it is.
HRESULT CPgRendererInputVideoPin::GetFrame(uint8_t** frame, uint16_t* width, uint16_t* height, int force,
                                           uint32_t* lastFrameId, int64_t* timeMs) {
  Shared::LogScope("CPgRendererInputVideoPin::GetFrame");
  ScopedLock hold(*m_pReceiveLock);
  // Set at the start so that the early returns leave a defined time; the other outputs are not
  // written unless a picture is returned.
  if (timeMs != nullptr) *timeMs = 0;
  if (frame == nullptr) {
    Failure(__LINE__, "NULL == lpFrame. done.");
    return E_INVALIDARG;
  }
  if (m_lpFrame == nullptr || m_dwCurrentFrameID == 0) return S_FALSE;
  const size_t rows = static_cast<size_t>(std::abs(m_nHeight));
  // Stored rows are padded but returned rows are not: at width 161 a row takes 484 bytes in the
  // buffer and 483 in the copy.
  const size_t rowBytes = static_cast<size_t>(std::abs(m_nWidth)) * 3;
  const size_t stride = StrideOf(m_nWidth);
  // The stored picture was kept under the size it came with; a size set since then without a
  // new picture must not make the copy read past it.
  if (rows * stride > m_nFrameCapacity) return S_FALSE;
  if (force == 0 && lastFrameId != nullptr) {
    if (m_dwCurrentFrameID == *lastFrameId) return S_FALSE;
    *lastFrameId = m_dwCurrentFrameID;
  }
  uint8_t* out = static_cast<uint8_t*>(Shared::MemAlloc(rows * rowBytes, true));
  if (out == nullptr) {
    Failure(__LINE__, "NULL == *lpFrame");
    return E_OUTOFMEMORY;
  }
  // With height 120, returned row 0 comes from stored row 119 and row 119 from row 0; with height
  // -120 the order stays.
  for (size_t row = 0; row < rows; ++row) {
    // A positive height stores the bottom row first: flip it to top-down.
    const size_t source = m_nHeight > 0 ? rows - 1 - row : row;
    std::memcpy(out + row * rowBytes, m_lpFrame + source * stride, rowBytes);
  }
  *frame = out;
  // The signs only describe how the picture is stored, so callers get plain sizes.
  if (width != nullptr) *width = static_cast<uint16_t>(std::abs(m_nWidth));
  if (height != nullptr) *height = static_cast<uint16_t>(rows);
  if (timeMs != nullptr) *timeMs = m_llSampleTime;
  return S_OK;
}

// --- Sound pin ---

CPgRendererInputAudioPin::CPgRendererInputAudioPin(CPgRenderer* owner, CPgRendererFilter* filter,
                                                   CriticalSection* filterLock, CriticalSection* receiveLock,
                                                   HRESULT* hr)
    : CPgRendererInputPin(owner, filter, filterLock, receiveLock, hr, u"Audio") {}

// Accepts just one format: PCM, one channel, 8000 samples a second, 16 bits. Readers of the queued
// bytes therefore need no format with them.
HRESULT CPgRendererInputAudioPin::CheckMediaType(const CMediaType* type) {
  Shared::LogScope("CPgRendererInputAudioPin::CheckMediaType");
  if (type == nullptr) {
    Failure(__LINE__, "NULL == pmtIn. done.");
    return E_INVALIDARG;
  }
  if (type->majortype != MEDIATYPE_Audio) {
    Failure(__LINE__, "*pmtIn->Type. done.");
    return E_INVALIDARG;
  }
  // A PCM format block may end before cbSize, so the length test leaves that field out.
  if (type->pbFormat == nullptr || type->cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD)) {
    Failure(__LINE__, "NULL == pwf. done.");
    return E_INVALIDARG;
  }
  // The block is copied over zeros: a block without cbSize reads as 0 there and passes the test
  // below, and nothing is read past the block's end.
  WAVEFORMATEX format{};
  std::memcpy(&format, type->pbFormat, type->cbFormat < sizeof(format) ? type->cbFormat : sizeof(format));
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels != 1 || format.nSamplesPerSec != 8000 ||
      format.wBitsPerSample != 16 || format.nBlockAlign != 2 || format.cbSize != 0) {
    Step(__LINE__, "false. done.");
    return S_FALSE;
  }
  Step(__LINE__, "success. done.");
  return S_OK;
}

// Appends each sample to one buffer until GetFrame empties it, so sound is kept in order where
// video keeps just the latest picture. Receive calls this with the receive lock held.
HRESULT CPgRendererInputAudioPin::RawReceive(IMediaSample* sample) {
  Shared::LogScope("CPgRendererInputAudioPin::RawReceive");
  const LONG signedLength = sample->GetActualDataLength();
  if (signedLength <= 0) {
    Step(__LINE__, "0 >= lLength. done.");
    return S_OK;
  }
  const uint32_t length = static_cast<uint32_t>(signedLength);
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) {
    Failure(__LINE__, "FAILED(hr) || NULL == pbData. done.");
    return S_OK;
  }
  // An oversized sample is dropped and its bytes counted; the sound already queued stays.
  if (length > kMaxSoundSample) {
    m_llDropped += length;
    return S_OK;
  }
  // When nobody fetches the sound in time, the whole queue is given up, not the new sample.
  // Freeing the buffer also lets the next one be sized for this sample, which may be longer than
  // those before.
  if (m_lpFrame != nullptr && m_dwSize + length > m_dwBufferSize) {
    Step(__LINE__, "attempt to delete [] m_lpFrame...");
    m_llDropped += m_dwSize;
    Shared::MemFree(m_lpFrame);
    m_lpFrame = nullptr;
    m_dwSize = 0;
    m_dwBufferSize = 0;
  }
  if (m_lpFrame == nullptr) {
    // Room for kSoundBufferFactor samples of this length, with a least length so that a tiny first
    // sample does not lead to a tiny buffer.
    m_dwBufferSize = kSoundBufferFactor * (length > kSoundBufferMinSample ? length : kSoundBufferMinSample);
    m_lpFrame = static_cast<uint8_t*>(Shared::MemAlloc(m_dwBufferSize, false));
    if (m_lpFrame == nullptr) {
      // Keeps the size in step with the null buffer after a failure.
      m_dwBufferSize = 0;
      Failure(__LINE__, "NULL == m_lpFrame. done.");
      return E_OUTOFMEMORY;
    }
  }
  std::memcpy(m_lpFrame + m_dwSize, data, length);
  m_dwSize += length;
  return S_OK;
}

// Hands out everything queued as one block that the caller owns. The bytes are 16-bit mono at 8000
// Hz, 16000 a second, so 3200 bytes last 200 ms.
HRESULT CPgRendererInputAudioPin::GetFrame(uint8_t** block, uint32_t* size, int64_t* timeMs) {
  Shared::LogScope("CPgRendererInputAudioPin::GetFrame");
  ScopedLock hold(*m_pReceiveLock);
  if (timeMs != nullptr) *timeMs = 0;
  if (size == nullptr || block == nullptr) {
    Failure(__LINE__, "NULL == lpdwSize. done.");
    return E_POINTER;
  }
  // An empty queue is no error; block and size are left unwritten then.
  if (m_lpFrame == nullptr || m_dwSize == 0) return S_FALSE;
  uint8_t* out = static_cast<uint8_t*>(Shared::MemAlloc(m_dwSize, true));
  if (out == nullptr) {
    Failure(__LINE__, "NULL == *lpFrame. done.");
    return E_OUTOFMEMORY;
  }
  std::memcpy(out, m_lpFrame, m_dwSize);
  *block = out;
  *size = m_dwSize;
  // Empties the queue but keeps the buffer, so the next samples need no allocation. It is done
  // only after the copy succeeded, so a lack of memory loses no sound.
  m_dwSize = 0;
  // This is the start time of the last timed sample received, not of the block's first byte.
  if (timeMs != nullptr) *timeMs = m_llSampleTime;
  return S_OK;
}

// --- CPgRendererFilter ---

CPgRendererFilter::CPgRendererFilter(CPgRenderer* owner, IUnknown* controlling, CriticalSection* filterLock)
    : CBaseFilter(nullptr, controlling, filterLock, CLSID_PgRendererVideo), m_pPgRenderer(owner) {}

// The position object is created on demand and owned by the filter; if nobody asked for it, this
// deletes null.
CPgRendererFilter::~CPgRendererFilter() { delete m_pPosition.load(); }

HRESULT CPgRendererFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) return GetMediaPositionInterface(iid, out);
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT CPgRendererFilter::GetClassID(CLSID* clsid) {
  ScopedLock hold(*m_pLock);
  return CBaseFilter::GetClassID(clsid);
}

HRESULT CPgRendererFilter::Run(REFERENCE_TIME start) {
  // A wake-up left from the last stop must not release the first sample of this run early.
  m_hEvent.Reset();
  return CBaseFilter::Run(start);
}

// The wake-up has to come first: the waiting sample holds the receive lock, and get_Frame may hold
// the filter lock while it waits for that one. Taking the filter lock before waking could
// therefore last as long as the sample's wait.
HRESULT CPgRendererFilter::Stop() {
  Shared::LogScope("CPgRendererFilter::Stop");
  // Wakes a sample waiting for its time before the base takes the filter lock.
  m_hEvent.Set();
  ResetMediaTime();
  const HRESULT hr = CBaseFilter::Stop();
  if (FAILED(hr)) Failure(__LINE__, "FAILED(hr).");
  return hr;
}

// The filter has a single pin, owned by CPgRenderer and returned without an added reference. The
// result is null while the renderer is still being built.
CBasePin* CPgRendererFilter::GetPin(int n) {
  if (n != 0) return nullptr;
  if (m_pPgRenderer == nullptr) return nullptr;
  return m_pPgRenderer->m_pPin;
}

// Makes the position object at the first request and reuses it; the filter lock keeps two callers
// from making two.
HRESULT CPgRendererFilter::GetMediaPositionInterface(REFIID iid, void** out) {
  ScopedLock hold(*m_pLock);
  if (m_pPosition.load() == nullptr) {
    HRESULT hr = S_OK;
    auto* position = new (std::nothrow) CRendererPosPassThru(nullptr, GetOwner(), &hr, GetPin(0));
    if (position == nullptr) {
      Failure(__LINE__, "m_pPosition == NULL. done.");
      return E_OUTOFMEMORY;
    }
    // The constructor reports through hr, so an object can exist and still be unusable.
    if (FAILED(hr)) {
      delete position;
      return E_NOINTERFACE;
    }
    // Stored only once it is complete, because the streaming thread reads this pointer without the
    // filter lock.
    m_pPosition = position;
  }
  // The object was made with this filter's owner as its controlling unknown, so its plain
  // QueryInterface would lead back to that owner. The non-delegating one asks the object itself.
  return m_pPosition.load()->NonDelegatingQueryInterface(iid, out);
}

void CPgRendererFilter::WakeWaitingSample() { m_hEvent.Set(); }

void CPgRendererFilter::WaitStart(REFERENCE_TIME start, REFERENCE_TIME stop) {
  // A sample that arrives while the graph pauses on its way to running waits for the run: its
  // presentation time is known only once the run has given the start time.
  for (uint32_t paused = 0; m_State == State_Paused && paused < kMaxPresentationWaitMs;
       paused += kPausedPollMs)
    if (m_hEvent.Wait(kPausedPollMs)) return;  // stopped
  // A filter that is stopped, or still paused when the limit is reached, lets the sample through
  // without further waiting.
  if (m_State != State_Running) return;
  IReferenceClock* clock = m_pClock;
  // Without a clock there is nothing to time against, so samples are shown as they come.
  if (clock == nullptr) return;
  DWORD_PTR cookie = 0;
  // The clock sets m_hEvent at the run's start time plus the sample's start. Stop and BeginFlush
  // set the same event, so one wait serves both purposes.
  if (FAILED(clock->AdviseTime(m_tStart.load(), start, &m_hEvent, &cookie))) return;
  uint32_t waitMs = kMaxPresentationWaitMs;
  // The wait is no longer than the sample itself lasts: 400000 units of 100 ns make 40 ms. Without
  // a usable stop time the general limit holds.
  if (stop != 0 && stop > start) {
    const REFERENCE_TIME duration = (stop - start) / 10000;
    if (duration < static_cast<REFERENCE_TIME>(waitMs)) waitMs = static_cast<uint32_t>(duration);
  }
  m_hEvent.Wait(waitMs);
  // Withdraws the request after a wait that ended early, so its signal cannot release a later
  // sample too soon.
  clock->Unadvise(cookie);
}

// Does nothing until a position interface has been asked for, like the two methods below.
void CPgRendererFilter::ResetMediaTime() {
  if (CRendererPosPassThru* position = m_pPosition.load()) position->ResetMediaTime();
}

void CPgRendererFilter::RegisterMediaTime(IMediaSample* sample) {
  if (CRendererPosPassThru* position = m_pPosition.load()) position->RegisterMediaTime(sample);
}

void CPgRendererFilter::EOS() {
  if (CRendererPosPassThru* position = m_pPosition.load()) position->EOS();
}

HRESULT CPgRendererVideoFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Only the video filter answers to this interface; the sound filter has its own, and the shared
  // ones are left to the base.
  if (iid == IID_IVCapFCustom) return GetInterface(static_cast<IVCapFCustom*>(this), out);
  return CPgRendererFilter::NonDelegatingQueryInterface(iid, out);
}

// The cast relies on the constructor of CPgRenderer, which pairs the video filter with the video
// pin. The filter lock is held over the pin's GetFrame, which then takes the receive lock; this
// order must be kept.
HRESULT CPgRendererVideoFilter::get_Frame(uint8_t** frame, uint16_t* width, uint16_t* height, int force,
                                          uint32_t* lastFrameId, int64_t* timeMs) {
  ScopedLock hold(*m_pLock);
  if (m_pPgRenderer == nullptr) return E_FAIL;
  auto* pin = static_cast<CPgRendererInputVideoPin*>(m_pPgRenderer->m_pPin);
  if (pin == nullptr) return E_FAIL;
  return pin->GetFrame(frame, width, height, force, lastFrameId, timeMs);
}

HRESULT CPgRendererAudioFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IACapFCustom) return GetInterface(static_cast<IACapFCustom*>(this), out);
  return CPgRendererFilter::NonDelegatingQueryInterface(iid, out);
}

// Works like the video version: the sound filter is only ever paired with the sound pin, and the
// locks are taken in the same order.
HRESULT CPgRendererAudioFilter::get_Frame(uint8_t** block, uint32_t* size, int64_t* timeMs) {
  ScopedLock hold(*m_pLock);
  if (m_pPgRenderer == nullptr) return E_FAIL;
  auto* pin = static_cast<CPgRendererInputAudioPin*>(m_pPgRenderer->m_pPin);
  if (pin == nullptr) return E_FAIL;
  return pin->GetFrame(block, size, timeMs);
}

// --- CPgRenderer ---

CPgRenderer::CPgRenderer(const CLSID& selector, IUnknown* controlling, HRESULT* result)
    : CUnknown(controlling, nullptr) {
  Shared::LogScope("CPgRenderer::CPgRenderer");
  *result = E_FAIL;
  const bool video = selector == CLSID_PgRendererVideo;
  // An unknown class id leaves E_FAIL in the result and builds nothing.
  if (!video && selector != CLSID_PgRendererAudio) return;
  if (video)
    m_pFilter = new (std::nothrow) CPgRendererVideoFilter(this, GetOwner(), &m_FilterLock);
  else
    m_pFilter = new (std::nothrow) CPgRendererAudioFilter(this, GetOwner(), &m_FilterLock);
  if (m_pFilter == nullptr) {
    Failure(__LINE__, video ? "new CPgRendererVideoFilter." : "new CPgRendererAudioFilter.");
    *result = E_OUTOFMEMORY;
    // The object stays half built here; its destructor copes with the missing parts, and
    // CreateRenderer deletes it.
    return;
  }
  HRESULT hr = S_OK;
  // The pin comes second because it is given the filter. The two share the locks of this object.
  if (video)
    m_pPin = new (std::nothrow) CPgRendererInputVideoPin(this, m_pFilter, &m_FilterLock, &m_ReceiveLock, &hr);
  else
    m_pPin = new (std::nothrow) CPgRendererInputAudioPin(this, m_pFilter, &m_FilterLock, &m_ReceiveLock, &hr);
  if (m_pPin == nullptr) {
    Failure(__LINE__, video ? "new CPgRendererInputVideoPin." : "new CPgRendererInputAudioPin.");
    *result = E_OUTOFMEMORY;
    return;
  }
  *result = S_OK;
}

CPgRenderer::~CPgRenderer() {
  // Reverse order of construction: the pin holds a pointer to the filter, so it goes first.
  delete m_pPin;
  m_pPin = nullptr;
  delete m_pFilter;
  m_pFilter = nullptr;
}

HRESULT CPgRenderer::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // These interfaces belong to the filter, which was built with this object's owner as its
  // controlling unknown, so both appear to callers as one COM object. Asking a sound renderer for
  // the video interface reaches the filter as well and fails there.
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IACapFCustom ||
      iid == IID_IVCapFCustom || iid == IID_IMediaPosition || iid == IID_IMediaSeeking ||
      iid == IID_IPersist) {
    ScopedLock hold(m_FilterLock);
    if (m_pFilter == nullptr) {
      Failure(__LINE__, "NULL == m_pFilter. done.");
      return E_FAIL;
    }
    const HRESULT hr = m_pFilter->NonDelegatingQueryInterface(iid, out);
    if (FAILED(hr)) Failure(__LINE__, "FAILED(hr).");
    return hr;
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

namespace {

IUnknown* CreateRenderer(const CLSID& selector, IUnknown* controlling, HRESULT* result) {
  Shared::LogScope("CPgRenderer::CreateInstance");
  Step(__LINE__, "attempt to new CPgRenderer.");
  HRESULT local = E_FAIL;
  // The caller may pass no result; the constructor still needs a place to write to, and the test
  // below needs its value.
  HRESULT* out = result != nullptr ? result : &local;
  CPgRenderer* renderer = new (std::nothrow) CPgRenderer(selector, controlling, out);
  if (renderer == nullptr) {
    Failure(__LINE__, "NULL == pNewObject.");
    *out = E_OUTOFMEMORY;
    return nullptr;
  }
  // A renderer that failed part of the way is deleted here, so the caller gets either a working
  // object or null.
  if (FAILED(*out)) {
    delete renderer;
    return nullptr;
  }
  // An outer object that aggregates the renderer needs the non-delegating unknown to control its
  // lifetime. It is returned with one reference, which the caller has to release.
  IUnknown* unknown = renderer->GetNonDelegatingUnknown();
  unknown->AddRef();
  return unknown;
}

}  // namespace

// The two creators differ only in the class id, which decides the kind of filter and pin.
IUnknown* VideoCreateInstance(IUnknown* controlling, HRESULT* result) {
  return CreateRenderer(CLSID_PgRendererVideo, controlling, result);
}

IUnknown* AudioCreateInstance(IUnknown* controlling, HRESULT* result) {
  return CreateRenderer(CLSID_PgRendererAudio, controlling, result);
}

}  // namespace Capture
