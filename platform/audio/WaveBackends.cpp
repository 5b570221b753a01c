// The devices that need no sound system: "null", which paces itself like a card, the
// in-process "memory" device of the tests, and "wavfile:", a WAV file as microphone or speaker.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/MemoryWave.h"
#include "platform/audio/WaveBackend.h"

namespace platform::wave_detail {
namespace {

constexpr const char* kWavFilePrefix = "wavfile:";

// A recording wait is cut into slices so that an interrupt set between two checks still ends it
// soon.
constexpr uint32_t kRecordWaitSliceMs = 1000;

// Rounded down: 4410 bytes at 44100 bytes per second last 100 ms. The product is taken in 64 bits,
// as a 32-bit one would overflow above 4294967 bytes.
uint32_t DurationMs(uint32_t bytes, const WaveFormatEx& format) {
  return format.nAvgBytesPerSec == 0 ? 0
                                     : static_cast<uint32_t>(uint64_t{bytes} * 1000 / format.nAvgBytesPerSec);
}

class NullBackend : public WaveBackend {
 public:
  explicit NullBackend(const WaveFormatEx& format) : m_format(format) {}
  bool Play(const uint8_t*, uint32_t length, Event& interrupt) override {
    // The wait for an interrupt doubles as the clock: unless it is set, the call lasts as long as
    // the sound would.
    WaitAny({&interrupt}, DurationMs(length, m_format));
    return true;
  }
  uint32_t Record(uint8_t* pcm, uint32_t length, Event& interrupt) override {
    // Index 0 is the interrupt; otherwise the time ran out and the buffer counts as recorded.
    if (WaitAny({&interrupt}, DurationMs(length, m_format)) == 0) return 0;
    // 8-bit PCM is unsigned with silence at 0x80, 16-bit PCM is signed with silence at 0.
    std::memset(pcm, m_format.wBitsPerSample == 8 ? 0x80 : 0, length);
    return length;
  }

 private:
  WaveFormatEx m_format;
};

// One store serves the whole process: memory backends and the memory_wave functions meet here, and
// sound stays in it after a device closes. lock guards both byte containers.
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
  // Takes the bytes at once without waiting out their playing time, so there is nothing for an
  // interrupt to cut short.
  bool Play(const uint8_t* pcm, uint32_t length, Event&) override {
    MemoryStore& store = Store();
    {
      std::lock_guard<std::mutex> hold(store.lock);
      store.playedBytes.insert(store.playedBytes.end(), pcm, pcm + length);
    }
    store.played.notify_all();
    return true;
  }
  // Hands out full buffers only: with 100 bytes fed and 160 asked for, it leaves the 100 in the
  // store and waits until enough has arrived or the interrupt is set.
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

// "wavfile:PATH": recording reads the 16-bit PCM of a WAV file in real time, from the start
// again when it reaches the end, so a short file of speech keeps a microphone talking; playback
// writes a WAV file whose header is completed when the device closes.
class WavFileBackend : public WaveBackend {
 public:
  WavFileBackend(const WaveFormatEx& format, Direction direction)
      : m_format(format), m_direction(direction) {}
  ~WavFileBackend() override {
    if (m_file == nullptr) return;
    // Replaces the zero byte count that Open wrote, as the true count is known only now.
    if (m_direction == Direction::Out) WriteHeader(m_written);
    std::fclose(m_file);
  }

  bool Open(const std::string& path) {
    m_file = std::fopen(path.c_str(), m_direction == Direction::In ? "rb" : "wb");
    if (m_file == nullptr) return false;
    if (m_direction == Direction::Out) return WriteHeader(0);
    return FindData();
  }

  bool Play(const uint8_t* pcm, uint32_t length, Event& interrupt) override {
    if (std::fwrite(pcm, 1, length, m_file) != length) return false;
    m_written += length;
    std::fflush(m_file);
    // The whole buffer is already in the file, so an interrupt shortens the wait but takes no
    // sound back.
    WaitAny({&interrupt}, DurationMs(length, m_format));
    return true;
  }
  uint32_t Record(uint8_t* pcm, uint32_t length, Event& interrupt) override {
    // The wait comes before the read, so an interrupt leaves the file position untouched and no
    // sound is skipped.
    if (WaitAny({&interrupt}, DurationMs(length, m_format)) == 0) return 0;
    uint32_t done = 0;
    // With 1000 data bytes, offset 900 and 320 bytes wanted, it reads 100, finds none left, seeks
    // to the start and reads 220. The test of m_dataBytes keeps an empty data chunk from seeking
    // forever.
    while (done < length && m_dataBytes > 0) {
      const long offset = std::ftell(m_file) - m_dataStart;
      uint32_t left = offset >= 0 && static_cast<uint32_t>(offset) < m_dataBytes
                          ? m_dataBytes - static_cast<uint32_t>(offset)
                          : 0;
      if (left == 0) {
        std::fseek(m_file, m_dataStart, SEEK_SET);
        continue;
      }
      const size_t got = std::fread(pcm + done, 1, std::min(left, length - done), m_file);
      if (got == 0) break;
      done += static_cast<uint32_t>(got);
    }
    std::memset(pcm + done, 0, length - done);
    return length;
  }

 private:
  static uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }

  // Finds the "data" chunk of a RIFF WAVE file; the format is taken to be the device's.
  bool FindData() {
    uint8_t riff[12];
    if (std::fread(riff, 1, 12, m_file) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
      return false;
    }
    uint8_t chunk[8];
    while (std::fread(chunk, 1, 8, m_file) == 8) {
      const uint32_t size = Le32(chunk + 4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        // The file is left at the first sample, where Record begins to read.
        m_dataStart = std::ftell(m_file);
        // Rounded down to whole 16-bit samples: 1001 becomes 1000.
        m_dataBytes = size & ~1u;
        return true;
      }
      // RIFF pads chunks to an even length, so a chunk of 5 bytes is skipped as 6.
      if (std::fseek(m_file, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return false;
    }
    return false;
  }

  // Single bytes are enough for the channels, block align and bits, as IsPcmFormat limits them to
  // 2, 4 and 16 before a device opens its backend.
  bool WriteHeader(uint32_t dataBytes) {
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                          'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
    header[20] = 1;  // PCM
    header[22] = static_cast<uint8_t>(m_format.nChannels);
    PutLe32(header + 24, m_format.nSamplesPerSec);
    PutLe32(header + 28, m_format.nAvgBytesPerSec);
    header[32] = static_cast<uint8_t>(m_format.nBlockAlign);
    header[34] = static_cast<uint8_t>(m_format.wBitsPerSample);
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
    // The RIFF size leaves out the first 8 bytes of the file: 1000 data bytes give 1036 in a file
    // of 1044.
    PutLe32(header + 4, 36 + dataBytes);
    const long at = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_SET);
    const bool wrote = std::fwrite(header, 1, sizeof header, m_file) == sizeof header;
    // For the first header the position was 0, and it stays just past the header, where the
    // samples go.
    if (at > 0) std::fseek(m_file, at, SEEK_SET);
    return wrote;
  }

  WaveFormatEx m_format;
  Direction m_direction;
  std::FILE* m_file = nullptr;
  long m_dataStart = 0;
  uint32_t m_dataBytes = 0;
  uint32_t m_written = 0;
};

}  // namespace

std::unique_ptr<WaveBackend> OpenNullBackend(Direction, const WaveFormatEx& format) {
  return std::make_unique<NullBackend>(format);
}

std::unique_ptr<WaveBackend> OpenMemoryBackend(Direction) { return std::make_unique<MemoryBackend>(); }

// Fixed names are tried first, then the file prefix; any other name goes to ALSA. A file backend
// that fails to open is destroyed on return, which closes its file.
std::unique_ptr<WaveBackend> OpenBackend(const std::string& name, Direction direction,
                                         const WaveFormatEx& format, int* error) {
  *error = kMmNoError;
  if (name == "none") {
    *error = kMmBadDeviceId;
    return nullptr;
  }
  if (name == "null") return OpenNullBackend(direction, format);
  if (name == "memory") return OpenMemoryBackend(direction);
  if (name.rfind(kWavFilePrefix, 0) == 0) {
    auto backend = std::make_unique<WavFileBackend>(format, direction);
    if (!backend->Open(name.substr(std::strlen(kWavFilePrefix)))) {
      *error = kMmNoDriver;
      return nullptr;
    }
    return backend;
  }
  return OpenAlsaBackend(name, direction, format, error);
}

}  // namespace platform::wave_detail

namespace platform::memory_wave {

using wave_detail::Store;

// The swap empties the store, so each call returns what was played since the last take or clear.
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

// Counts the bytes now in the store, not all that were ever played: after TakePlayed it starts
// from zero again. False when the time runs out first.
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

// Does not wake a waiting Record, which goes on waiting for a full buffer.
void Clear() {
  std::lock_guard<std::mutex> hold(Store().lock);
  Store().playedBytes.clear();
  Store().recording.clear();
}

}  // namespace platform::memory_wave
