#include "platform/media/testing/ScriptedSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/media/MediaGuids.h"
#include "platform/media/MediaTimeFormat.h"

namespace platform {

CScriptedSource::CScriptedSource(const CMediaType& type, std::vector<ScriptedSample> script, bool holdAtEnd)
    : CSource("scripted source", nullptr, kClassId) {
  m_pStream = new (std::nothrow) CScriptedStream(this, type, std::move(script), holdAtEnd);
}

ComPtr<CScriptedSource> CScriptedSource::Make(const CMediaType& type, std::vector<ScriptedSample> script,
                                               bool holdAtEnd) {
  return ComPtr<CScriptedSource>(new (std::nothrow) CScriptedSource(type, std::move(script), holdAtEnd));
}

IPin* CScriptedSource::Output() { return m_pStream; }

int CScriptedSource::FillCalls() { return m_pStream->FillCalls(); }

CScriptedStream::CScriptedStream(CSource* filter, const CMediaType& type, std::vector<ScriptedSample> script,
                                 bool holdAtEnd, const OLECHAR* pinName)
    : CSourceStream("scripted stream", nullptr, filter, pinName),
      m_type(type),
      m_script(std::move(script)),
      m_holdAtEnd(holdAtEnd) {}

HRESULT CScriptedStream::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT CScriptedStream::GetMediaType(CMediaType* type) {
  *type = m_type;
  return S_OK;
}

HRESULT CScriptedStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  size_t largest = 1;
  for (const ScriptedSample& sample : m_script) largest = std::max(largest, sample.data.size());
  ALLOCATOR_PROPERTIES wanted = *properties;
  wanted.cBuffers = std::max<LONG>(wanted.cBuffers, 1);
  wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, static_cast<LONG>(largest));
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(&wanted, &actual);
}

int CScriptedStream::FillCalls() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_fillCalls;
}

HRESULT CScriptedStream::OnThreadStartPlay() {
  REFERENCE_TIME position;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    position = m_position;
  }
  return DeliverNewSegment(position, INT64_MAX, 1.0);
}

HRESULT CScriptedStream::FillBuffer(IMediaSample* sample) {
  ScriptedSample next;
  bool discontinuity = false;
  bool held = false;
  REFERENCE_TIME position = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_fillCalls;
    position = m_position;
    if (m_next < m_script.size()) {
      next = m_script[m_next++];
      discontinuity = m_discontinuity;
      m_discontinuity = false;
    } else if (m_holdAtEnd) {
      held = true;
    } else {
      return S_FALSE;
    }
  }
  if (held) {
    // Wait for the next command, then end this run quietly.
    RequestEvent().Wait(kInfinite);
    return S_FALSE;
  }
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  if (!next.data.empty()) std::memcpy(buffer, next.data.data(), next.data.size());
  sample->SetActualDataLength(static_cast<LONG>(next.data.size()));
  if (next.start) {
    // Times are relative to the segment, which starts at the seek position.
    REFERENCE_TIME start = *next.start - position;
    REFERENCE_TIME stop = next.stop ? *next.stop - position : start;
    sample->SetTime(&start, next.stop ? &stop : nullptr);
  }
  sample->SetDiscontinuity(discontinuity);
  sample->SetSyncPoint(TRUE);
  if (next.type) sample->SetMediaType(&*next.type);
  return S_OK;
}

HRESULT CScriptedStream::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                  AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
  return S_OK;
}
HRESULT CScriptedStream::CheckCapabilities(DWORD*) { return S_OK; }
HRESULT CScriptedStream::IsFormatSupported(const GUID* format) { return MediaTimeFormat::IsSupported(format); }
HRESULT CScriptedStream::QueryPreferredFormat(GUID* format) { return MediaTimeFormat::Preferred(format); }
HRESULT CScriptedStream::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }
HRESULT CScriptedStream::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }
HRESULT CScriptedStream::SetTimeFormat(const GUID* format) { return MediaTimeFormat::Set(format); }
HRESULT CScriptedStream::GetDuration(LONGLONG* duration) {
  *duration = 0;
  for (const ScriptedSample& sample : m_script)
    if (sample.stop) *duration = std::max(*duration, *sample.stop);
  return S_OK;
}
HRESULT CScriptedStream::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }
HRESULT CScriptedStream::GetCurrentPosition(LONGLONG* current) {
  std::lock_guard<std::mutex> hold(m_lock);
  *current = m_position;
  return S_OK;
}
HRESULT CScriptedStream::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                           const GUID* sourceFormat) {
  return MediaTimeFormat::Convert(target, targetFormat, source, sourceFormat);
}

HRESULT CScriptedStream::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
  if ((currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning || current == nullptr)
    return S_OK;
  const bool streaming = ThreadExists();
  if (streaming) {
    DeliverBeginFlush();
    Stop();
    DeliverEndFlush();
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_position = *current;
    m_next = 0;
    while (m_next < m_script.size() && m_script[m_next].start && *m_script[m_next].start < m_position) ++m_next;
    m_discontinuity = true;
  }
  if (streaming) Pause();
  return S_OK;
}

HRESULT CScriptedStream::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current != nullptr) GetCurrentPosition(current);
  if (stop != nullptr) GetStopPosition(stop);
  return S_OK;
}
HRESULT CScriptedStream::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest != nullptr) *earliest = 0;
  if (latest != nullptr) GetDuration(latest);
  return S_OK;
}
HRESULT CScriptedStream::SetRate(double rate) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_rate = rate;
  return S_OK;
}
HRESULT CScriptedStream::GetRate(double* rate) {
  std::lock_guard<std::mutex> hold(m_lock);
  *rate = m_rate;
  return S_OK;
}
HRESULT CScriptedStream::GetPreroll(LONGLONG* preroll) {
  *preroll = 0;
  return S_OK;
}

}  // namespace platform
