/*
 * Accepts the media types its predicate allows and records what reaches it: samples with their
 * data, times and flags, the start of each segment, and a log of events in order. The callbacks
 * that fill the record and the tests that read it may run on different threads, so both take
 * m_lock, and each new entry wakes the waiting calls. The readers return copies, so a test can
 * look at them while the stream goes on.
 */
#include "platform/media/testing/RecordingSink.h"

#include <chrono>

#include "platform/media/MediaGuids.h"

namespace platform::Testing {

CRecordingSink::CRecordingSink(IUnknown* outer, const GUID& majorType, const GUID& subtype)
    : CRecordingSink(outer, [majorType, subtype](const CMediaType& type) {
        // GUID_NULL matches any type. The lambda keeps copies of both GUIDs because it outlives
        // the constructor's arguments.
        return (majorType == GUID_NULL || type.majortype == majorType) &&
               (subtype == GUID_NULL || type.subtype == subtype);
      }) {}

CRecordingSink::CRecordingSink(IUnknown* outer, std::function<bool(const CMediaType&)> accepts)
    : CClockedRenderer("recording sink", outer, IID_CRecordingSink, u"In"), m_accepts(std::move(accepts)) {}

HRESULT CRecordingSink::CreateSoundSink(IUnknown* outer, REFIID iid, void** out) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return MakeComObject<CRecordingSink>(iid, out, nullptr, MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
}

HRESULT CRecordingSink::CreateVideoSink(IUnknown* outer, REFIID iid, void** out) {
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return MakeComObject<CRecordingSink>(iid, out, nullptr, MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
}

ComPtr<CRecordingSink> CRecordingSink::From(IUnknown* object) {
  CRecordingSink* sink = nullptr;
  if (object == nullptr ||
      FAILED(object->QueryInterface(IID_CRecordingSink, reinterpret_cast<void**>(&sink))))
    return nullptr;
  // QueryInterface has already added a reference, so the pointer takes that one over and adds
  // none.
  return ComPtr<CRecordingSink>::Adopt(sink);
}

HRESULT CRecordingSink::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_CRecordingSink) {
    *out = this;
    // Gives out the class pointer itself, which is what From casts back to; the reference belongs
    // to the caller.
    AddRef();
    return S_OK;
  }
  if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
  return CClockedRenderer::NonDelegatingQueryInterface(iid, out);
}

HRESULT CRecordingSink::CheckMediaType(const CMediaType* type) { return m_accepts(*type) ? S_OK : S_FALSE; }

HRESULT CRecordingSink::DoRenderSample(IMediaSample* media) {
  Sample sample;
  BYTE* data = nullptr;
  // Copies the bytes, as the sample's buffer may be filled again once it is released. Only the
  // actual length is taken, not the whole buffer.
  if (SUCCEEDED(media->GetPointer(&data)) && data != nullptr)
    sample.data.assign(data, data + media->GetActualDataLength());
  sample.hasTime = SUCCEEDED(media->GetTime(&sample.start, &sample.stop));
  sample.discontinuity = media->IsDiscontinuity() == S_OK;
  sample.syncPoint = media->IsSyncPoint() == S_OK;
  sample.preroll = media->IsPreroll() == S_OK;
  AM_MEDIA_TYPE* carried = nullptr;
  // S_OK means the sample brings a type of its own, a format change; the type is a copy the caller
  // must free.
  sample.carriedType = media->GetMediaType(&carried) == S_OK;
  DeleteMediaType(carried);
  // Without a clock renderedAt keeps its initial value.
  if (IReferenceClock* clock = Clock()) clock->GetTime(&sample.renderedAt);
  HRESULT result;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_samples.push_back(std::move(sample));
    m_log.push_back("sample");
    // Read together with the recording, so a sample is kept even when the result set for it is a
    // failure.
    result = m_receiveResult;
  }
  m_changed.notify_all();
  return result;
}

void CRecordingSink::Note(const std::string& what) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_log.push_back(what);
  }
  m_changed.notify_all();
}

void CRecordingSink::OnEndOfStream() { Note("eos"); }

void CRecordingSink::OnFlush(bool begin) { Note(begin ? "begin-flush" : "end-flush"); }

void CRecordingSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
  {
    // The start is stored before "segment" is logged, so whoever sees the log entry also finds the
    // start.
    std::lock_guard<std::mutex> hold(m_lock);
    m_segments.push_back(start);
  }
  Note("segment");
}

HRESULT CRecordingSink::put_Volume(LONG volume) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_volume = volume;
  return S_OK;
}

HRESULT CRecordingSink::get_Volume(LONG* volume) {
  if (volume == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  *volume = m_volume;
  return S_OK;
}

std::vector<CRecordingSink::Sample> CRecordingSink::Samples() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_samples;
}

std::vector<std::string> CRecordingSink::Log() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_log;
}

std::vector<REFERENCE_TIME> CRecordingSink::SegmentStarts() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_segments;
}

bool CRecordingSink::WaitForSamples(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  // Counts all samples since the sink was made, not those after the call, and gives false if the
  // timeout passes first.
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_samples.size() >= count; });
}

bool CRecordingSink::WaitForEndOfStream(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    // The log is not cleared by a flush or a new segment, so an earlier end of stream satisfies
    // the wait at once.
    for (const std::string& entry : m_log)
      if (entry == "eos") return true;
    return false;
  });
}

void CRecordingSink::SetReceiveResult(HRESULT hr) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Holds for each later sample until it is set again.
  m_receiveResult = hr;
}

}  // namespace platform::Testing
