#pragma once
// A capture window frame sink for tests: its ticks return scripted results and it records when
// and with what it was called. Safe to call from worker threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "transport/CaptureSite/CaptureFrameSink.h"

namespace Transport::Testing {

class FakeCaptureFrameSink : public ICaptureFrameSink {
 public:
  // The results the ticks return in turn; once a script is used up, `afterwards` is returned.
  void ScriptAudioTicks(std::vector<int> results, int afterwards);
  void ScriptVideoTicks(std::vector<int> results, int afterwards);

  int VideoTick(int* lastFrameId, CMediaStreamVideo* stream) override;
  int PreviewTick(int* lastFrameId, CMediaStreamVideo* stream) override;
  int AudioTick(CIntervalThread* thread) override;

  // Clock readings (platform::NowMs) at each audio tick's start, and the threads that called.
  std::vector<uint64_t> AudioTickTimes() const;
  std::vector<CIntervalThread*> AudioTickCallers() const;
  int VideoTickCount() const;
  int PreviewTickCount() const;
  // Waits up to timeoutMs until at least n audio ticks were made.
  bool WaitForAudioTicks(size_t n, uint32_t timeoutMs) const;

 private:
  struct Script {
    std::deque<int> results;
    int afterwards = 0;
    int Next();
  };

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  Script m_audio;
  Script m_video;
  std::vector<uint64_t> m_audioTimes;
  std::vector<CIntervalThread*> m_audioCallers;
  int m_videoTicks = 0;
  int m_previewTicks = 0;
};

}  // namespace Transport::Testing
