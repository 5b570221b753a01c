/*
 * Plays a fixed list of samples out of one pin. The stream keeps a cursor into the script:
 * FillBuffer takes the sample under it and steps on, and SeekTo places it anew. m_lock guards that
 * cursor, the discontinuity mark and the call count. Once the script is used up, FillBuffer
 * answers S_FALSE, either at once or after the next command arrives. The filter itself only builds
 * the stream and passes calls on to it.
 */
#include "platform/media/testing/ScriptedSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/media/MediaGuids.h"

namespace platform::Testing {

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
    : CSeekingSourceStream("scripted stream", nullptr, filter, pinName),
      m_type(type),
      m_script(std::move(script)),
      m_holdAtEnd(holdAtEnd) {}

HRESULT CScriptedStream::GetMediaType(CMediaType* type) {
  *type = m_type;
  return S_OK;
}

HRESULT CScriptedStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  // Starting at 1 keeps the requested buffer size above zero when the script is empty or carries
  // no data.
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

HRESULT CScriptedStream::FillBuffer(IMediaSample* sample) {
  ScriptedSample next;
  bool discontinuity = false;
  bool held = false;
  REFERENCE_TIME position = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Counts every call, including those that find the script used up and deliver nothing.
    ++m_fillCalls;
    position = Position();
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
  // The wait comes after m_lock is released, so FillCalls and SeekTo are not blocked while the pin
  // holds.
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

LONGLONG CScriptedStream::Duration() {
  LONGLONG duration = 0;
  for (const ScriptedSample& sample : m_script)
    if (sample.stop) duration = std::max(duration, *sample.stop);
  return duration;
}

// Skips samples that start before the position: with starts 0, 100 and 200, a seek to 150 leaves
// m_next at 2, and FillBuffer then stamps that sample 200 - 150 = 50. A sample without a start
// time ends the skipping.
void CScriptedStream::SeekTo(REFERENCE_TIME position) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_next = 0;
  while (m_next < m_script.size() && m_script[m_next].start && *m_script[m_next].start < position) ++m_next;
  m_discontinuity = true;
}

}  // namespace platform::Testing
