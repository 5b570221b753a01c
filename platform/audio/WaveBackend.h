#pragma once
// What a wave device needs of the machinery behind it. One backend serves one open handle and
// is only used by that handle's device thread, apart from Interrupt.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/WaveAudio.h"
#include "platform/sync/Event.h"

namespace platform::wave_detail {

enum class Direction { Out, In };

class WaveBackend {
 public:
  virtual ~WaveBackend() = default;
  // Plays length bytes: true when they were taken, false when the device failed. Returns early
  // when `interrupt` is set.
  virtual bool Play(const uint8_t* pcm, uint32_t length, Event& interrupt) = 0;
  // Records up to length bytes: the count recorded; 0 when interrupted or failed.
  virtual uint32_t Record(uint8_t* pcm, uint32_t length, Event& interrupt) = 0;
  // Starts or stops the flow of recorded sound.
  virtual void StartRecording() {}
  virtual void StopRecording() {}
  // Forgets sound accepted but not yet played.
  virtual void Drop() {}
};

// The backend of a device name for the direction and format: null with the result in *error
// (kMmBadDeviceId for "none", kMmNoDriver when it cannot open, kWaveBadFormat).
std::unique_ptr<WaveBackend> OpenBackend(const std::string& name, Direction direction,
                                         const WaveFormatEx& format, int* error);

// The backends by kind.
std::unique_ptr<WaveBackend> OpenAlsaBackend(const std::string& name, Direction direction,
                                             const WaveFormatEx& format, int* error);
std::unique_ptr<WaveBackend> OpenMemoryBackend(Direction direction);
std::unique_ptr<WaveBackend> OpenNullBackend(Direction direction, const WaveFormatEx& format);

}  // namespace platform::wave_detail

// ALSA's own handles, for the ALSA files alone.
typedef struct _snd_pcm snd_pcm_t;

namespace platform::wave_detail {

// Opens a PCM with the configuration AlsaDevices.h chooses; ALSA's result.
int OpenAlsaPcm(snd_pcm_t** pcm, const std::string& name, int stream, int mode);
// Drops ALSA's messages on stderr (a missing card is an ordinary answer here).
void SilenceAlsa();

}  // namespace platform::wave_detail
