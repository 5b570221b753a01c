#pragma once
// The browser library's sound output: decoded 16-bit PCM written into a private media graph, a
// push source (CRVSource with its one pin "AudioOutput") rendered by the graph's default sound
// renderer, running from the moment it is built. The player's wave-out thread and the sound
// player each make one.
//
// A written block goes to the pin's one-slot queue in samples of at most 32,000 bytes (the pin's
// buffer), so a long block is played whole; the writer waits up to 1000 ms for the slot, which
// paces it at the playback rate, and then drops the sample. Destroying the output while a write
// waits releases the writer at once through the pin's quit event; the writer keeps the graph
// alive until its write returns.
#include <cstdint>
#include <memory>
#include <mutex>

#include "TarvoXIE/FileSource/RVSourceStream.h"
#include "platform/media/MediaFormats.h"
#include "transport/WaveOut/AudioOutput.h"

namespace TarvoXIE {

class CRVSource;

// The pin: one slot of 32,000 bytes, PCM in the pin's format.
class CRVSourceAudioStream final : public CRVSourceStream {
 public:
  static constexpr platform::LONG kBufferSize = 32000;
  static constexpr int kQueueLength = 1;

  CRVSourceAudioStream(CRVSource* filter, const platform::WAVEFORMATEX& format);

  platform::HRESULT GetMediaType(int position, platform::CMediaType* type) override;
  using CRVSourceStream::GetMediaType;
  platform::HRESULT CheckMediaType(const platform::CMediaType* type) override;
  platform::HRESULT DecideBufferSize(platform::IMemAllocator* allocator,
                                     platform::ALLOCATOR_PROPERTIES* properties) override;
  platform::LONG GetBufferSize() override { return kBufferSize; }

 private:
  platform::WAVEFORMATEX m_format;
};

class CRVSource final : public platform::CSource {
 public:
  // {A880E4F3-3BF5-4CFA-8969-E66EDE22207D}: made directly, never registered.
  static constexpr platform::CLSID kClassId = {
      0xA880E4F3, 0x3BF5, 0x4CFA, {0x89, 0x69, 0xE6, 0x6E, 0xDE, 0x22, 0x20, 0x7D}};

  // format: null plays 8000 Hz mono 16-bit PCM.
  explicit CRVSource(const platform::WAVEFORMATEX* format);
  CRVSourceAudioStream* Pin() { return m_pPin; }

 private:
  CRVSourceAudioStream* m_pPin;
};

// The default format: PCM, mono, 8000 samples a second, 16 bits.
platform::WAVEFORMATEX DefaultSoundFormat();

// The volume in hundredths of a decibel for a step: -10000 for 0, 0 for 16 and above, else
// -(1.7782 ^ (16 - step)) truncated toward zero.
platform::LONG VolumeForStep(uint16_t step);

class CDShowOutInstance {
 public:
  // Write results.
  static constexpr int kWriteDone = 0;  // queued (or dropped after the slot's wait)
  static constexpr int kWriteNoData = -1;
  static constexpr int kWriteNoSource = -2;
  static constexpr int kWriteRefused = -3;  // no pin, queue trouble, or the quit, flush or end event
  // Start results.
  static constexpr int kStartDone = 0;
  static constexpr int kStartFailed = -1;

  // Builds the graph and starts it; m_bInited tells whether it runs.
  explicit CDShowOutInstance(const platform::WAVEFORMATEX* format = nullptr);
  ~CDShowOutInstance();
  CDShowOutInstance(const CDShowOutInstance&) = delete;
  CDShowOutInstance& operator=(const CDShowOutInstance&) = delete;

  // Queues pcm in samples of at most the pin's buffer size; see the results above.
  int Write(const uint8_t* pcm, int length);
  void SetVolume(uint16_t step);
  int Start();
  // Releases a waiting writer (the pin's quit event), then stops the graph.
  void Stop();

  platform::ComPtr<platform::IGraphBuilder> m_spGraph;
  platform::ComPtr<platform::IBaseFilter> m_spSource;
  CRVSource* m_pSource = nullptr;
  int m_bInited = 0;
};

class CDSWaveOut final : public Transport::CAudioOutput {
 public:
  // The window plays no part. Open only when the graph was built and runs.
  explicit CDSWaveOut(void* window);
  // Releases a writer still waiting in Write and lets go of the graph (the writer holds it until
  // its write returns).
  ~CDSWaveOut() override;

  bool IsOpen() override { return m_bOpen; }
  void SetVolume(int step) override;
  bool Write(const uint8_t* pcm, int length) override;

 private:
  // Guards m_pInstance, which a writer copies while the destructor may take it.
  std::mutex m_lock;
  std::shared_ptr<CDShowOutInstance> m_pInstance;
  bool m_bOpen = false;
};

// Makes CDSWaveOut the sound output of every player made from now on (Transport::MakeAudioOutput);
// the library does this when it loads.
void InstallDSWaveOutMaker();

}  // namespace TarvoXIE
