#pragma once
// The sound output over the wave-out device: a fixed set of prepared buffers, filled in turn and
// handed to the device when full, with a semaphore counting the free ones, so a writer waits
// while all are queued. It plays the players' sound format: 16-bit PCM, mono, 8000 samples a
// second.
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/Common/AudioOutput.h"
#include "platform/audio/WaveAudio.h"
#include "platform/sync/Event.h"
#include "platform/sync/Semaphore.h"

namespace Transport {

// The desktop's device: 16 buffers of 1000 bytes, one second of sound at most.
inline constexpr uint32_t kWaveOutBufferCount = 16;
inline constexpr uint32_t kWaveOutBufferBytes = 1000;
// A writer gives up when the device hands no buffer back for this long (the rest is dropped).
inline constexpr uint32_t kWaveOutFreeBufferWaitMs = 5000;

// 16-bit PCM, mono, 8000 samples a second.
platform::WaveFormatEx SpeechPcmFormat();

// One prepared buffer of the queue.
struct CWaveOutBuffer {
  platform::WaveHeader header;
  std::vector<uint8_t> memory;
  uint32_t fillPosition = 0;
  uint32_t size = 0;
};

class CWaveOutQueue {
 public:
  // Opens the device (the system's choice) for the format with `count` buffers of `size` bytes.
  // `stop` ends a writer's wait for a free buffer.
  CWaveOutQueue(const platform::WaveFormatEx& format, uint32_t count, uint32_t size,
                std::shared_ptr<platform::Event> stop);
  // Resets and closes the device: every queued buffer is dropped.
  ~CWaveOutQueue();
  CWaveOutQueue(const CWaveOutQueue&) = delete;
  CWaveOutQueue& operator=(const CWaveOutQueue&) = delete;

  bool IsOpened() const { return m_bOpened; }
  // Copies the data into the buffers, handing each full one to the device; a partial buffer
  // waits for the next write. False when the stop event or the free-buffer limit cut it short.
  bool Write(const uint8_t* data, uint32_t length);
  platform::HWAVEOUT GetHandle() const { return m_hWaveOut; }

 private:
  static void Callback(void* handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                       uintptr_t param2);

  bool m_bOpened = false;
  platform::Semaphore m_FreeBuffers;
  uint32_t m_nCount;
  uint32_t m_nCurrent = 0;
  bool m_bNeedsFreeBuffer = true;
  std::vector<CWaveOutBuffer> m_Buffers;
  platform::HWAVEOUT m_hWaveOut = nullptr;
  std::shared_ptr<platform::Event> m_pStop;
};

class CWaveOutDevice : public Codecs::CAudioOutput {
 public:
  // A device when one plays the viewers' format, else null. `stop` (may be null) ends a write
  // that waits for the device.
  static std::unique_ptr<CWaveOutDevice> Create(std::shared_ptr<platform::Event> stop,
                                                uint32_t count = kWaveOutBufferCount,
                                                uint32_t size = kWaveOutBufferBytes);
  CWaveOutDevice(std::shared_ptr<platform::Event> stop, uint32_t count, uint32_t size);
  ~CWaveOutDevice() override;

  bool IsOpen() override { return m_bOpen; }
  // Step 0 is silence, 16 full volume.
  void SetVolume(int step) override;
  bool Write(const uint8_t* pcm, int length) override;

  // The device volume of a step: the same value in both 16-bit halves.
  static uint32_t VolumeOfStep(int step);

 private:
  bool m_bOpen = false;
  std::unique_ptr<CWaveOutQueue> m_pQueue;
};

}  // namespace Transport
