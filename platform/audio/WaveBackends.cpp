// The devices that need no sound system: "null", which paces itself like a card, and the
// in-process "memory" device of the tests.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveBackend.h"

namespace platform::wave_detail {
namespace {

// A recording wait is cut into slices so that an interrupt set between two checks still ends it
// soon.
constexpr uint32_t kRecordWaitSliceMs = 1000;

uint32_t DurationMs(uint32_t bytes, const WaveFormatEx& format) {
  return format.nAvgBytesPerSec == 0 ? 0 : static_cast<uint32_t>(uint64_t{bytes} * 1000 / format.nAvgBytesPerSec);
}

class NullBackend : public WaveBackend {
 public:
  explicit NullBackend(const WaveFormatEx& format) : m_format(format) {}
  bool Play(const uint8_t*, uint32_t length, Event& interrupt) override {
    WaitAny({&interrupt}, DurationMs(length, m_format));
    return true;
  }
  uint32_t Record(uint8_t* pcm, uint32_t length, Event& interrupt) override {
    if (WaitAny({&interrupt}, DurationMs(length, m_format)) == 0) return 0;
    std::memset(pcm, m_format.wBitsPerSample == 8 ? 0x80 : 0, length);
    return length;
  }

 private:
  WaveFormatEx m_format;
};

struct MemoryStore {
  std::mutex lock;
  std::condition_variable played;
  std::vector<uint8_t> playedBytes;
  std::deque<uint8_t> recording;
  Event fed{EventKind::Auto};
};

MemoryStore& Store() {
  static MemoryStore* store = new MemoryStore;  // never destroyed: device threads may outlive main
  return *store;
}

class MemoryBackend : public WaveBackend {
 public:
  bool Play(const uint8_t* pcm, uint32_t length, Event&) override {
    MemoryStore& store = Store();
    {
      std::lock_guard<std::mutex> hold(store.lock);
      store.playedBytes.insert(store.playedBytes.end(), pcm, pcm + length);
    }
    store.played.notify_all();
    return true;
  }
  uint32_t Record(uint8_t* pcm, uint32_t length, Event& interrupt) override {
    MemoryStore& store = Store();
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(store.lock);
        if (store.recording.size() >= length) {
          std::copy(store.recording.begin(), store.recording.begin() + length, pcm);
          store.recording.erase(store.recording.begin(), store.recording.begin() + length);
          return length;
        }
      }
      if (WaitAny({&interrupt, &store.fed}, kRecordWaitSliceMs) == 0) return 0;
    }
  }
};

}  // namespace

std::unique_ptr<WaveBackend> OpenNullBackend(Direction, const WaveFormatEx& format) {
  return std::make_unique<NullBackend>(format);
}

std::unique_ptr<WaveBackend> OpenMemoryBackend(Direction) { return std::make_unique<MemoryBackend>(); }

std::unique_ptr<WaveBackend> OpenBackend(const std::string& name, Direction direction, const WaveFormatEx& format,
                                         int* error) {
  *error = kMmNoError;
  if (name == "none") {
    *error = kMmBadDeviceId;
    return nullptr;
  }
  if (name == "null") return OpenNullBackend(direction, format);
  if (name == "memory") return OpenMemoryBackend(direction);
  return OpenAlsaBackend(name, direction, format, error);
}

}  // namespace platform::wave_detail

namespace platform::memory_wave {

using wave_detail::Store;

std::vector<uint8_t> TakePlayed() {
  std::lock_guard<std::mutex> hold(Store().lock);
  std::vector<uint8_t> bytes;
  bytes.swap(Store().playedBytes);
  return bytes;
}

size_t PlayedBytes() {
  std::lock_guard<std::mutex> hold(Store().lock);
  return Store().playedBytes.size();
}

bool WaitPlayed(size_t bytes, uint32_t ms) {
  std::unique_lock<std::mutex> hold(Store().lock);
  return Store().played.wait_for(hold, std::chrono::milliseconds(ms),
                                 [bytes] { return Store().playedBytes.size() >= bytes; });
}

void FeedRecording(const uint8_t* bytes, size_t length) {
  {
    std::lock_guard<std::mutex> hold(Store().lock);
    Store().recording.insert(Store().recording.end(), bytes, bytes + length);
  }
  Store().fed.Set();
}

size_t PendingRecording() {
  std::lock_guard<std::mutex> hold(Store().lock);
  return Store().recording.size();
}

void Clear() {
  std::lock_guard<std::mutex> hold(Store().lock);
  Store().playedBytes.clear();
  Store().recording.clear();
}

}  // namespace platform::memory_wave
