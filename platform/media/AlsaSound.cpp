/*
 * Links ALSA wave devices to the media graph in both directions. For capture, a provider lists the
 * devices and makes a filter for one, whose pin opens the device in Active, reads it in
 * FillCapture and lets it go in Inactive. For playback, the renderer opens the device when it
 * pauses from the stopped state, writes each sample in DoRenderSample and drops the device in
 * Stop. Both sides keep the device in a shared pointer under a mutex, and the streaming code
 * copies that pointer before a blocking call, so no lock is held while it blocks.
 */
#include "platform/media/AlsaSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/audio/AlsaDevices.h"
#include "platform/audio/WaveBackend.h"
#include "platform/media/DeviceProviders.h"
#include "platform/media/MediaEventCodes.h"
#include "platform/media/MediaGuids.h"

namespace platform {
namespace {

// {D3A61F2C-47B8-4E09-9C5A-0F6B2E8D4C71}: the renderer's own class id (the graph makes it under
// CLSID_DSoundRender).
constexpr CLSID kAlsaRendererClassId = {
    0xD3A61F2C, 0x47B8, 0x4E09, {0x9C, 0x5A, 0x0F, 0x6B, 0x2E, 0x8D, 0x4C, 0x71}};
// The device failed or cannot be opened.
constexpr HRESULT kSoundDeviceFailed = E_FAIL;

// Copies the basic fields one by one; cbSize and any format bytes behind the structure are not
// carried over.
WaveFormatEx ToWaveFormat(const WAVEFORMATEX& format) {
  WaveFormatEx wave;
  wave.wFormatTag = format.wFormatTag;
  wave.nChannels = format.nChannels;
  wave.nSamplesPerSec = format.nSamplesPerSec;
  wave.nAvgBytesPerSec = format.nAvgBytesPerSec;
  wave.nBlockAlign = format.nBlockAlign;
  wave.wBitsPerSample = format.wBitsPerSample;
  return wave;
}

// The capture pin: the synthetic microphone's format and buffer rules, the device's sound.
class CAlsaCapturePin final : public CSyntheticSoundPin {
 public:
  CAlsaCapturePin(CLiveSource* filter, std::string pcmName)
      : CSyntheticSoundPin(filter, nullptr, u"Capture", {PcmFormat(8000, 1, 16)}),
        m_pcmName(std::move(pcmName)) {}

  // The device is opened and stored before the base class's Active, because FillCapture gives up
  // with S_FALSE when it finds none. If the base class then fails, the device is closed again, so
  // a failed start leaves nothing recording.
  HRESULT Active() override {
    const CMediaType format = Format();
    const WAVEFORMATEX* wave = WaveFormatOf(format);
    if (wave == nullptr) return E_FAIL;
    int error = 0;
    std::shared_ptr<wave_detail::WaveBackend> device(
        wave_detail::OpenBackend(m_pcmName, wave_detail::Direction::In, ToWaveFormat(*wave), &error));
    if (!device) return kSoundDeviceFailed;
    device->StartRecording();
    {
      std::lock_guard<std::mutex> hold(m_deviceLock);
      m_device = device;
    }
    const HRESULT hr = CSyntheticSoundPin::Active();
    if (FAILED(hr)) CloseDevice();
    return hr;
  }

  // The device goes last: closing it before the base class's Inactive would leave a FillCapture
  // still at work without one.
  HRESULT Inactive() override {
    const HRESULT hr = CSyntheticSoundPin::Inactive();
    CloseDevice();
    return hr;
  }

 protected:
  HRESULT FillCapture(IMediaSample* sample, uint64_t, uint64_t, REFERENCE_TIME start,
                      REFERENCE_TIME stop) override {
    // Takes its own reference under the lock and reads without it, so CloseDevice can get the lock
    // while Record blocks.
    std::shared_ptr<wave_detail::WaveBackend> device;
    {
      std::lock_guard<std::mutex> hold(m_deviceLock);
      device = m_device;
    }
    BYTE* data = nullptr;
    if (!device || FAILED(sample->GetPointer(&data))) return S_FALSE;
    // Never reads more than the negotiated buffer, even into a larger sample. A negative length
    // becomes 0 below, since the cast to unsigned would turn it into a huge count.
    const LONG length = std::min<LONG>(sample->GetSize(), m_bufferBytes);
    const uint32_t got =
        device->Record(data, static_cast<uint32_t>(std::max<LONG>(length, 0)), RequestEvent());
    // Zero bytes can mean two things. If a request is waiting, the read was cut short by it and
    // S_FALSE ends the fill quietly; otherwise the device has failed and the graph is told.
    if (got == 0) {
      if (RequestEvent().IsSet()) return S_FALSE;
      m_pLiveSource->NotifyEvent(EC_DEVICE_LOST, 0, 0);
      return kSoundDeviceFailed;
    }
    sample->SetActualDataLength(static_cast<LONG>(got));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  // Empties the member under the lock and stops the recording outside it. A second call finds null
  // and does nothing, so both Active's failure path and Inactive may call it.
  void CloseDevice() {
    std::shared_ptr<wave_detail::WaveBackend> device;
    {
      std::lock_guard<std::mutex> hold(m_deviceLock);
      device.swap(m_device);
    }
    if (device) device->StopRecording();
  }

  std::string m_pcmName;
  // The delivery thread takes its own reference, so a thread left running keeps the device.
  std::mutex m_deviceLock;
  std::shared_ptr<wave_detail::WaveBackend> m_device;
};

}  // namespace

// The devices are listed anew each time the callback runs. Each entry's creator captures the name
// and mixers by value, since it may run after the device list is gone.
uint32_t AddSoundCaptureProvider(std::shared_ptr<SoundMixerOps> mixers) {
  return AddDeviceProvider(CLSID_AudioInputDeviceCategory, DeviceProviderKind::Hardware, [mixers] {
    std::vector<DeviceEntry> entries;
    for (const SoundCaptureDevice& device : ListSoundCaptureDevices()) {
      const std::string name = device.pcmName;
      entries.push_back({device.friendlyName, true,
                         [name, mixers](REFIID iid, void** out) {
                           return CAlsaMicrophone::Create(name, iid, out, mixers);
                         }});
    }
    return entries;
  });
}

HRESULT CAlsaMicrophone::Create(const std::string& pcmName, REFIID iid, void** out,
                                std::shared_ptr<SoundMixerOps> mixers) {
  return MakeComObject<CAlsaMicrophone>(iid, out, pcmName, std::move(mixers));
}

CAlsaMicrophone::CAlsaMicrophone(const std::string& pcmName, std::shared_ptr<SoundMixerOps> mixers)
    : CLiveSource("sound card microphone", nullptr, kClassId), m_pcmName(pcmName), m_mixers(std::move(mixers)) {
  new (std::nothrow) CAlsaCapturePin(this, pcmName);
}

// The settings interface is offered only when there are mixers, which is why the three control
// methods below use m_mixers without checking it.
HRESULT CAlsaMicrophone::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IDeviceControls && m_mixers) return GetInterface(static_cast<IDeviceControls*>(this), out);
  return CLiveSource::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAlsaMicrophone::GetControls(std::vector<DeviceControl>* controls) {
  return m_mixers->ListCaptureControls(m_pcmName, controls);
}

HRESULT CAlsaMicrophone::GetControlValue(uint32_t id, int32_t* value) {
  return m_mixers->GetCaptureControl(m_pcmName, id, value);
}

HRESULT CAlsaMicrophone::SetControlValue(uint32_t id, int32_t value) {
  return m_mixers->SetCaptureControl(m_pcmName, id, value);
}

HRESULT CAlsaSoundRenderer::Create(IUnknown* outer, REFIID iid, void** out) {
  return CreateComObject<CAlsaSoundRenderer>(outer, iid, out);
}

CAlsaSoundRenderer::CAlsaSoundRenderer(IUnknown* outer)
    : CClockedRenderer("sound renderer", outer, kAlsaRendererClassId, u"Audio Input pin (rendered)") {}

// Stops while the members still exist, so a device left open is interrupted and dropped before
// they are destroyed.
CAlsaSoundRenderer::~CAlsaSoundRenderer() { Stop(); }

HRESULT CAlsaSoundRenderer::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
  return CClockedRenderer::NonDelegatingQueryInterface(iid, out);
}

// Besides limiting the formats, this requires a consistent block size: 16-bit stereo must have 2 *
// 16 / 8 = 4. An accepted type therefore has a block size of at least 1, and DoRenderSample can
// divide by it.
HRESULT CAlsaSoundRenderer::CheckMediaType(const CMediaType* type) {
  const WAVEFORMATEX* wave = type != nullptr ? WaveFormatOf(*type) : nullptr;
  if (type == nullptr || type->majortype != MEDIATYPE_Audio || wave == nullptr) return S_FALSE;
  const bool plain = wave->wFormatTag == WAVE_FORMAT_PCM &&
                     (wave->wBitsPerSample == 8 || wave->wBitsPerSample == 16) && wave->nChannels >= 1 &&
                     wave->nChannels <= 2 && wave->nSamplesPerSec > 0 &&
                     wave->nBlockAlign == wave->nChannels * wave->wBitsPerSample / 8;
  return plain ? S_OK : S_FALSE;
}

// Only a pause from the stopped state opens a device; one from running keeps the current device.
// The interrupt is made anew because Stop leaves the old manual event set, which would cut off
// later writes. A failed open stores null and the pause still goes on.
HRESULT CAlsaSoundRenderer::Pause() {
  if (State() == State_Stopped) {
    const WAVEFORMATEX* wave = WaveFormatOf(InputType());
    std::shared_ptr<wave_detail::WaveBackend> device;
    if (wave != nullptr) {
      int error = 0;
      device.reset(wave_detail::OpenBackend(GetWaveOutDeviceName(), wave_detail::Direction::Out,
                                            ToWaveFormat(*wave), &error)
                       .release());
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_device = device;
    m_interrupt = std::make_shared<Event>(EventKind::Manual);
  }
  return CClockedRenderer::Pause();
}

// Sets the interrupt that a blocking Play was given and drops the device before the base class
// stops, so the stop does not first have to sit out a write. Both pointers may be null, so
// stopping twice or before any pause is fine.
HRESULT CAlsaSoundRenderer::Stop() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_interrupt) m_interrupt->Set();
    if (m_device) m_device->Drop();
    m_device.reset();
  }
  return CClockedRenderer::Stop();
}

bool CAlsaSoundRenderer::DeviceOpen() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_device != nullptr;
}

// Works on copies of the device, interrupt and volume, so Stop and put_Volume are not held up by a
// blocking write. S_OK is returned even when nothing could be played, so a missing device does not
// end the stream.
HRESULT CAlsaSoundRenderer::DoRenderSample(IMediaSample* sample) {
  std::shared_ptr<wave_detail::WaveBackend> device;
  std::shared_ptr<Event> interrupt;
  LONG volume = kVolumeFull;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    device = m_device;
    interrupt = m_interrupt;
    volume = m_volume;
  }
  BYTE* data = nullptr;
  const WAVEFORMATEX* wave = WaveFormatOf(InputType());
  if (!device || !interrupt || wave == nullptr || FAILED(sample->GetPointer(&data)) || data == nullptr)
    return S_OK;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  // Rounds down to whole blocks: 1003 bytes with a block size of 4 play as 1000.
  const uint32_t whole = static_cast<uint32_t>(length) / wave->nBlockAlign * wave->nBlockAlign;
  const BYTE* play = data;
  // The gain is applied to a copy, leaving the sample's own buffer unchanged; at full volume the
  // sample is played directly.
  if (volume != kVolumeFull) {
    m_scaled.assign(data, data + whole);
    ApplyGain(m_scaled.data(), m_scaled.size(), wave->wBitsPerSample, volume);
    play = m_scaled.data();
  }
  device->Play(play, whole, *interrupt);
  return S_OK;
}

// Dividing by 2000 turns hundredths of a decibel into an amplitude factor: -2000 gives 0.1 and
// -10000 gives 0.00001, at which even a 16-bit peak rounds to 0.
void CAlsaSoundRenderer::ApplyGain(BYTE* pcm, size_t length, WORD bitsPerSample, LONG volume) {
  const double gain = std::pow(10.0, std::clamp(volume, kVolumeSilence, kVolumeFull) / 2000.0);
  if (bitsPerSample == 8) {
    // 8-bit samples are centred on 128, so the distance from 128 is scaled: at gain 0.1, 228
    // becomes 100 * 0.1 + 128 = 138.
    for (size_t i = 0; i < length; ++i)
      pcm[i] = static_cast<BYTE>(std::clamp(std::lround((pcm[i] - 128) * gain) + 128, 0L, 255L));
    return;
  }
  // Samples are little-endian and signed: bytes 18 FC are -1000, which at gain 0.1 becomes -100,
  // stored as 9C FF. An odd last byte is left as it is.
  for (size_t i = 0; i + 1 < length; i += 2) {
    const auto sample = static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8));
    const long scaled = std::clamp(std::lround(sample * gain), -32768L, 32767L);
    pcm[i] = static_cast<BYTE>(scaled & 0xFF);
    pcm[i + 1] = static_cast<BYTE>((scaled >> 8) & 0xFF);
  }
}

// A value out of range is refused and the old volume stays. A new one takes effect with the next
// sample, as DoRenderSample reads it once per sample.
HRESULT CAlsaSoundRenderer::put_Volume(LONG volume) {
  if (volume < kVolumeSilence || volume > kVolumeFull) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(m_lock);
  m_volume = volume;
  return S_OK;
}

HRESULT CAlsaSoundRenderer::get_Volume(LONG* volume) {
  if (volume == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_lock);
  *volume = m_volume;
  return S_OK;
}

}  // namespace platform
