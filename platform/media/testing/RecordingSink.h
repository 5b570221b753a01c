#pragma once
// A renderer for tests that records everything that reaches it, in order: samples (with their
// data, times, flags and carried type), flushes, segments and ends of stream. It presents each
// sample at its time like any renderer (CClockedRenderer) and answers IBasicAudio, so a test can
// put it under CLSID_DSoundRender or CLSID_VideoRenderer and let the graph's Render pick it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/ClockedRenderer.h"
#include "platform/media/GraphInterfaces.h"

namespace platform::Testing {

// {A1D7B2C4-5E6F-4A8B-9C0D-1E2F3A4B5C6D}: QueryInterface answers the CRecordingSink itself.
inline constexpr IID IID_CRecordingSink = {
    0xA1D7B2C4, 0x5E6F, 0x4A8B, {0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D}};

class CRecordingSink final : public CClockedRenderer, public IBasicAudio {
 public:
  struct Sample {
    std::vector<BYTE> data;
    bool hasTime = false;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool discontinuity = false;
    bool syncPoint = false;
    bool preroll = false;
    bool carriedType = false;
    REFERENCE_TIME renderedAt = 0;  // the clock's time when it was presented
  };

  // Which types the pin takes: every type of the major type (GUID_NULL: any), and of the subtype
  // unless it is GUID_NULL.
  explicit CRecordingSink(IUnknown* outer, const GUID& majorType = GUID_NULL,
                          const GUID& subtype = GUID_NULL);
  // A sink that takes the types the predicate accepts.
  CRecordingSink(IUnknown* outer, std::function<bool(const CMediaType&)> accepts);

  // Creators for the class table: a sink of PCM sound and one of 24-bit pictures.
  static HRESULT CreateSoundSink(IUnknown* outer, REFIID iid, void** out);
  static HRESULT CreateVideoSink(IUnknown* outer, REFIID iid, void** out);
  // The sink behind an object (a filter found in a graph), with a reference; null if it is none.
  static ComPtr<CRecordingSink> From(IUnknown* object);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  void OnEndOfStream() override;
  void OnFlush(bool begin) override;
  void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  HRESULT put_Volume(LONG volume) override;
  HRESULT get_Volume(LONG* volume) override;

  std::vector<Sample> Samples();
  // What happened, in order: "sample", "eos", "begin-flush", "end-flush", "segment".
  std::vector<std::string> Log();
  std::vector<REFERENCE_TIME> SegmentStarts();
  // Waits until at least count samples were presented; false after timeoutMs.
  bool WaitForSamples(size_t count, uint32_t timeoutMs);
  bool WaitForEndOfStream(uint32_t timeoutMs);
  // The input pin, for connecting.
  IPin* Input() { return GetPin(0); }
  // Makes every later sample answer this result after it was recorded.
  void SetReceiveResult(HRESULT hr);

 private:
  void Note(const std::string& what);

  std::function<bool(const CMediaType&)> m_accepts;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Sample> m_samples;
  std::vector<std::string> m_log;
  std::vector<REFERENCE_TIME> m_segments;
  LONG m_volume = kVolumeFull;
  HRESULT m_receiveResult = S_OK;
};

}  // namespace platform::Testing
