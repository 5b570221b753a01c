#pragma once
// Sound cards in the media graph, through the wave devices' ALSA layer (platform/audio).
//
// - The sound capture devices (ListSoundCaptureDevices) are listed with the system device
//   enumerator as hardware microphones. Each offers one format, 16-bit PCM at 8000 Hz mono, and
//   takes buffer suggestions through IAMBufferNegotiation as the synthetic microphone does: the
//   buffer length is the period (two buffers of 4000 bytes: 250 ms). The pin paces itself on the
//   graph's clock and reads one buffer from the device per period, since a file or null device
//   answers at once. A device that cannot be opened fails the pause or run; one that fails while
//   capturing ends the stream with EC_DEVICE_LOST. Its settings (IDeviceControls) are its card's
//   capture mixer controls (SoundMixer.h).
// - The sound renderer plays PCM on the process's wave-out device (GetWaveOutDeviceName) with
//   blocking writes, each sample at its time on the graph's clock. Its volume (IBasicAudio,
//   -10000 to 0 hundredths of a decibel) is a software gain of 10^(volume / 2000). A device that
//   cannot be opened leaves the renderer closed: samples are taken and dropped, never a crash.
#include <memory>
#include <mutex>
#include <string>

#include "platform/media/ClockedRenderer.h"
#include "platform/media/DeviceControls.h"
#include "platform/media/GraphInterfaces.h"
#include "platform/media/SoundMixer.h"
#include "platform/media/SyntheticMicrophone.h"

namespace platform {

namespace wave_detail {
class WaveBackend;
}

// Lists the sound capture devices with the system device enumerator; the library does this when
// it loads. Their settings come from mixers (the system's unless a test gives its own).
uint32_t AddSoundCaptureProvider(std::shared_ptr<SoundMixerOps> mixers = SystemSoundMixerOps());

class CAlsaMicrophone final : public CLiveSource, public IDeviceControls {
 public:
  // {6E2D9A14-8C3B-4F57-A1D0-5B7E3C9F2A68}
  static constexpr CLSID kClassId = {
      0x6E2D9A14, 0x8C3B, 0x4F57, {0xA1, 0xD0, 0x5B, 0x7E, 0x3C, 0x9F, 0x2A, 0x68}};

  // A microphone on the ALSA capture device pcmName, with the settings mixers give for it.
  static HRESULT Create(const std::string& pcmName, REFIID iid, void** out,
                        std::shared_ptr<SoundMixerOps> mixers = SystemSoundMixerOps());
  CAlsaMicrophone(const std::string& pcmName, std::shared_ptr<SoundMixerOps> mixers);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  HRESULT GetControls(std::vector<DeviceControl>* controls) override;
  HRESULT GetControlValue(uint32_t id, int32_t* value) override;
  HRESULT SetControlValue(uint32_t id, int32_t value) override;

 private:
  std::string m_pcmName;
  std::shared_ptr<SoundMixerOps> m_mixers;
};

class CAlsaSoundRenderer final : public CClockedRenderer, public IBasicAudio {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);
  explicit CAlsaSoundRenderer(IUnknown* outer);
  ~CAlsaSoundRenderer() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  HRESULT put_Volume(LONG volume) override;
  HRESULT get_Volume(LONG* volume) override;

  // Whether the device is open (false when it could not be opened).
  bool DeviceOpen();

  // The PCM with the gain of a volume applied (16-bit signed or 8-bit unsigned samples).
  static void ApplyGain(BYTE* pcm, size_t length, WORD bitsPerSample, LONG volume);

 private:
  std::mutex m_lock;
  std::shared_ptr<wave_detail::WaveBackend> m_device;
  std::shared_ptr<Event> m_interrupt;
  LONG m_volume = kVolumeFull;
  std::vector<BYTE> m_scaled;
};

}  // namespace platform
