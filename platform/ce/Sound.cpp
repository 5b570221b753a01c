#include "platform/ce/Sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/WaveAudio.h"
#include "platform/core/ByteOrder.h"
#include "platform/sync/Event.h"
#include "platform/sync/Worker.h"
#include "platform/ui/ResourceCalls.h"

namespace platform::ce {
namespace {

constexpr int kPlayRequest = 1;
constexpr uint32_t kSoundStopMs = 2000;

struct Wave {
  WaveFormatEx format;
  std::vector<uint8_t> samples;
};

// Reads a RIFF WAVE file held in bytes: PCM only, every chunk bounded by the bytes there are.
bool ParseWave(const uint8_t* bytes, size_t size, Wave& out) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return false;
  bool haveFormat = false, haveData = false;
  size_t at = 12;
  while (at + 8 <= size) {
    const uint32_t length = LoadLE32(bytes + at + 4);
    const size_t body = at + 8;
    if (length > size - body) return false;
    if (std::memcmp(bytes + at, "fmt ", 4) == 0 && length >= 16) {
      out.format.wFormatTag = LoadLE16(bytes + body);
      out.format.nChannels = LoadLE16(bytes + body + 2);
      out.format.nSamplesPerSec = LoadLE32(bytes + body + 4);
      out.format.nAvgBytesPerSec = LoadLE32(bytes + body + 8);
      out.format.nBlockAlign = LoadLE16(bytes + body + 12);
      out.format.wBitsPerSample = LoadLE16(bytes + body + 14);
      haveFormat = true;
    } else if (std::memcmp(bytes + at, "data", 4) == 0) {
      out.samples.assign(bytes + body, bytes + body + length);
      haveData = true;
    }
    at = body + length + (length & 1);
  }
  return haveFormat && haveData && out.format.wFormatTag == kWaveFormatPcm && out.format.nBlockAlign > 0;
}

// What the worker plays next, and whether it is playing; shared with the worker's body.
struct PlayerState {
  std::mutex lock;
  std::shared_ptr<Wave> next;
  bool playing = false;
  Event stop{EventKind::Manual};
};

void Done(void*, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
  if (message == kWomDone) reinterpret_cast<Event*>(instance)->Set();
}

// Plays one sound to its end, or until stop is set or the limit passes.
bool PlayNow(const Wave& wave, const Event& stop) {
  Event finished(EventKind::Manual);
  HWAVEOUT out = nullptr;
  if (waveOutOpen(&out, kWaveMapper, &wave.format, Done, reinterpret_cast<uintptr_t>(&finished),
                  kCallbackFunction) != kMmNoError)
    return false;
  std::vector<uint8_t> samples = wave.samples;
  WaveHeader header;
  header.lpData = samples.data();
  header.dwBufferLength = static_cast<uint32_t>(samples.size());
  // A buffer the device refused (an empty sound has no data to hand it) never finishes: nothing
  // is waited for then.
  const bool queued = waveOutPrepareHeader(out, &header, sizeof(header)) == kMmNoError &&
                      waveOutWrite(out, &header, sizeof(header)) == kMmNoError;
  const uint64_t lengthMs =
      wave.format.nAvgBytesPerSec > 0 ? samples.size() * 1000 / wave.format.nAvgBytesPerSec : 0;
  const uint32_t limit = queued ? static_cast<uint32_t>(std::min<uint64_t>(kSoundLimitMs, lengthMs + 1000)) : 0;
  for (uint32_t waited = 0; waited < limit && !finished.IsSet() && !stop.IsSet(); waited += 20)
    finished.Wait(20);
  waveOutReset(out);
  waveOutUnprepareHeader(out, &header, sizeof(header));
  waveOutClose(out);
  return true;
}

class Player {
 public:
  static Player& Instance() {
    // Made on first use, so it goes before the sound devices' own state at exit.
    static Player player;
    return player;
  }

  // Stops the sound and waits a bounded time for the worker; a worker still playing after that
  // owns what it touches and ends by itself.
  ~Player() {
    StopSound();
    worker_.Stop();
    worker_.Join(kSoundStopMs);
  }

  bool Start(std::shared_ptr<Wave> wave, bool noStop) {
    {
      std::lock_guard<std::mutex> lock(state_->lock);
      if (noStop && (state_->playing || state_->next)) return false;
      state_->next = std::move(wave);
      state_->stop.Set();
    }
    if (!worker_.Started()) {
      std::shared_ptr<PlayerState> state = state_;
      if (!worker_.Start([state](RequestQueue& requests) {
            while (requests.Take() == kPlayRequest) {
              std::shared_ptr<Wave> wave;
              {
                std::lock_guard<std::mutex> lock(state->lock);
                wave = std::move(state->next);
                state->stop.Reset();
                state->playing = wave != nullptr;
              }
              if (wave) PlayNow(*wave, state->stop);
              std::lock_guard<std::mutex> lock(state->lock);
              state->playing = false;
            }
          }))
        return false;
    }
    started_.fetch_add(1);
    return worker_.Post(kPlayRequest);
  }

  void StopSound() {
    std::lock_guard<std::mutex> lock(state_->lock);
    state_->next.reset();
    state_->stop.Set();
  }

  bool Playing() {
    std::lock_guard<std::mutex> lock(state_->lock);
    return state_->playing || state_->next != nullptr;
  }

  int Started() const { return started_.load(); }
  void CountSync() { started_.fetch_add(1); }

 private:
  std::shared_ptr<PlayerState> state_ = std::make_shared<PlayerState>();
  Worker worker_;
  std::atomic<int> started_{0};
};

bool ReadSound(LPCSTR name, HINSTANCE module, DWORD flags, Wave& wave) {
  if ((flags & SND_RESOURCE) == SND_RESOURCE) {
    HRSRC found = FindResource(module, name, kWaveResourceType);
    if (found == nullptr) return false;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    return bytes != nullptr && ParseWave(bytes, SizeofResource(module, found), wave);
  }
  if (flags & SND_FILENAME) {
    std::ifstream in(name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !bytes.empty() && ParseWave(bytes.data(), bytes.size(), wave);
  }
  return false;
}

}  // namespace

BOOL PlaySound(LPCSTR name, HINSTANCE module, DWORD flags) {
  Player& player = Player::Instance();
  if (name == nullptr) {
    player.StopSound();
    return TRUE;
  }
  auto wave = std::make_shared<Wave>();
  // A sound that cannot be read plays nothing: there is no default sound to fall back on.
  if (!ReadSound(name, module, flags, *wave)) return FALSE;
  if (flags & SND_ASYNC) return player.Start(std::move(wave), (flags & SND_NOSTOP) != 0) ? TRUE : FALSE;
  if ((flags & SND_NOSTOP) && player.Playing()) return FALSE;
  player.StopSound();
  Event never(EventKind::Manual);
  player.CountSync();
  return PlayNow(*wave, never) ? TRUE : FALSE;
}

bool SoundPlaying() { return Player::Instance().Playing(); }
int SoundsStarted() { return Player::Instance().Started(); }

}  // namespace platform::ce
