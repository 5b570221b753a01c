#include "deskviewer/Engine/WaveOut.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "deskviewer/Engine/WaveIn.h"
#include "kernel/base/Log.h"
#include "transport/Utils/EndWorker.h"

namespace DeskViewer {

CWaveOutQueue::CWaveOutQueue(const platform::WaveFormatEx& format, uint32_t count, uint32_t size,
                             std::shared_ptr<platform::Event> stop)
    : m_FreeBuffers(count, count), m_nCount(count), m_pStop(std::move(stop)) {
  if (count == 0 || size == 0 || !m_FreeBuffers.Valid()) return;
  if (platform::waveOutOpen(&m_hWaveOut, platform::kWaveMapper, &format, &CWaveOutQueue::Callback,
                            reinterpret_cast<uintptr_t>(this), platform::kCallbackFunction) != platform::kMmNoError) {
    m_hWaveOut = nullptr;
    return;
  }
  m_Buffers.resize(count);
  for (CWaveOutBuffer& buffer : m_Buffers) {
    buffer.memory.assign(size, 0);
    buffer.size = size;
    buffer.header.lpData = buffer.memory.data();
    buffer.header.dwBufferLength = size;
    platform::waveOutPrepareHeader(m_hWaveOut, &buffer.header, sizeof(platform::WaveHeader));
  }
  m_bOpened = true;
}

CWaveOutQueue::~CWaveOutQueue() {
  if (m_hWaveOut == nullptr) return;
  platform::waveOutReset(m_hWaveOut);
  for (CWaveOutBuffer& buffer : m_Buffers) {
    platform::waveOutUnprepareHeader(m_hWaveOut, &buffer.header, sizeof(platform::WaveHeader));
  }
  // After the close the device calls back no more, so the semaphore and the buffers may go.
  platform::waveOutClose(m_hWaveOut);
}

void CWaveOutQueue::Callback(void*, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  if (message == platform::kWomDone) reinterpret_cast<CWaveOutQueue*>(instance)->m_FreeBuffers.Release();
}

bool CWaveOutQueue::Write(const uint8_t* data, uint32_t length) {
  while (length > 0) {
    if (m_bNeedsFreeBuffer) {
      if (m_FreeBuffers.Acquire(kWaveOutFreeBufferWaitMs, m_pStop.get()) != platform::Semaphore::kAcquired) return false;
      m_bNeedsFreeBuffer = false;
    }
    CWaveOutBuffer& buffer = m_Buffers[m_nCurrent];
    const uint32_t n = std::min(length, buffer.size - buffer.fillPosition);
    std::memcpy(buffer.memory.data() + buffer.fillPosition, data, n);
    buffer.fillPosition += n;
    data += n;
    length -= n;
    // A partial buffer waits for the next write.
    if (buffer.fillPosition < buffer.size) break;
    buffer.fillPosition = 0;
    platform::waveOutWrite(m_hWaveOut, &buffer.header, sizeof(platform::WaveHeader));
    m_bNeedsFreeBuffer = true;
    m_nCurrent = (m_nCurrent + 1) % m_nCount;
  }
  return true;
}

std::unique_ptr<CWaveOutDevice> CWaveOutDevice::Create(std::shared_ptr<platform::Event> stop, uint32_t count,
                                                       uint32_t size) {
  std::unique_ptr<CWaveOutDevice> device(new (std::nothrow) CWaveOutDevice(std::move(stop), count, size));
  if (!device || !device->IsOpen()) return nullptr;
  return device;
}

CWaveOutDevice::CWaveOutDevice(std::shared_ptr<platform::Event> stop, uint32_t count, uint32_t size) {
  const platform::WaveFormatEx format = ViewerPcmFormat();
  const uint32_t devices = platform::waveOutGetNumDevs();
  for (uint32_t id = 0; id < devices; ++id) {
    if (platform::waveOutOpen(nullptr, id, &format, nullptr, 0, platform::kWaveFormatQuery) != platform::kMmNoError) {
      continue;
    }
    if (!stop) stop = std::make_shared<platform::Event>(platform::EventKind::Manual);
    m_pQueue.reset(new (std::nothrow) CWaveOutQueue(format, count, size, stop));
    m_bOpen = m_pQueue && m_pQueue->IsOpened();
    break;
  }
}

CWaveOutDevice::~CWaveOutDevice() {
  m_pQueue.reset();
  m_bOpen = false;
}

uint32_t CWaveOutDevice::VolumeOfStep(int step) {
  const int clamped = std::clamp(step, 0, kMaxVolumeStep);
  const uint32_t value = clamped == 0 ? 0 : static_cast<uint32_t>(clamped * 4096 - 1);
  return value | (value << 16);
}

void CWaveOutDevice::SetVolume(int step) {
  if (m_pQueue && m_pQueue->GetHandle() != nullptr) platform::waveOutSetVolume(m_pQueue->GetHandle(), VolumeOfStep(step));
}

bool CWaveOutDevice::Write(const uint8_t* pcm, int length) {
  if (length == 0) return true;
  if (!m_pQueue || pcm == nullptr || length < 0) return false;
  m_pQueue->Write(pcm, static_cast<uint32_t>(length));
  return true;
}

// Everything the playback thread touches: a thread left running after the owner's bounded wait
// keeps it alive by itself.
struct CWaveOutThread::Core {
  platform::CriticalSection lock;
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
  core.data.Set();
  return 1;
}

void CWaveOutThread::ApplyVolume(Core& core) {
  platform::ScopedLock hold(core.lock);
  if (core.output && !core.stop->IsSet()) core.output->SetVolume(core.volume);
}

void CWaveOutThread::VolumeUp() {
  {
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
    if (core.ring.GetCount() < kPrebufferAgainBelowBytes) core.prebuffering = true;
  }
  // Outside the lock: this waits while every device buffer is queued.
  core.output->Write(block.data(), static_cast<int>(block.size()));
  return kPumpPlayed;
}

}  // namespace DeskViewer
