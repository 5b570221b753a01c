#include "platform/audio/PlaySound.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/audio/WaveAudio.h"
#include "platform/core/ByteOrder.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"

namespace platform {
namespace {

// A WAV file's samples go out in blocks of about this many bytes, so a stop is heard at once.
constexpr uint32_t kBlockBytes = 16384;
// A block plays within its own length; this bounds one wait for the device when it hangs.
constexpr uint32_t kBlockWaitMs = 5000;
// The largest sound file read.
constexpr size_t kMaxSoundBytes = size_t{32} << 20;

// One sound being played; the player thread owns it with the caller, so a thread left running
// after a stop's bounded wait never touches freed memory.
struct Playback {
  WavSound sound;
  bool loop = false;
  Event stop{EventKind::Manual};
  Event blockDone{EventKind::Auto};
  Event finished{EventKind::Manual};
};

void OnWaveOut(void*, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  if (message == kWomDone) reinterpret_cast<Playback*>(instance)->blockDone.Set();
}

void Play(const std::shared_ptr<Playback>& playback) {
  WaveFormatEx format;
  format.wFormatTag = kWaveFormatPcm;
  format.nChannels = playback->sound.channels;
  format.nSamplesPerSec = playback->sound.samplesPerSecond;
  format.wBitsPerSample = playback->sound.bitsPerSample;
  format.nBlockAlign = static_cast<uint16_t>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  HWAVEOUT out = nullptr;
  if (waveOutOpen(&out, kWaveMapper, &format, OnWaveOut, reinterpret_cast<uintptr_t>(playback.get()),
                  kCallbackFunction) != kMmNoError) {
    playback->finished.Set();  // no device: nothing to hear
    return;
  }
  std::vector<uint8_t>& samples = playback->sound.samples;
  const uint32_t align = format.nBlockAlign == 0 ? 1 : format.nBlockAlign;
  const uint32_t block = kBlockBytes - kBlockBytes % align;
  bool failed = false;
  do {
    for (size_t at = 0; at < samples.size() && !playback->stop.IsSet() && !failed; at += block) {
      WaveHeader header;
      header.lpData = samples.data() + at;
      header.dwBufferLength = static_cast<uint32_t>(std::min<size_t>(block, samples.size() - at));
      waveOutPrepareHeader(out, &header, sizeof header);
      if (waveOutWrite(out, &header, sizeof header) != kMmNoError) {
        failed = true;
      } else if (WaitAny({&playback->blockDone, &playback->stop}, kBlockWaitMs) != 0) {
        waveOutReset(out);  // returns the block before it returns
        failed = !playback->stop.IsSet();
      }
      waveOutUnprepareHeader(out, &header, sizeof header);
    }
  } while (playback->loop && !playback->stop.IsSet() && !failed && !samples.empty());
  waveOutReset(out);
  waveOutClose(out);
  playback->finished.Set();
}

class SoundPlayer {
 public:
  // Stops the current sound: waits, bounded, until its thread is done.
  void Stop() {
    std::shared_ptr<Playback> current;
    {
      std::lock_guard<std::mutex> hold(lock_);
      current = std::move(current_);
    }
    if (!current) return;
    current->stop.Set();
    current->finished.Wait(kSoundStopWaitMs);
  }

  bool Playing() {
    std::lock_guard<std::mutex> hold(lock_);
    return current_ && !current_->finished.IsSet();
  }

  void Start(std::shared_ptr<Playback> playback, bool wait) {
    Stop();
    {
      std::lock_guard<std::mutex> hold(lock_);
      current_ = playback;
    }
    // The playing body owns its playback alone; it is left to run when this scope ends, and
    // Stop ends it through the playback's own stop.
    platform::Worker player;
    player.Start([playback](platform::RequestQueue&) { Play(playback); });
    if (wait) {
      const WavSound& sound = playback->sound;
      const uint64_t bytesPerSecond =
          uint64_t{sound.samplesPerSecond} * sound.channels * sound.bitsPerSample / 8;
      playback->finished.Wait(
          static_cast<uint32_t>(sound.samples.size() * 1000 / bytesPerSecond + kBlockWaitMs));
    }
  }

 private:
  std::mutex lock_;
  std::shared_ptr<Playback> current_;
};

SoundPlayer& Player() {
  static SoundPlayer* player = new SoundPlayer;  // threads may outlive static destruction
  return *player;
}

}  // namespace

bool ParseWav(const std::vector<uint8_t>& bytes, WavSound* out) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  WavSound sound;
  bool haveFormat = false;
  bool haveData = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = LoadLE32(chunk + 4);
    const size_t available = bytes.size() - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) return false;
      if (LoadLE16(chunk + 8) != kWaveFormatPcm) return false;
      sound.channels = LoadLE16(chunk + 10);
      sound.samplesPerSecond = LoadLE32(chunk + 12);
      sound.bitsPerSample = LoadLE16(chunk + 22);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // A data chunk cut short (a file still being written) plays what is there.
      sound.samples.assign(chunk + 8, chunk + 8 + std::min(size, available));
      haveData = true;
    }
    if (size > available) break;
    at += 8 + size + (size & 1);
  }
  if (!haveFormat || !haveData || sound.channels == 0 || sound.samplesPerSecond == 0 ||
      (sound.bitsPerSample != 8 && sound.bitsPerSample != 16))
    return false;
  *out = std::move(sound);
  return true;
}

std::vector<uint8_t> MakeWav(const WavSound& sound) {
  const auto size = static_cast<uint32_t>(sound.samples.size());
  std::vector<uint8_t> bytes(44 + size_t{size});
  uint8_t* p = bytes.data();
  std::memcpy(p, "RIFF", 4);
  StoreLE32(p + 4, 36 + size);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  StoreLE32(p + 16, 16);
  StoreLE16(p + 20, kWaveFormatPcm);
  StoreLE16(p + 22, sound.channels);
  StoreLE32(p + 24, sound.samplesPerSecond);
  const auto align = static_cast<uint16_t>(sound.channels * sound.bitsPerSample / 8);
  StoreLE32(p + 28, sound.samplesPerSecond * align);
  StoreLE16(p + 32, align);
  StoreLE16(p + 34, sound.bitsPerSample);
  std::memcpy(p + 36, "data", 4);
  StoreLE32(p + 40, size);
  if (size > 0) std::memcpy(p + 44, sound.samples.data(), size);
  return bytes;
}

bool PlaySound(const char* sound, void*, uint32_t flags) {
  if (sound == nullptr) {
    Player().Stop();
    return true;
  }
  if ((flags & SND_NOSTOP) != 0 && Player().Playing()) return false;
  if ((flags & SND_FILENAME) == 0) return false;  // no system sounds here
  std::ifstream in(sound, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0 || static_cast<size_t>(length) > kMaxSoundBytes) return false;
  in.seekg(0);
  bytes.resize(static_cast<size_t>(length));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return false;
  auto playback = std::make_shared<Playback>();
  if (!ParseWav(bytes, &playback->sound)) return false;
  const bool async = (flags & SND_ASYNC) != 0;
  playback->loop = async && (flags & SND_LOOP) != 0;
  Player().Start(std::move(playback), !async);
  return true;
}

namespace {

// The beeps' tones: 16-bit mono samples at this rate, faded in and out over a few milliseconds so
// that the sound starts and ends without a click.
constexpr uint32_t kBeepRate = 22050;
constexpr uint32_t kBeepFadeMs = 10;
constexpr double kBeepAmplitude = 8000.0;
// The message-box kinds' bits (MB_ICONMASK) and the tone of each, in hertz.
constexpr uint32_t kIconMask = 0x000000F0;
constexpr uint32_t kIconHand = 0x00000010;
constexpr uint32_t kIconQuestion = 0x00000020;
constexpr uint32_t kIconExclamation = 0x00000030;
constexpr uint32_t kIconAsterisk = 0x00000040;
constexpr double kSimpleBeepHz = 880.0;

double BeepTone(uint32_t type) {
  if (type == 0xFFFFFFFFu) return kSimpleBeepHz;
  switch (type & kIconMask) {
    case kIconHand: return 330.0;  // low: something failed
    case kIconQuestion: return 660.0;
    case kIconExclamation: return 520.0;
    case kIconAsterisk: return 990.0;
    default: return kSimpleBeepHz;
  }
}

}  // namespace

WavSound MessageBeepSound(uint32_t type) {
  WavSound sound;
  sound.channels = 1;
  sound.samplesPerSecond = kBeepRate;
  sound.bitsPerSample = 16;
  const uint32_t count = kBeepRate * kMessageBeepMs / 1000;
  const uint32_t fade = kBeepRate * kBeepFadeMs / 1000;
  const double step = 2.0 * M_PI * BeepTone(type) / kBeepRate;
  sound.samples.resize(size_t{count} * 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t edge = std::min(i, count - 1 - i);
    const double gain = edge < fade ? static_cast<double>(edge) / fade : 1.0;
    const auto value = static_cast<int16_t>(std::lround(kBeepAmplitude * gain * std::sin(step * i)));
    StoreLE16(&sound.samples[size_t{i} * 2], static_cast<uint16_t>(value));
  }
  return sound;
}

bool MessageBeep(uint32_t type) {
  auto playback = std::make_shared<Playback>();
  playback->sound = MessageBeepSound(type);
  Player().Start(std::move(playback), false);
  return true;
}

}  // namespace platform
