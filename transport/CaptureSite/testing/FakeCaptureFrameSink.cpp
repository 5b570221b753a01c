/*
 * Answers the three capture ticks from test scripts and keeps a record of the calls. One mutex
 * guards both the scripts and the record, so worker threads can tick while the test thread sets a
 * script or reads a copy. Each tick also signals m_changed, which lets a test wait for audio
 * ticks.
 */
#include "transport/CaptureSite/testing/FakeCaptureFrameSink.h"

#include <chrono>

#include "platform/core/Clock.h"

namespace Transport::Testing {

// The caller holds m_lock. With results {1, 0} and afterwards -1, four calls give 1, 0, -1, -1.
int FakeCaptureFrameSink::Script::Next() {
  if (results.empty()) return afterwards;
  int r = results.front();
  results.pop_front();
  return r;
}

void FakeCaptureFrameSink::ScriptAudioTicks(std::vector<int> results, int afterwards) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_audio.results.assign(results.begin(), results.end());
  m_audio.afterwards = afterwards;
}

void FakeCaptureFrameSink::ScriptVideoTicks(std::vector<int> results, int afterwards) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_video.results.assign(results.begin(), results.end());
  m_video.afterwards = afterwards;
}

// The id counts up even when the scripted result reports a failure.
int FakeCaptureFrameSink::VideoTick(int* lastFrameId, CMediaStreamVideo*) {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_videoTicks;
  if (lastFrameId != nullptr) ++*lastFrameId;
  m_changed.notify_all();
  return m_video.Next();
}

int FakeCaptureFrameSink::PreviewTick(int*, CMediaStreamVideo*) {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_previewTicks;
  m_changed.notify_all();
  return 0;
}

int FakeCaptureFrameSink::AudioTick(CIntervalThread* thread) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_audioTimes.push_back(platform::NowMs());
  m_audioCallers.push_back(thread);
  m_changed.notify_all();
  return m_audio.Next();
}

std::vector<uint64_t> FakeCaptureFrameSink::AudioTickTimes() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_audioTimes;
}

std::vector<CIntervalThread*> FakeCaptureFrameSink::AudioTickCallers() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_audioCallers;
}

int FakeCaptureFrameSink::VideoTickCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_videoTicks;
}

int FakeCaptureFrameSink::PreviewTickCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_previewTicks;
}

// Ticks made before the call count too, so n = 0 returns true at once; false means the time ran
// out first.
bool FakeCaptureFrameSink::WaitForAudioTicks(size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_audioTimes.size() >= n; });
}

}  // namespace Transport::Testing
