#pragma once
// A push source for tests that delivers a script of samples on its pin ("Out"), then ends its
// stream (or, when told to hold, waits for the next command). Its pin answers IMediaSeeking as a
// seekable source does: a seek flushes downstream, stops the push thread, sends a new segment
// from the seek position and goes on with the first sample at or after it, marked as a
// discontinuity. Each pass starts with a new segment.
#include <mutex>
#include <optional>
#include <vector>

#include "platform/media/SeekingSourceStream.h"

namespace platform::Testing {

struct ScriptedSample {
  std::vector<BYTE> data;
  std::optional<REFERENCE_TIME> start;
  std::optional<REFERENCE_TIME> stop;
  // A type the sample carries (a change of format inside the stream).
  std::optional<CMediaType> type;
};

class CScriptedStream;

class CScriptedSource final : public CSource {
 public:
  // {B7E3F0A1-2C4D-4E5F-8A9B-0C1D2E3F4A5B}
  static constexpr CLSID kClassId = {
      0xB7E3F0A1, 0x2C4D, 0x4E5F, {0x8A, 0x9B, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B}};

  CScriptedSource(const CMediaType& type, std::vector<ScriptedSample> script, bool holdAtEnd = false);
  static ComPtr<CScriptedSource> Make(const CMediaType& type, std::vector<ScriptedSample> script,
                                      bool holdAtEnd = false);

  IPin* Output();
  CScriptedStream* Stream() { return m_pStream; }
  // How many times the pin's thread asked FillBuffer for a sample.
  int FillCalls();

 private:
  CScriptedStream* m_pStream;
};

class CScriptedStream final : public CSeekingSourceStream {
 public:
  // filter: any source filter (a test's filter may carry several scripted pins, each named).
  CScriptedStream(CSource* filter, const CMediaType& type, std::vector<ScriptedSample> script, bool holdAtEnd,
                  const OLECHAR* pinName = u"Out");

  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  int FillCalls();

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  LONGLONG Duration() override;
  void SeekTo(REFERENCE_TIME position) override;

 private:
  CMediaType m_type;
  std::vector<ScriptedSample> m_script;
  bool m_holdAtEnd;
  std::mutex m_lock;
  size_t m_next = 0;
  bool m_discontinuity = false;
  int m_fillCalls = 0;
};

}  // namespace platform::Testing
