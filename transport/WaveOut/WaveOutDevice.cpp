/*
 * Cuts a stream of PCM bytes into fixed buffers and lends them to the wave-out device in ring
 * order. CWaveOutDevice looks for a device that takes the speech format, then creates the queue
 * that does the writing. A semaphore starts at the buffer count; the queue's Write takes a slot
 * before filling a buffer, and the device's done callback gives it back. The stop event ends a
 * writer's wait for a slot.
 */
#include "transport/WaveOut/WaveOutDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Transport {

platform::WaveFormatEx SpeechPcmFormat() {
  platform::WaveFormatEx format;
  format.wFormatTag = platform::kWaveFormatPcm;
  format.nChannels = 1;
  format.nSamplesPerSec = 8000;
  // 8000 samples of 2 bytes each make 16000 bytes a second.
  format.nAvgBytesPerSec = 16000;
  format.nBlockAlign = 2;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

CWaveOutQueue::CWaveOutQueue(const platform::WaveFormatEx& format, uint32_t count, uint32_t size,
                             std::shared_ptr<platform::Event> stop)
    : m_FreeBuffers(count, count), m_nCount(count), m_pStop(std::move(stop)) {
  if (count == 0 || size == 0 || !m_FreeBuffers.Valid()) return;
  if (platform::waveOutOpen(&m_hWaveOut, platform::kWaveMapper, &format, &CWaveOutQueue::Callback,
                            reinterpret_cast<uintptr_t>(this),
                            platform::kCallbackFunction) != platform::kMmNoError) {
    m_hWaveOut = nullptr;
    return;
  }
  // Sized once, before any header is prepared: the device is handed pointers into these elements,
  // so they must not move afterwards.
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
  // The reset makes the device give back its queued buffers; a header still queued cannot be
  // unprepared.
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
    // A slot is taken once per buffer, before its first byte, so a write that tops up a partial
    // buffer does not wait. With 1000-byte buffers, a 1500-byte write sends one buffer and leaves
    // 500 bytes in the next; another 500 bytes send that one without a second Acquire.
    if (m_bNeedsFreeBuffer) {
      if (m_FreeBuffers.Acquire(kWaveOutFreeBufferWaitMs, m_pStop.get()) != platform::Semaphore::kAcquired)
        return false;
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
  const platform::WaveFormatEx format = SpeechPcmFormat();
  const uint32_t devices = platform::waveOutGetNumDevs();
  for (uint32_t id = 0; id < devices; ++id) {
    // A query opens nothing, hence the null handle and callback; it only asks whether this device
    // takes the format.
    if (platform::waveOutOpen(nullptr, id, &format, nullptr, 0, platform::kWaveFormatQuery) !=
        platform::kMmNoError) {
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
  // Step 1 gives 4095 and step 16 gives 65535, the 16-bit maximum. Step 0 is handled apart, since
  // 0 * 4096 - 1 would turn into 0xFFFFFFFF.
  const uint32_t value = clamped == 0 ? 0 : static_cast<uint32_t>(clamped * 4096 - 1);
  return value | (value << 16);
}

void CWaveOutDevice::SetVolume(int step) {
  if (m_pQueue && m_pQueue->GetHandle() != nullptr)
    platform::waveOutSetVolume(m_pQueue->GetHandle(), VolumeOfStep(step));
}

bool CWaveOutDevice::Write(const uint8_t* pcm, int length) {
  if (length == 0) return true;
  if (!m_pQueue || pcm == nullptr || length < 0) return false;
  m_pQueue->Write(pcm, static_cast<uint32_t>(length));
  return true;
}

}  // namespace Transport
