#include "TarvoXIE/FileSource/RVSourceFilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "codecs/Image/DibHeader.h"
#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Clock.h"
#include "platform/core/DestroyInPlace.h"
#include "platform/core/Utf16.h"
#include "platform/media/MediaFormats.h"
#include "shared/LogHook.h"
#include "transport/Packet/FixedItems.h"
#include "transport/Packet/FramePacket.h"

namespace TarvoXIE {

using Shared::LogFrameScope;
using Shared::LogLine;
using Shared::LogScope;
using Shared::MemAlloc;

using namespace platform;

namespace {

constexpr char kSource[] = "FileSource/RVSourceFilter";
// Shown until Load names a clip.
constexpr char16_t kDemonstrationClip[] = u"rvvp:demo.rvv";
// Where the picture header keeps its height (a bitmap information header).
constexpr size_t kHeaderHeightOffset = 8;

std::atomic<uint32_t> g_pinsReadyWaitMs{CRVSourceFilter::kPinsReadyWaitMs};

void Failure(int line, const char* text) { LogLine("### FAILURE ### (%s:%i) %s\n", kSource, line, text); }

HRESULT Text(BSTR* out, const char* text) {
  if (out == nullptr) return E_POINTER;
  *out = BstrFromUtf8(text);
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Turns bottom-up rows into top-down ones in place.
void FlipRows(uint8_t* bits, int stride, int rows) {
  for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(bits + static_cast<size_t>(top) * stride, bits + static_cast<size_t>(top + 1) * stride,
                     bits + static_cast<size_t>(bottom) * stride);
}

}  // namespace

void PinsReadyState::Reset() {
  std::lock_guard hold(m_lock);
  m_state = kWaiting;
}

void PinsReadyState::SetReady() {
  {
    std::lock_guard hold(m_lock);
    if (m_state == kClosed) return;
    m_state = kReady;
  }
  m_changed.notify_all();
}

void PinsReadyState::SetIdle() {
  {
    std::lock_guard hold(m_lock);
    if (m_state == kClosed) return;
    m_state = kIdle;
  }
  m_changed.notify_all();
}

void PinsReadyState::Close() {
  {
    std::lock_guard hold(m_lock);
    m_state = kClosed;
  }
  m_changed.notify_all();
}

PinsReadyState::State PinsReadyState::Get() {
  std::lock_guard hold(m_lock);
  return m_state;
}

PinsReadyState::State PinsReadyState::Wait(uint32_t timeoutMs) {
  std::unique_lock hold(m_lock);
  m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return m_state != kWaiting; });
  return m_state;
}

void CRVSourceFilter::SetPinsReadyWaitForTesting(uint32_t ms) {
  g_pinsReadyWaitMs = ms == 0 ? kPinsReadyWaitMs : ms;
}

CUnknown* CRVSourceFilter::CreateInstance(IUnknown* outer, HRESULT* hr) {
  auto* filter = new (std::nothrow) CRVSourceFilter(outer);
  if (filter == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
  return filter;
}

CRVSourceFilter::CRVSourceFilter(IUnknown* outer, Transport::LoaderFactories factories)
    : SeekableClipFilter(kClipSourceFilterName, outer, CLSID_RVSourceFilter),
      CPersistStream(outer, nullptr),
      m_pszFileName(kDemonstrationClip),
      m_wfx(PcmFormat(8000, 1, 16)) {
  m_Loader = std::make_unique<Transport::CLoader>(static_cast<Transport::IPlayerSite*>(this),
                                                  Transport::kModeClipFile, std::move(factories));
  // Sound leaves through the audio pin only, never through a sound output of the loader.
  m_Loader->SetSoundOutput(0);
  if (m_Loader->CreateThread()) m_Loader->Start();
}

CRVSourceFilter::~CRVSourceFilter() {
  // A producer waiting for room gives up, and no wait for the pins outlasts the filter.
  for (CRVSourceStreamSeekable* pin : {m_pVideoPin.load(), m_pAudioPin.load()})
    if (pin != nullptr) pin->m_hQuitEvent.Set();
  m_hPinsReady.Close();
  // The loader goes first: its thread calls into the pins and buffers, which the base removes.
  // It is deleted in place, so that a callback it waits for still finds it.
  platform::DestroyInPlace(m_Loader);
}

HRESULT CRVSourceFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  LogScope("CRVSourceFilter::NonDelegatingQueryInterface");
  HRESULT hr = E_POINTER;
  if (out == nullptr) {
    hr = E_POINTER;
  } else if (iid == IID_IFileSourceFilter) {
    hr = GetInterface(static_cast<IFileSourceFilter*>(this), out);
  } else if (iid == IID_IAMMediaContent) {
    hr = GetInterface(static_cast<IAMMediaContent*>(this), out);
  } else if (iid == IID_IAMOpenProgress) {
    hr = GetInterface(static_cast<IAMOpenProgress*>(this), out);
  } else if (iid == IID_IClipStopReason) {
    hr = GetInterface(static_cast<IClipStopReason*>(this), out);
  } else if (iid == IID_IPersistStream) {
    hr = GetInterface(static_cast<IPersistStream*>(this), out);
  } else {
    hr = SeekableClipFilter::NonDelegatingQueryInterface(iid, out);
  }
  LogLine("QueryInterface: %s.\n", GuidToString(iid).c_str());
  LogLine("hr: 0x%08X.\n", static_cast<uint32_t>(hr));
  return hr;
}

HRESULT CRVSourceFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_RVSourceFilter;
  return S_OK;
}

HRESULT CRVSourceFilter::Load(const OLECHAR* fileName, const AM_MEDIA_TYPE*) {
  LogScope("CRVSourceFilter::Load");
  if (fileName == nullptr) return E_INVALIDARG;
  {
    ScopedLock hold(m_cStateLock);
    // One filter plays one clip: a second Load would open a second session under pins that were
    // made, and are connected, for the first.
    if (m_loaded) {
      Failure(__LINE__, "already loaded.");
      return E_UNEXPECTED;
    }
    m_loaded = true;
    m_hPinsReady.Reset();
    m_pszFileName = fileName;
  }
  LogLine("loading file: %s.\n", Utf16ToUtf8(fileName).c_str());
  if (Connect() != kConnectDone) {
    m_hPinsReady.SetIdle();
    return E_FAIL;
  }
  return WaitPinsReady() ? S_OK : E_FAIL;
}

HRESULT CRVSourceFilter::GetCurFile(OLECHAR**, AM_MEDIA_TYPE*) { return E_NOTIMPL; }

int CRVSourceFilter::Connect() {
  LogScope("CRVSourceFilter::Connect");
  if (m_bConnected) return kConnectDone;
  m_hPinsReady.Reset();
  LogLine("attempt to m_Loader.SetMode...\n");
  m_Loader->SetMode(Transport::kModeClipFile);
  std::string source;
  {
    ScopedLock hold(m_cStateLock);
    source = Utf16ToUtf8(m_pszFileName);
  }
  if (source.empty()) return kConnectEmptyName;
  auto packet = std::unique_ptr<Transport::CFramePacket>(new (std::nothrow) Transport::CFramePacket(0));
  if (!packet) return kConnectNoPacket;
  std::unique_ptr<Transport::CBandwidthItem> bandwidth(new (std::nothrow)
                                                           Transport::CBandwidthItem(kConnectBandwidth, 0));
  if (!bandwidth) return kConnectNoItem;
  if (!packet->AddItem(bandwidth)) return kConnectItemRefused;
  m_Loader->Disconnect();
  LogLine("attempt to m_Loader.SetSrc...\n");
  if (!m_Loader->SetSrc(source.c_str(), 1, std::move(packet), kBufferTimeMs)) return kConnectSourceRefused;
  LogLine("done.\n");
  m_bConnected = 1;
  return kConnectDone;
}

HRESULT CRVSourceFilter::Stop() {
  // Set before the lock: a producer waiting for room in a paused pin's queue leaves its wait.
  for (CRVSourceStreamSeekable* pin : {m_pVideoPin.load(), m_pAudioPin.load()})
    if (pin != nullptr) pin->m_hFlushEvent.Set();
  return SeekableClipFilter::Stop();
}

// The pins made for the clip stay the filter's once its connection has ended (the loader refused
// a frame while the graph was starting them): the graph must still start each of them, so that
// every one of its renderers is told of the end and the graph reports it.
int CRVSourceFilter::GetPinCount() {
  if (m_hPinsReady.Get() != PinsReadyState::kClosed && !WaitPinsReady()) return 0;
  return SeekableClipFilter::GetPinCount();
}

CBasePin* CRVSourceFilter::GetPin(int n) {
  if (m_hPinsReady.Get() != PinsReadyState::kClosed && !WaitPinsReady()) return nullptr;
  return SeekableClipFilter::GetPin(n);
}

bool CRVSourceFilter::WaitPinsReady() {
  switch (m_hPinsReady.Wait(g_pinsReadyWaitMs)) {
    case PinsReadyState::kReady: return true;
    case PinsReadyState::kClosed: SignalEndOfStreams(); return false;
    default: return false;
  }
}

void CRVSourceFilter::SignalEndOfStreams() {
  for (CRVSourceStreamSeekable* pin : {m_pVideoPin.load(), m_pAudioPin.load()})
    if (pin != nullptr) pin->m_hEofEvent.Set();
}

void CRVSourceFilter::ResetEndOfStreams() {
  for (CRVSourceStreamSeekable* pin : {m_pVideoPin.load(), m_pAudioPin.load()})
    if (pin != nullptr) pin->m_hEofEvent.Reset();
}

// The loader plays while any pin streams. Counting the threads keeps one pin's restart after a
// seek from stopping the loader, and ending the other pin's stream, under the pin that still runs.
void CRVSourceFilter::StartPlaying() {
  if (m_streams.fetch_add(1) != 0) return;
  m_bStopped = 0;
  if (m_hPinsReady.Get() == PinsReadyState::kReady) {
    ResetEndOfStreams();
    m_Loader->Play();
  }
}

void CRVSourceFilter::StopPlaying() {
  int running = m_streams.load();
  do {
    if (running <= 0) return;
  } while (!m_streams.compare_exchange_weak(running, running - 1));
  if (running != 1) return;
  if (m_bStopped.exchange(1) == 0) {
    SignalEndOfStreams();
    m_Loader->Stop();
  }
}

int CRVSourceFilter::SeekToTime(REFERENCE_TIME time) {
  LogScope("CRVSourceFilter::SeekToTime");
  if (!WaitPinsReady()) return kSeekNoPins;
  // The whole seek holds the lock, so the loader thread takes no block between the loader's seek
  // and the pins' restart: the first block after it is the landing place's, and none is lost to
  // the flush.
  ScopedLock hold(m_cStateLock);
  LogLine("SeekToTime: %u.\n", static_cast<uint32_t>(time / kUnitsPerMs));
  int64_t reached = 0;
  if (m_Loader->SeekToTime(time / kUnitsPerMs, &reached) != 0) return kSeekFailed;
  // The new segment starts at the time asked for, and the blocks from there on are stamped from
  // it, so that the renderers' positions are clip times. Where the session says it landed is not
  // the base: it may tell a byte position's time, far from the frames found there.
  m_rtSeekTarget = std::max<REFERENCE_TIME>(time, 0);
  m_rtBase = m_rtSeekTarget;
  m_rtLast = m_rtBase.load();
  ++m_seekGeneration;
  LogLine("SeekedToTime: %u.\n", static_cast<uint32_t>(reached));
  // A clip that had played to its end plays again from the landing place: its streams are no
  // longer at their end, and the loader, which stopped reading there, reads on.
  ResetEndOfStreams();
  for (CRVSourceStreamSeekable* pin : {m_pVideoPin.load(), m_pAudioPin.load()})
    if (pin != nullptr) pin->UpdateFromSeek();
  if (!m_bStopped) m_Loader->Play();
  return kSeekDone;
}

void CRVSourceFilter::PictureSize(int* width, int* height) {
  if (width != nullptr) *width = m_iWidth;
  if (height != nullptr) *height = m_iHeight;
}

int CRVSourceFilter::SessionTimes(int64_t* first, int64_t* length, int64_t* current) {
  uint64_t times[3] = {};
  const int result = m_Loader->GetTimes(&times[0], &times[1], &times[2]);
  if (result != 0) return result < 0 ? result : kTimesUnknown;
  if (first != nullptr) *first = static_cast<int64_t>(times[0]);
  if (length != nullptr) *length = static_cast<int64_t>(times[1]);
  if (current != nullptr) *current = static_cast<int64_t>(times[2]);
  return kTimesRead;
}

void CRVSourceFilter::SessionSetRate(double rate) { m_Loader->SetRate(rate); }

HRESULT CRVSourceFilter::QueryProgress(LONGLONG* total, LONGLONG* current) {
  LogScope("CRVSourceFilter::QueryProgress");
  const uint64_t began = NowMs();
  if (total == nullptr || current == nullptr) return E_POINTER;
  if (!WaitPinsReady()) return E_FAIL;
  int64_t available = 0;
  int64_t size = 0;
  int64_t position = 0;
  if (m_Loader->GetProgress(&available, &size, &position) == 0) {
    *current = available;
    *total = size;
    LogLine("%s, Timing: %u ms.\n", "S_OK", static_cast<uint32_t>(NowMs() - began));
    return S_OK;
  }
  *current = 0;
  *total = 0;
  LogLine("Timing: %u ms.\n", static_cast<uint32_t>(NowMs() - began));
  return E_FAIL;
}

HRESULT CRVSourceFilter::AbortOperation() {
  m_hPinsReady.Close();
  return S_OK;
}

void CRVSourceFilter::OnConnected() {
  int width = -1;
  int height = -1;
  const bool sized = m_Loader->GetVideoSize(&width, &height) != 0;
  const bool sound = m_Loader->HasAudio() != 0;
  ScopedLock hold(m_cStateLock);
  if (!sized || width <= 0 || height == 0) {
    m_iWidth = 0;
    m_iHeight = 0;
  } else if (m_pVideoPin == nullptr) {
    // A negative height only says the rows come top to bottom; the pin always declares that.
    m_iWidth = width;
    m_iHeight = std::abs(height);
    auto* pin = new (std::nothrow) CRVSourceStreamSeekable(this, u"VideoOutput", true);
    if (pin == nullptr) return;
    m_pVideoPin = pin;
  }
  if (sound && m_pAudioPin == nullptr) {
    auto* pin = new (std::nothrow) CRVSourceStreamSeekable(this, u"AudioOutput", m_pVideoPin == nullptr);
    if (pin == nullptr) return;
    m_pAudioPin = pin;
  }
  m_hPinsReady.SetReady();
}

void CRVSourceFilter::OnDisconnected() {
  m_bConnected = 0;
  m_hPinsReady.Close();
  SignalEndOfStreams();
}

void CRVSourceFilter::OnEndOfStream() {
  // Under the lock a seek holds: an end the loader found before the seek would otherwise end the
  // streams that play on from the seek's place, before the landing picture came.
  ScopedLock hold(m_cStateLock);
  if (!m_Loader->EndCameBeforeLastSeek()) SignalEndOfStreams();
}

void CRVSourceFilter::OnLoadedVideo(int width, int height) {
  LogFrameScope("CRVSourceFilter::OnLoadedVideo");
  LogLine("enter...\n");
  int64_t timeMs = 0;
  int size = 0;
  int generation = 0;
  {
    ScopedLock hold(m_cStateLock);
    const int rows = std::abs(height);
    const int stride = Codecs::DibStride24(width);
    if (width <= 0 || rows == 0) return;
    size = stride * rows;
    if (!m_pFrameBuffer || m_frameCapacity < size) {
      m_pFrameBuffer.reset(static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(size), false)));
      m_frameCapacity = m_pFrameBuffer ? size : 0;
      if (!m_pFrameBuffer) return;
    }
    uint8_t header[Transport::CLoader::kHeaderSize] = {};
    if (!m_Loader->GetFrame(m_pFrameBuffer.get(), size, header, &timeMs)) return;
    if (m_pVideoPin == nullptr) return;
    generation = m_seekGeneration;
    // The pin's type was agreed for one size: a picture of another size would not fit its
    // buffers, so it is left out.
    if (width != m_iWidth || rows != m_iHeight) {
      Failure(__LINE__, "picture size differs from the pin's; dropped.");
      return;
    }
    // The pin declares rows top to bottom; the header's positive height means bottom to top.
    if (static_cast<int32_t>(LoadLE32(header + kHeaderHeightOffset)) > 0)
      FlipRows(m_pFrameBuffer.get(), stride, rows);
  }
  // Only this thread touches the frame buffer, so it is read without the lock.
  Deliver(m_pVideoPin, m_pFrameBuffer.get(), size, timeMs, generation);
  LogLine("video.\n");
}

void CRVSourceFilter::OnLoadedAudio(const uint8_t*, int) {
  LogFrameScope("CRVSourceFilter::OnLoadedAudio");
  int64_t timeMs = 0;
  int length = 0;
  int generation = 0;
  {
    ScopedLock hold(m_cStateLock);
    uint8_t* buffer = m_pAudioBuffer.release();
    const int got = m_Loader->GetFrameAudio(&buffer, &m_audioCapacity, &length, &timeMs);
    m_pAudioBuffer.reset(buffer);
    if (!got || m_pAudioPin == nullptr) return;
    generation = m_seekGeneration;
  }
  Deliver(m_pAudioPin, m_pAudioBuffer.get(), length, timeMs, generation);
  LogLine("audio.\n");
  LogLine("done.\n");
}

void CRVSourceFilter::Deliver(CRVSourceStreamSeekable* pin, const uint8_t* data, int length, int64_t timeMs,
                              int seekGeneration) {
  if (pin->WaitForStreamSlot() != CRVSourceStream::kPutDone) return;
  ScopedLock hold(m_cStateLock);
  // A stop, seek or end that came while this thread waited leaves the block out.
  if (seekGeneration != m_seekGeneration || pin->m_hFlushEvent.IsSet() || pin->m_hEofEvent.IsSet() ||
      pin->m_hQuitEvent.IsSet()) {
    pin->CancelSlot();
    return;
  }
  const REFERENCE_TIME clipTime = timeMs * kUnitsPerMs;
  // A picture from before the time asked for comes only as the clip's last picture, when none
  // comes at or after that time: stamped before the segment's start, it is shown at once and the
  // renderer's position is its own clip time. Sound from before that time is left out.
  if (clipTime < m_rtSeekTarget && pin != m_pVideoPin.load()) {
    pin->CancelSlot();
    return;
  }
  pin->QueueInSlot(data, length, clipTime - m_rtBase);
  if (clipTime > m_rtLast) m_rtLast = clipTime;
}

HRESULT CRVSourceFilter::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                uint32_t*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CRVSourceFilter::get_AuthorName(BSTR* text) { return Text(text, "TarvoX"); }
HRESULT CRVSourceFilter::get_Title(BSTR* text) { return Text(text, "TarvoX video clip"); }
HRESULT CRVSourceFilter::get_Rating(BSTR* text) { return Text(text, ""); }
HRESULT CRVSourceFilter::get_Description(BSTR* text) {
  return Text(text, "A clip recorded by a TarvoX camera.");
}
HRESULT CRVSourceFilter::get_Copyright(BSTR* text) { return Text(text, ""); }

HRESULT CRVSourceFilter::GetStopReason(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  const std::string reason = m_Loader ? m_Loader->GetErrorText() : std::string();
  if (reason.empty()) return S_FALSE;
  return Text(text, reason.c_str());
}
HRESULT CRVSourceFilter::get_BaseURL(BSTR* text) { return Text(text, ""); }
HRESULT CRVSourceFilter::get_LogoURL(BSTR*) { return E_NOTIMPL; }
HRESULT CRVSourceFilter::get_LogoIconURL(BSTR*) { return E_NOTIMPL; }
HRESULT CRVSourceFilter::get_WatermarkURL(BSTR*) { return E_NOTIMPL; }
HRESULT CRVSourceFilter::get_MoreInfoURL(BSTR* text) { return Text(text, ""); }
HRESULT CRVSourceFilter::get_MoreInfoBannerImage(BSTR*) { return E_NOTIMPL; }
HRESULT CRVSourceFilter::get_MoreInfoBannerURL(BSTR*) { return E_NOTIMPL; }
HRESULT CRVSourceFilter::get_MoreInfoText(BSTR* text) { return Text(text, ""); }

}  // namespace TarvoXIE
