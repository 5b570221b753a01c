/*
 * Hands the newest PCM block from a writer to one worker thread through a single slot in a shared
 * state. Write fills the slot under the lock and posts a request; Run takes requests, and Play
 * copies the block out, then writes it to the output unlocked. The stop event makes both sides
 * refuse further blocks.
 */
#include "transport/WaveOut/WaveOutThread.h"

#include <algorithm>
#include <cstring>

#include "shared/LogHook.h"
#include "transport/Utils/EndWorker.h"

namespace Transport {

CWaveOutThread::CWaveOutThread(void* window) : CWaveOutThread(MakeAudioOutput(window)) {}

CWaveOutThread::CWaveOutThread(std::unique_ptr<CAudioOutput> output) : m_shared(std::make_shared<WorkerState>()) {
  Shared::LogScope("CWaveOutThread::CWaveOutThread");
  m_shared->output = std::move(output);
}

CWaveOutThread::~CWaveOutThread() {
  m_shared->stop.Set();
  EndWorker(m_worker, nullptr, m_stopWaitMs, "CWaveOutThread");
}

int CWaveOutThread::Start() {
  if (!m_shared->output || !m_shared->output->IsOpen() || m_worker.Started()) return 0;
  // The worker holds its own reference to the state and none to this object, so a thread left
  // running after the destructor still has its output and block.
  std::shared_ptr<WorkerState> shared = m_shared;
  if (!m_worker.Start([shared](platform::RequestQueue& requests) { Run(*shared, requests); })) return 0;
  ApplyVolume();
  return 1;
}

int CWaveOutThread::Write(const uint8_t* pcm, int length) {
  WorkerState& s = *m_shared;
  if (s.stop.IsSet()) return 0;
  if (pcm == nullptr || length <= 0) return 1;
  platform::ScopedLock hold(s.lock);
  if (s.capacity < length) {
    // Allocated before the old buffer is let go, so a failure leaves the pending block playable.
    Shared::MemPtr<uint8_t> grown(
        static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(length), false)));
    if (!grown) return 0;
    s.block = std::move(grown);
    s.capacity = length;
  }
  std::memcpy(s.block.get(), pcm, static_cast<size_t>(length));
  s.length = length;
  s.played = false;
  m_worker.Post(kDataRequest);
  return 1;
}

void CWaveOutThread::ApplyVolume() {
  WorkerState& s = *m_shared;
  platform::ScopedLock hold(s.lock);
  if (s.stop.IsSet() || !s.output || !s.output->IsOpen()) return;
  s.output->SetVolume(s.volumeStep);
}

void CWaveOutThread::SetVolumeStep(int step) {
  platform::ScopedLock hold(m_shared->lock);
  m_shared->volumeStep = std::clamp(step, 0, kMaxVolumeStep);
}

int CWaveOutThread::GetVolumeStep() const {
  platform::ScopedLock hold(m_shared->lock);
  return m_shared->volumeStep;
}

int CWaveOutThread::Play(WorkerState& s) {
  Shared::MemPtr<uint8_t> copy;
  int length = 0;
  {
    platform::ScopedLock hold(s.lock);
    if (s.stop.IsSet()) return kPlayStopping;
    // Each stored block posts a request, but only the newest plays: if B and C arrive while A
    // plays, the first request plays C and the second ends here.
    if (s.played) return kNothingPending;
    s.played = true;
    length = s.length;
    copy.reset(static_cast<uint8_t*>(Shared::MemAlloc(static_cast<size_t>(length) + kPlayCopySlack, true)));
    if (!copy) return kPlayNoMemory;
    std::memcpy(copy.get(), s.block.get(), static_cast<size_t>(length));
  }
  s.output->Write(copy.get(), length);
  return kPlayed;
}

void CWaveOutThread::Run(WorkerState& shared, platform::RequestQueue& requests) {
  // The stop signal comes first, so a stop always wins over waiting data.
  while (requests.Take() == kDataRequest) Play(shared);
}

}  // namespace Transport
