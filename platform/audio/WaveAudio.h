#pragma once
// Wave sound in and out as the viewers use it: a device is opened for one PCM format with a
// callback function, the caller hands it buffers described by wave headers, and the device
// returns each buffer through the callback once it has been played (or recorded into).
//
// Which device a process opens is a setting of the process, one for playback and one for
// recording:
//   "none"    no device at all: the device count is 0 and every open fails
//   "null"    plays nothing and records silence, both in real time, like a card nobody hears
//   "memory"  the in-process memory device of MemoryWave.h (tests)
//   "wavfile:PATH"  records a WAV file's 16-bit PCM in real time, over and over; plays into a
//             new WAV file (the header is completed when the device closes)
//   other     an ALSA PCM name: "default", "hw:0", or a file device such as
//             "file:FILE=/tmp/out.wav,FORMAT=wav" that writes what is played into a file
// Unless a program sets them, the names come from $TARVO_SOUND_OUT and $TARVO_SOUND_IN, else
// "default".
//
// Callbacks run on the device's own thread (and, for buffers returned by a reset, on the thread
// that resets). A callback may hand the device another buffer; it must not close the device.
// Every wait of a device is bounded, and a device thread that misses its bound keeps what it
// uses alive by itself: closing never frees memory the thread still touches.
#include <cstdint>
#include <string>

namespace platform {

// Results of the wave functions.
inline constexpr int kMmNoError = 0;
inline constexpr int kMmError = 1;          // the device failed
inline constexpr int kMmBadDeviceId = 2;    // no such device
inline constexpr int kMmInvalidHandle = 5;  // not an open handle
inline constexpr int kMmNoDriver = 6;       // the device cannot be opened
inline constexpr int kMmNoMemory = 7;
inline constexpr int kMmInvalidParam = 11;
inline constexpr int kWaveBadFormat = 32;     // the format is not a PCM format the device plays
inline constexpr int kWaveStillPlaying = 33;  // buffers are still queued
inline constexpr int kWaveUnprepared = 34;    // the header was not prepared

// The device id that lets the system choose, and the open flags.
inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
inline constexpr uint32_t kWaveFormatQuery = 0x0001u;  // only ask whether the format plays
inline constexpr uint32_t kCallbackFunction = 0x00030000u;

// Callback messages.
inline constexpr uint32_t kWomOpen = 0x3BB;
inline constexpr uint32_t kWomClose = 0x3BC;
inline constexpr uint32_t kWomDone = 0x3BD;  // param1: the returned header
inline constexpr uint32_t kWimOpen = 0x3BE;
inline constexpr uint32_t kWimClose = 0x3BF;
inline constexpr uint32_t kWimData = 0x3C0;  // param1: the filled header

// Header flags.
inline constexpr uint32_t kWhdrDone = 0x01;
inline constexpr uint32_t kWhdrPrepared = 0x02;
inline constexpr uint32_t kWhdrInQueue = 0x10;

inline constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormatEx {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

// One buffer handed to a device. The memory stays the caller's; the device copies out of it
// (playback) or into it (recording) while the header is queued.
struct WaveHeader {
  uint8_t* lpData = nullptr;
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;
  uint32_t dwLoops = 0;
};

struct WaveOutHandle;
struct WaveInHandle;
using HWAVEOUT = WaveOutHandle*;
using HWAVEIN = WaveInHandle*;

// handle: the device's handle cast to void*; message: one of the messages above.
using WaveCallback = void (*)(void* handle, uint32_t message, uintptr_t instance, uintptr_t param1,
                              uintptr_t param2);

// The device names (see above).
void SetWaveOutDeviceName(const std::string& name);
void SetWaveInDeviceName(const std::string& name);
std::string GetWaveOutDeviceName();
std::string GetWaveInDeviceName();

// Playback. The count is 0 for "none", else 1 (device 0). Open takes device 0 or kWaveMapper;
// with kWaveFormatQuery it only answers whether the device plays the format (handle untouched).
uint32_t waveOutGetNumDevs();
int waveOutOpen(HWAVEOUT* handle, uint32_t device, const WaveFormatEx* format, WaveCallback callback,
                uintptr_t instance, uint32_t flags);
int waveOutPrepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t size);
int waveOutUnprepareHeader(HWAVEOUT handle, WaveHeader* header, uint32_t size);
// Queues a prepared header; it comes back with kWomDone once played.
int waveOutWrite(HWAVEOUT handle, WaveHeader* header, uint32_t size);
// Stops playback and returns every queued header (kWomDone) before it returns.
int waveOutReset(HWAVEOUT handle);
// Low word: left volume, high word: right, 0 to 0xFFFF; mono devices use the left one.
int waveOutSetVolume(HWAVEOUT handle, uint32_t volume);
// kWaveStillPlaying while headers are queued; otherwise closes (kWomClose) and frees the handle.
int waveOutClose(HWAVEOUT handle);

// Recording: buffers are filled in the order they were added, once started.
uint32_t waveInGetNumDevs();
int waveInOpen(HWAVEIN* handle, uint32_t device, const WaveFormatEx* format, WaveCallback callback,
               uintptr_t instance, uint32_t flags);
int waveInPrepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size);
int waveInUnprepareHeader(HWAVEIN handle, WaveHeader* header, uint32_t size);
int waveInAddBuffer(HWAVEIN handle, WaveHeader* header, uint32_t size);
int waveInStart(HWAVEIN handle);
// Stops recording; the buffer being filled comes back (kWimData) with what it holds.
int waveInStop(HWAVEIN handle);
// Stops recording and returns every queued buffer (kWimData) before it returns.
int waveInReset(HWAVEIN handle);
int waveInClose(HWAVEIN handle);

// The audio compression manager's one metric the viewers ask for: the largest format record.
inline constexpr uint32_t kAcmMetricMaxSizeFormat = 50;
int acmMetrics(void* object, uint32_t metric, uint32_t* value);

}  // namespace platform
