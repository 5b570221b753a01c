#pragma once
// Playing a sound file the way programs play their click and alert sounds: one sound at a time
// per process, from a WAV file (PCM), synchronously or in the background, once or looping; a new
// sound replaces the one playing, and PlaySound(nullptr, ...) stops it and waits until it is
// silent. The sound goes to the process's wave-out device (WaveAudio.h), so tests hear it on the
// memory device. A process without a sound device plays nothing and carries on: a missing device
// is not a failure, a missing or unreadable file is.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t SND_SYNC = 0x0000;
inline constexpr uint32_t SND_ASYNC = 0x0001;
inline constexpr uint32_t SND_NODEFAULT = 0x0002;
inline constexpr uint32_t SND_LOOP = 0x0008;  // with SND_ASYNC only; until the next call
inline constexpr uint32_t SND_NOSTOP = 0x0010;
inline constexpr uint32_t SND_ALIAS = 0x00010000;
inline constexpr uint32_t SND_FILENAME = 0x00020000;

// How long a stop waits for the player thread before leaving it to end by itself.
inline constexpr uint32_t kSoundStopWaitMs = 2000;

// Plays sound (a file path with SND_FILENAME; a system alias with SND_ALIAS, of which this system
// knows none, so nothing plays and the result is false). With sound null: stops what plays.
// SND_NOSTOP refuses (false) while a sound plays. True when the sound was read (and played, or
// started, as far as a device exists).
bool PlaySound(const char* sound, void* module, uint32_t flags);

// A WAV file's PCM format and samples; false when the bytes are no RIFF WAVE of PCM samples.
struct WavSound {
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> samples;
};
bool ParseWav(const std::vector<uint8_t>& bytes, WavSound* out);
// The bytes of a RIFF WAVE file holding the sound.
std::vector<uint8_t> MakeWav(const WavSound& sound);

// MessageBeep: the short system sound of a message box's kind (type is MB_OK, MB_ICONHAND,
// MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK or 0xFFFFFFFF for the simple beep), played
// in the background on the process's wave-out device like any other sound, so it replaces a
// sound that plays. Each kind has a tone of its own; a kind this system does not know sounds as
// the simple beep. Without a sound device (sound off) nothing is heard and the call still
// succeeds, as a beep is never worth a failure.
bool MessageBeep(uint32_t type);
// The samples of the beep MessageBeep plays for type.
WavSound MessageBeepSound(uint32_t type);
// How long a beep lasts.
inline constexpr uint32_t kMessageBeepMs = 120;

}  // namespace platform
