/*
 * Moves blocks of clip data from a producer to a pin's streaming thread through a fixed ring of
 * slots, and answers the graph's seeking calls. A producer takes a permit from m_hFreeSlots,
 * copies its block into the ring under m_queueLock and raises m_hSampleEvent;
 * DoBufferProcessingLoop takes blocks out through FillBuffer and GetSample and delivers them
 * downstream. The quit, flush and end events wake both sides. UpdateFromSeek has to flush, stop,
 * empty the queue and restart in that order. Sizes, formats and clip times come from the owning
 * filter.
 */
#include "TarvoXIE/FileSource/RVSourceStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/core/Clock.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"
#include "platform/media/MediaResults.h"
#include "shared/LogHook.h"

namespace TarvoXIE {

using Shared::LogFrameScope;
using Shared::LogLine;
using Shared::LogScope;

using namespace platform;

namespace {

constexpr char kSource[] = "FileSource/RVSourceStream";

// Both waits are shared by all streams in the process. They are atomic because SetWaitsForTesting
// may change them while producers and streaming threads read them.
std::atomic<uint32_t> g_putWaitMs{CRVSourceStream::kPutWaitMs};
std::atomic<uint32_t> g_sampleWaitMs{CRVSourceStream::kSampleWaitMs};

void Step(int line, const char* text) { LogLine("(%s:%i) %s\n", kSource, line, text); }
void Failure(int line, const char* text) { LogLine("### FAILURE ### (%s:%i) %s\n", kSource, line, text); }

uint32_t ElapsedMs(uint64_t since) { return static_cast<uint32_t>(NowMs() - since); }

// The ring's indices and count are uint8_t, so 300 becomes 255. The lower bound turns 0 into 1,
// which also keeps the modulo in QueueInSlot and GetSample from dividing by zero.
uint8_t ClampQueueLength(int length) { return static_cast<uint8_t>(std::clamp(length, 1, 255)); }

}  // namespace

void CRVSourceStream::SetWaitsForTesting(uint32_t putWaitMs, uint32_t sampleWaitMs) {
  g_putWaitMs = putWaitMs == 0 ? kPutWaitMs : putWaitMs;
  g_sampleWaitMs = sampleWaitMs == 0 ? kSampleWaitMs : sampleWaitMs;
}

CRVSourceStream::CRVSourceStream(CSource* filter, const OLECHAR* pinName, int queueLength)
    : CSourceStream("CRVSourceStream", nullptr, filter, pinName),
      m_hFreeSlots(ClampQueueLength(queueLength), ClampQueueLength(queueLength)),
      m_queueLength(ClampQueueLength(queueLength)) {
  LogScope("CRVSourceStream::CRVSourceStream");
  ScopedLock hold(m_formatLock);
  // A failed allocation leaves m_slots null instead of throwing. QueueInSlot then answers
  // kPutNoSlots and GetSample kSampleNoEvents.
  m_slots.reset(new (std::nothrow) Slot[m_queueLength]);
}

CRVSourceStream::~CRVSourceStream() {
  // Raised before the lock is taken, so a thread waiting in WaitForSlot or GetSample wakes. The
  // slots then go under m_queueLock, which a copy in progress still holds.
  m_hQuitEvent.Set();
  ScopedLock hold(m_queueLock);
  m_slots.reset();
}

HRESULT CRVSourceStream::GetMediaType(CMediaType* type) { return GetMediaType(0, type); }

uint32_t CRVSourceStream::PutWaitMs() { return g_putWaitMs; }

int CRVSourceStream::PutSample(const BYTE* data, LONG length, REFERENCE_TIME start) {
  const int waited = WaitForSlot(g_putWaitMs);
  if (waited == kWaitTimeout) return kPutDone;
  if (waited != kPutDone) return waited;
  return QueueInSlot(data, length, start);
}

int CRVSourceStream::WaitForSlot(uint32_t waitMs) {
  // Acquire answers 0 for a permit and a higher number for one of the listed events. The three
  // events are manual-reset, so one that is set keeps turning producers away until it is reset.
  const int woken = m_hFreeSlots.Acquire(waitMs, {&m_hQuitEvent, &m_hFlushEvent, &m_hEofEvent});
  if (woken == kWaitTimeout) return kWaitTimeout;
  return woken == 0 ? kPutDone : kPutStopped;
}

void CRVSourceStream::CancelSlot() { m_hFreeSlots.Release(); }

// The caller must hold a permit from WaitForSlot. The permit stays with the queued block until
// GetSample takes the block out or EmptyQueue discards it.
int CRVSourceStream::QueueInSlot(const BYTE* data, LONG length, REFERENCE_TIME start) {
  {
    ScopedLock hold(m_queueLock);
    if (!m_slots || m_count >= m_queueLength) {
      // The reservation goes back, so the free count stays the number of empty slots.
      m_hFreeSlots.Release();
      return m_slots ? kPutQueueFull : kPutNoSlots;
    }
    Slot& slot = m_slots[m_write];
    // With 10 slots the index after 9 is 0. A full ring and an empty one both have m_write equal
    // to m_read, so m_count is what tells them apart.
    m_write = static_cast<uint8_t>((m_write + 1) % m_queueLength);
    ++m_count;
    // A negative length counts as 0: the block carries no bytes but still takes a slot and keeps
    // its start time.
    const LONG size = std::max<LONG>(length, 0);
    // A slot's buffer is kept between blocks and replaced only when too small. After a block of
    // 4000 bytes, one of 3000 reuses the buffer and one of 5000 allocates anew.
    if (slot.capacity < size) {
      slot.data.reset(new (std::nothrow) BYTE[static_cast<size_t>(size)]);
      slot.capacity = slot.data ? size : 0;
      if (!slot.data) return kPutNoMemory;
    }
    if (size > 0 && data != nullptr) std::memcpy(slot.data.get(), data, static_cast<size_t>(size));
    slot.length = size;
    slot.start = start;
  }
  // Raised after the lock is released, so the woken streaming thread does not run straight into a
  // lock still held here.
  m_hSampleEvent.Set();
  return kPutDone;
}

// Folds GetSample's results into two: kSampleReady gives S_OK, even for an empty sample, and the
// end, a flush, quit or a failure gives S_FALSE. DoBufferProcessingLoop ends its run on S_FALSE.
HRESULT CRVSourceStream::FillBuffer(IMediaSample* sample) {
  LogFrameScope("CRVSourceStream::FillBuffer");
  if (sample == nullptr) return E_POINTER;
  if (GetSample(sample) == kSampleReady) {
    Step(__LINE__, "S_OK");
    return S_OK;
  }
  Failure(__LINE__, "S_FALSE");
  return S_FALSE;
}

int CRVSourceStream::GetSample(IMediaSample* sample) {
  LogFrameScope("CRVSourceStream::GetSample");
  Step(__LINE__, "entering...");
  sample->SetTime(nullptr, nullptr);
  if (!m_hQuitEvent.Valid() || !m_hEofEvent.Valid() || !m_hFlushEvent.Valid() || !m_slots) {
    Failure(__LINE__, "NULL == _m_hFrameEvent || ... done.");
    return kSampleNoEvents;
  }
  Step(__LINE__, "attempt to WaitForMultipleObjects...");
  // The answer is a position in this list: 0 quit, 1 end, 2 flush, 3 sample. The switch below
  // depends on that order.
  int woken = WaitAny({&m_hQuitEvent, &m_hEofEvent, &m_hFlushEvent, &m_hSampleEvent}, g_sampleWaitMs);
  // The end event is manual-reset and stays set, so this check repeats on later calls. With three
  // blocks left, three calls are turned into 3 and the fourth finds m_count at 0 and reports the
  // end. A flush cancels this, since the blocks are then to be thrown away.
  if (woken == 1 && !m_hFlushEvent.IsSet()) {
    // The end comes after the clip's last blocks were queued: they go out before it.
    ScopedLock hold(m_queueLock);
    if (m_count > 0) woken = 3;
  }
  Step(__LINE__, "WaitForMultipleObjects finished.");
  sample->SetActualDataLength(0);
  sample->SetTime(nullptr, nullptr);
  sample->SetDiscontinuity(FALSE);
  sample->SetPreroll(FALSE);
  sample->SetSyncPoint(TRUE);
  switch (woken) {
    case 1: Step(__LINE__, "EOF Signaled. done."); return kSampleEndOfFile;
    case 2: Step(__LINE__, "EOS Signaled. done."); return kSampleFlushed;
    // An empty sample counts as ready, so the loop delivers it and goes back to CheckRequest
    // instead of taking a pause in the data for the end.
    case kWaitTimeout: return kSampleReady;
    case 3: break;
    default: Failure(__LINE__, "WAIT_OBJECT_0 + 1 != dw. done"); return kSampleQuit;
  }
  // Held to the end of the method. The slot's permit goes back before its bytes are copied, and a
  // producer that takes that permit has to wait for this lock before it can write.
  ScopedLock hold(m_queueLock);
  // The signal can outlive the blocks it announced (a block queued while the one before was
  // taken): with none left this is a wait that found nothing, not the stream's end.
  if (m_count == 0) return kSampleReady;
  m_hFreeSlots.Release();
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || buffer == nullptr) {
    Failure(__LINE__, "pSample->GetPointer. done.");
    return kSampleNoBuffer;
  }
  Slot& slot = m_slots[m_read];
  m_read = static_cast<uint8_t>((m_read + 1) % m_queueLength);
  --m_count;
  sample->SetTime(&slot.start, nullptr);
  // The mark set by OnThreadStartPlay goes out once, on the first queued block of a run. Empty
  // samples return earlier and leave it pending.
  sample->SetDiscontinuity(m_bDiscontinuity);
  m_bDiscontinuity = 0;
  sample->SetSyncPoint(TRUE);
  // A block longer than the buffer is delivered cut to the buffer, with the length that was copied.
  const LONG copied = std::min({slot.length, GetBufferSize(), sample->GetSize()});
  if (copied > 0) std::memcpy(buffer, slot.data.get(), static_cast<size_t>(copied));
  sample->SetActualDataLength(copied);
  slot.length = 0;
  // The event is auto-reset, so two blocks queued before one wait wake the thread once. Raising it
  // again while blocks remain keeps the second from lying there until another block arrives.
  if (m_count > 0) m_hSampleEvent.Set();
  Step(__LINE__, "new frame. done.");
  return kSampleReady;
}

void CRVSourceStream::EmptyQueue() {
  ScopedLock hold(m_queueLock);
  m_hSampleEvent.Reset();
  // Taken before the count is cleared, because one permit goes back for each queued block and none
  // for a slot a producer has reserved but not filled. With 10 slots, 4 queued and 1 reserved, 5
  // permits are free before and 9 after.
  const uint8_t queued = m_count;
  m_write = 0;
  m_count = 0;
  m_read = 0;
  for (uint8_t i = 0; i < queued; ++i) m_hFreeSlots.Release();
}

HRESULT CRVSourceStream::OnThreadDestroy() {
  EmptyQueue();
  return S_OK;
}

// A pin name other than exactly "VideoOutput", a null one included, makes this a sound pin.
CRVSourceStreamSeekable::CRVSourceStreamSeekable(SeekableClipFilter* filter, const OLECHAR* pinName,
                                                 bool seekingMaster)
    : CRVSourceStream(filter, pinName, kQueueLength),
      m_pOwner(filter),
      m_isVideo(std::u16string_view(pinName != nullptr ? pinName : u"") == u"VideoOutput"),
      m_bSeekingMaster(seekingMaster ? 1 : 0) {}

HRESULT CRVSourceStreamSeekable::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // The class has two interface-bearing bases, so each cast picks the base whose pointer the
  // caller will use. A plain this could point at the wrong one.
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
  if (iid == IID_PinQualityControl) return GetInterface(static_cast<IQualityControl*>(this), out);
  return CRVSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT CRVSourceStreamSeekable::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!IsVideo()) {
    // Fetched before m_formatLock is taken, so the owner is not called with that lock held.
    const WAVEFORMATEX format = m_pOwner->SoundFormat();
    ScopedLock hold(m_formatLock);
    AM_MEDIA_TYPE made{};
    const HRESULT hr = CreateAudioMediaType(&format, &made, TRUE);
    if (FAILED(hr)) return hr;
    *type = made;
    // The format block allocated for made is released here, after the assignment, and on the
    // success path alone.
    FreeMediaType(made);
    return S_OK;
  }
  // This wait comes before the state lock is taken, so other users of the lock are not held up by
  // it. The height is then passed negated, which in a bitmap header means rows stored from the top
  // down: 320 by 240 goes in as 320 and -240.
  if (!m_pOwner->WaitPinsReady()) return E_FAIL;
  ScopedLock hold(*m_pOwner->pStateLock());
  int width = 0;
  int height = 0;
  m_pOwner->PictureSize(&width, &height);
  *type = MakeRgb24VideoType(width, -height, 0);
  return type->IsValid() ? S_OK : E_OUTOFMEMORY;
}

// A video pin compares just the major type and subtype, so an RGB24 type of another size passes. A
// sound pin requires the whole type to equal its own.
HRESULT CRVSourceStreamSeekable::CheckMediaType(const CMediaType* type) {
  LogScope("CRVSourceStreamSeekable::CheckMediaType");
  if (IsVideo()) {
    if (type->majortype == MEDIATYPE_Video && type->subtype == MEDIASUBTYPE_RGB24) {
      Step(__LINE__, "Ok!");
      return S_OK;
    }
    Failure(__LINE__, "No!");
    return S_FALSE;
  }
  CMediaType own;
  if (GetMediaType(0, &own) != S_OK) return E_FAIL;
  return own == *type ? S_OK : S_FALSE;
}

// Asked again for each delivered block. If the picture grows after DecideBufferSize, this number
// grows but the allocator's buffer does not, which is why GetSample also limits the copy to the
// sample's own size.
LONG CRVSourceStreamSeekable::GetBufferSize() {
  if (!IsVideo()) return kAudioBufferSize;
  int width = 0;
  int height = 0;
  m_pOwner->PictureSize(&width, &height);
  return static_cast<LONG>(ImageSize24(width, height));
}

HRESULT CRVSourceStreamSeekable::DecideBufferSize(IMemAllocator* allocator,
                                                  ALLOCATOR_PROPERTIES* properties) {
  if (allocator == nullptr || properties == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES wanted = *properties;
  wanted.cBuffers = 1;
  wanted.cbBuffer = GetBufferSize();
  if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may report success and still grant less than was asked, so the granted count and
  // size are compared as well.
  return actual.cBuffers < wanted.cBuffers || actual.cbBuffer < wanted.cbBuffer ? E_FAIL : S_OK;
}

// m_streaming is looked at only after a wait has timed out, so a pin without a streaming thread
// still takes blocks while slots are free.
int CRVSourceStreamSeekable::WaitForStreamSlot() {
  for (;;) {
    const int waited = WaitForSlot(PutWaitMs());
    if (waited != kWaitTimeout) return waited;
    if (!m_streaming) return kPutNotStreaming;
    // Still streaming: the graph is paused or slow, and nothing may be skipped.
    LogLine("queue full, waiting on.\n");
  }
}

int CRVSourceStreamSeekable::PutSample(const BYTE* data, LONG length, REFERENCE_TIME start) {
  const int waited = WaitForStreamSlot();
  if (waited != kPutDone) return waited;
  return QueueInSlot(data, length, start < 0 ? 0 : start);
}

HRESULT CRVSourceStreamSeekable::FillBuffer(IMediaSample* sample) {
  LogFrameScope("CRVSourceStreamSeekable::FillBuffer");
  if (sample == nullptr) {
    Failure(__LINE__, "NULL == pms");
    return E_POINTER;
  }
  sample->SetMediaTime(nullptr, nullptr);
  sample->SetTime(nullptr, nullptr);
  return CRVSourceStream::FillBuffer(sample);
}

HRESULT CRVSourceStreamSeekable::OnThreadCreate() {
  // A flush event left set would make GetSample answer kSampleFlushed at once and WaitForSlot turn
  // producers away.
  m_hFlushEvent.Reset();
  // The clip's end is the filter's to clear (when its first stream starts, and on a seek): a pin
  // whose thread starts after a short clip already ended keeps the end, or its stream never ends.
  m_streaming = true;
  // m_streaming is already true here, so a producer set going by this call waits on a full queue
  // instead of giving up after one timeout.
  m_pOwner->StartPlaying();
  return S_OK;
}

HRESULT CRVSourceStreamSeekable::OnThreadDestroy() {
  // Cleared before the owner is told, so a producer waiting on a full queue leaves at its next
  // timeout. The queue is emptied last, which also discards blocks queued up to then.
  m_streaming = false;
  m_pOwner->StopPlaying();
  return CRVSourceStream::OnThreadDestroy();
}

REFERENCE_TIME CRVSourceStreamSeekable::Duration() {
  int64_t first = 0;
  int64_t length = 0;
  int64_t current = 0;
  if (m_pOwner->SessionTimes(&first, &length, &current) < 0) return 0;
  // The session counts in milliseconds and the graph in 100-ns units: 5000 ms becomes 50,000,000.
  return length * kUnitsPerMs;
}

HRESULT CRVSourceStreamSeekable::OnThreadStartPlay() {
  LogScope("CRVSourceStreamSeekable::OnThreadStartPlay");
  const uint64_t began = NowMs();
  m_bDiscontinuity = 1;
  if (!m_pOwner->WaitPinsReady()) return S_FALSE;
  DeliverNewSegment(m_pOwner->SeekBase(), Duration(), m_dRateSeeking);
  LogLine("Timing: %u ms.\n", ElapsedMs(began));
  return S_OK;
}

// Runs from one start to the next stop, end, flush or failure. Once GetDeliveryBuffer succeeds,
// each path releases the sample exactly once; DecideBufferSize asks for a single buffer, so one
// kept back could starve the next request.
HRESULT CRVSourceStreamSeekable::DoBufferProcessingLoop() {
  LogFrameScope("CRVSourceStreamSeekable::DoBufferProcessingLoop");
  const uint64_t began = NowMs();
  auto timing = [began](const char* step) { LogLine("%s, Timing: %u ms.\n", step, ElapsedMs(began)); };
  OnThreadStartPlay();
  Command command;
  do {
    while (!CheckRequest(&command)) {
      timing("GetDeliveryBuffer");
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        LogLine("GetDeliveryBuffer failed.\n");
        // The clip connection is gone: end the loop rather than retry for ever.
        if (!m_pOwner->WaitPinsReady()) return S_FALSE;
        // The pause keeps a failing allocator from spinning the thread, and the retry passes
        // through CheckRequest, so a stop command still gets in.
        SleepMs(1);
        continue;
      }
      timing("FillBuffer");
      hr = FillBuffer(sample);
      if (hr == S_FALSE) {
        timing("S_FALSE");
        sample->Release();
        // A flush (a seek, or the filter stopping) ends this run only: the stream goes on, so
        // the renderers are told of no end.
        if (!m_hFlushEvent.IsSet()) DeliverEndOfStream();
        return S_OK;
      }
      if (FAILED(hr)) {
        timing("ELSE");
        sample->Release();
        DeliverEndOfStream();
        m_pSourceFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
      REFERENCE_TIME start = 0;
      REFERENCE_TIME stop = 0;
      // An empty sample has no time set, so GetTime fails and the sample goes on untimed. A block
      // has a start without a stop, which GetTime still reports as a success.
      const HRESULT timed = sample->GetTime(&start, &stop);
      // The filter stamps each block with its clip time less the segment's start, so that a
      // renderer's position (the segment's start plus the sample's) is the clip's own time of what
      // it shows. The first block of a run keeps its time: rebased to 0, a clip whose first picture
      // is at 180 ms would count its play from that picture and its seeks from the clip's stamps.
      if (SUCCEEDED(timed)) sample->SetTime(&start, nullptr);
      REFERENCE_TIME stream = 0;
      m_pSourceFilter->StreamTime(&stream);
      LogLine("GetTime: hr=0x%08X, start: %u, stop: %u, stream:%u, ", static_cast<uint32_t>(timed),
              static_cast<uint32_t>(start / kUnitsPerMs), static_cast<uint32_t>(stop / kUnitsPerMs),
              static_cast<uint32_t>(stream / kUnitsPerMs));
      timing("Deliver");
      hr = Deliver(sample);
      timing("Release");
      sample->Release();
      if (FAILED(hr)) return S_OK;
    }
  } while (ContinueAfterCommand(command));
  return S_FALSE;
}

// The flush event goes first, to wake the streaming thread and any waiting producer, and
// DeliverBeginFlush frees a delivery blocked downstream; without these Stop could wait long. The
// event is reset before Pause, or the new run would end at once. Without a thread there is nothing
// to flush, and the next run announces its own segment.
void CRVSourceStreamSeekable::UpdateFromSeek() {
  LogScope("CRVSourceStreamSeekable::UpdateFromSeek");
  if (!ThreadExists()) return;
  const uint64_t began = NowMs();
  auto timing = [began](const char* step) { LogLine("%s, Timing: %u ms.\n", step, ElapsedMs(began)); };
  LogLine("ThreadExists\n");
  m_hFlushEvent.Set();
  timing("DeliverBeginFlush");
  DeliverBeginFlush();
  timing("Stop");
  Stop();
  // Blocks from before the seek never reach the new segment.
  EmptyQueue();
  timing("DeliverEndFlush");
  DeliverEndFlush();
  m_hFlushEvent.Reset();
  timing("Pause");
  Pause();
  LogLine("Timing: %u ms.\n", ElapsedMs(began));
}

HRESULT CRVSourceStreamSeekable::Notify(IBaseFilter*, Quality quality) {
  LogScope("CRVSourceStreamSeekable::IQualityControl::Notify");
  LogLine("type: %s, proportion: %i, late: %u, timestamp: %u.\n",
          quality.Type == Flood ? "flood" : "need more", quality.Proportion,
          static_cast<uint32_t>(quality.Late), static_cast<uint32_t>(quality.TimeStamp));
  return S_FALSE;
}

HRESULT CRVSourceStreamSeekable::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                  AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

HRESULT CRVSourceStreamSeekable::CheckCapabilities(DWORD*) { return S_OK; }

HRESULT CRVSourceStreamSeekable::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = Duration();
  return S_OK;
}

// SetPositions checks a stop position but stores none, so the stop is the clip's end.
HRESULT CRVSourceStreamSeekable::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }

// Answers with the latest time handed to a pin, whereas GetPositions reports the session's own
// current position. The two can differ.
HRESULT CRVSourceStreamSeekable::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  *current = m_pOwner->LastDelivered();
  return S_OK;
}

HRESULT CRVSourceStreamSeekable::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                              DWORD stopFlags) {
  LogScope("CRVSourceStreamSeekable::SetPositions");
  if (stopFlags != 0) {
    if (stop == nullptr) return E_POINTER;
    if ((stopFlags & ~AM_SEEKING_PositioningBitsMask) != 0) return E_INVALIDARG;
  }
  // Splits the positioning mode from the modifier bits. With flags of 0 the mode is 0 too, so
  // neither branch below reads current, which may then be null.
  const DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
  if (currentFlags != 0) {
    if (current == nullptr) return E_POINTER;
    if (positioning != AM_SEEKING_AbsolutePositioning && positioning != AM_SEEKING_RelativePositioning)
      return E_INVALIDARG;
  }
  REFERENCE_TIME target = 0;
  {
    // Covers the reading of the last delivered time and is released before SeekToTime. For a
    // relative seek, 50,000,000 delivered and a move of -20,000,000 give 30,000,000, the clip's
    // third second.
    ScopedLock hold(*m_pOwner->pStateLock());
    if (positioning == AM_SEEKING_AbsolutePositioning) {
      target = *current;
      LogLine("Seek to absolute position: %u.\n", static_cast<uint32_t>(target / kUnitsPerMs));
    } else if (positioning == AM_SEEKING_RelativePositioning) {
      target = m_pOwner->LastDelivered() + *current;
    }
  }
  // Only the seeking master passes the seek on; another pin answers S_OK without acting, so a
  // graph that asks both pins moves the clip once.
  if (currentFlags != 0 && m_bSeekingMaster && m_pOwner->SeekToTime(target) != 0) {
    Failure(__LINE__, "FAILED.");
    return S_FALSE;
  }
  return S_OK;
}

HRESULT CRVSourceStreamSeekable::GetPositions(LONGLONG* current, LONGLONG* stop) {
  LogScope("CRVSourceStreamSeekable::GetPositions");
  const uint64_t began = NowMs();
  int64_t first = 0;
  int64_t length = 0;
  int64_t now = 0;
  if (m_pOwner->SessionTimes(&first, &length, &now) < 0) return E_FAIL;
  if (current != nullptr) *current = now * kUnitsPerMs;
  if (stop != nullptr) *stop = length * kUnitsPerMs;
  LogLine("Timing: %u ms.\n", ElapsedMs(began));
  return S_OK;
}

HRESULT CRVSourceStreamSeekable::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  const HRESULT hr = GetPositions(nullptr, latest);
  if (SUCCEEDED(hr) && earliest != nullptr) *earliest = 0;
  return hr;
}

HRESULT CRVSourceStreamSeekable::SetRate(double rate) {
  LogScope("CRVSourceStreamSeekable::SetRate");
  LogLine("rate: %u.\n", static_cast<uint32_t>(rate * 1000));
  // Also turns away zero and negative rates. The new rate is stored before UpdateFromSeek, because
  // the restarted run reads it for its new segment.
  if (rate < kSlowestRate) return E_INVALIDARG;
  m_dRateSeeking = rate;
  m_pOwner->SessionSetRate(rate);
  UpdateFromSeek();
  return S_OK;
}

HRESULT CRVSourceStreamSeekable::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = m_dRateSeeking;
  return S_OK;
}

}  // namespace TarvoXIE
