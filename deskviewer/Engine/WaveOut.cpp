/*
 * Plays decoded PCM on a thread of its own: Write puts sound into a ring, and the playback thread
 * moves it to the device block by block. Both sides share one Core, held by the owner and by the
 * thread, with a lock over the ring and the volume. Sound written before Start stays in the ring
 * until the thread runs. Setting the stop event makes Write refuse more sound and ends the
 * playback loop.
 */
#include "deskviewer/Engine/WaveOut.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "deskviewer/Engine/WaveIn.h"
#include "kernel/base/Log.h"
#include "transport/Utils/EndWorker.h"

namespace DeskViewer {

// Everything the playback thread touches: a thread left running after the owner's bounded wait
// keeps it alive by itself.
struct CWaveOutThread::Core {
  platform::CriticalSection lock;
  // Manual, so once set it stays set for the playback thread, for Write and for the device, which
  // is given the same event.
  std::shared_ptr<platform::Event> stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
  platform::Event exited{platform::EventKind::Manual};
  platform::Event started{platform::EventKind::Auto};
  platform::Event data{platform::EventKind::Auto};
  std::unique_ptr<Codecs::CAudioOutput> output;
  bool prebuffering = true;
  CRingBuffer ring{kPlaybackRingBytes};
  int volume = kMaxVolumeStep;
};

CWaveOutThread::CWaveOutThread() : m_pCore(std::make_shared<Core>()) {
  ZPRKernel::LogScope log("CWaveOutThread::CWaveOutThread");
  m_pCore->output = CWaveOutDevice::Create(m_pCore->stop);
}

CWaveOutThread::~CWaveOutThread() {
  if (!m_pCore->output) return;
  m_pCore->stop->Set();
  if (m_Thread.Started() && !m_pCore->exited.Wait(kPlaybackThreadStopWaitMs)) {
    Transport::EndWorker(m_Thread, nullptr, 0, "CWaveOutThread");
    return;  // the thread keeps the core, the device with it, until it ends
  }
  Transport::EndWorker(m_Thread, nullptr, kPlaybackThreadStopWaitMs, "CWaveOutThread");
  platform::ScopedLock hold(m_pCore->lock);
  m_pCore->output.reset();
}

void CWaveOutThread::Start() {
  if (!m_pCore->output || !m_pCore->output->IsOpen() || m_Thread.Started()) return;
  ApplyVolume(*m_pCore);
  std::shared_ptr<Core> core = m_pCore;
  if (m_Thread.Start([core](platform::RequestQueue&) { PlaybackThread(core); }))
    core->started.Wait(kPlaybackThreadStopWaitMs);
}

int CWaveOutThread::Write(const uint8_t* pcm, uint32_t length) {
  Core& core = *m_pCore;
  if (!core.output) return 1;
  if (core.stop->IsSet()) return 0;
  if (pcm != nullptr && length > 0) {
    platform::ScopedLock hold(core.lock);
    // A block that does not fit whole is dropped.
    core.ring.Write(pcm, length);
  }
  // Set even when nothing was added; Pump looks at the ring itself, so an extra wake does no more
  // than that.
  core.data.Set();
  return 1;
}

void CWaveOutThread::ApplyVolume(Core& core) {
  platform::ScopedLock hold(core.lock);
  if (core.output && !core.stop->IsSet()) core.output->SetVolume(core.volume);
}

void CWaveOutThread::VolumeUp() {
  {
    // This scope ends before ApplyVolume, which takes the same lock itself. The step stays within
    // 0 to kMaxVolumeStep.
    platform::ScopedLock hold(m_pCore->lock);
    m_pCore->volume = std::min(m_pCore->volume + 1, kMaxVolumeStep);
  }
  ApplyVolume(*m_pCore);
}

void CWaveOutThread::VolumeDown() {
  {
    platform::ScopedLock hold(m_pCore->lock);
    m_pCore->volume = std::max(m_pCore->volume - 1, 0);
  }
  ApplyVolume(*m_pCore);
}

int CWaveOutThread::GetVolume() const {
  platform::ScopedLock hold(m_pCore->lock);
  return m_pCore->volume;
}

bool CWaveOutThread::HasOutput() const { return m_pCore->output != nullptr; }

void CWaveOutThread::PlaybackThread(const std::shared_ptr<Core>& core) {
  core->started.Set();
  std::vector<uint8_t> block;
  for (;;) {
    const int woke = platform::WaitAny({core->stop.get(), &core->data}, kPlaybackWaitMs);
    // A timeout pumps as well, because one signal may stand for several blocks. With 10000 bytes
    // waiting and no further write, 4000 go out at once, 4000 after the next timeout and 2000
    // after another.
    if (woke != 1 && woke != platform::kWaitTimeout) break;
    Pump(*core, block);
  }
  core->exited.Set();
}

int CWaveOutThread::Pump(Core& core, std::vector<uint8_t>& block) {
  if (!core.output) return kPumpNoOutput;
  if (core.prebuffering) {
    if (core.ring.GetCount() < kPrebufferStartBytes) return kPumpPrebuffering;
    core.prebuffering = false;
  }
  {
    platform::ScopedLock hold(core.lock);
    if (core.stop->IsSet()) return kPumpStopped;
    if (!core.ring.ReadAll(block, kPlaybackBlockBytes)) return kPumpRingEmpty;
    // If 4200 bytes were waiting, 4000 are taken and 200 stay, which is below 256. Playing then
    // pauses until 312 more bytes bring the ring to 512, which avoids feeding the device in tiny
    // pieces.
    if (core.ring.GetCount() < kPrebufferAgainBelowBytes) core.prebuffering = true;
  }
  // Outside the lock: this waits while every device buffer is queued.
  core.output->Write(block.data(), static_cast<int>(block.size()));
  return kPumpPlayed;
}

}  // namespace DeskViewer
