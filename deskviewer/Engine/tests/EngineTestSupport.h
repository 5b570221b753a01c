#pragma once
// What the engine's tests share: coded pictures and sound as the capture side makes them, frames
// in the relay's wire form, an observer that keeps what the engine reported, and a tone detector.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "deskviewer/Engine/ViewerObserver.h"
#include "platform/sync/Event.h"

namespace DeskViewer::Testing {

struct CodedFrame {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// Numbered pictures 0 .. count-1 (each showing its number modulo 16) coded as wavelet key
// frames of about `budget` bytes each.
std::vector<CodedFrame> WaveletFrames(int width, int height, int count, bool colour, int64_t budget = 8000);

struct OggTestFrame {
  std::vector<uint8_t> frame;      // one Ogg page
  std::vector<uint8_t> reference;  // what the floating-point decoder made of it
};
// The frames the build made of a 440 Hz tone (2 s) followed by 1000 Hz (1 s).
std::vector<OggTestFrame> LoadOggTestFrames();

// The relay's wire form of one frame: big-endian length (4 + payload), time stamp, payload.
std::string WireFrame(uint32_t stamp, const std::vector<uint8_t>& payload);
// A sound payload: the 4-byte header with the sound mark, then the coded sound.
std::vector<uint8_t> SoundPayload(const std::vector<uint8_t>& coded, bool key = true);

// Relative power of a frequency in 16-bit little-endian mono PCM at 8000 Hz: the share of the
// signal's energy that lies at that frequency (0 to 1).
double ToneShare(const std::vector<uint8_t>& pcm, double frequency);
// The 16-bit PCM of a WAV file that the ALSA file device wrote; empty when it has none.
std::vector<uint8_t> ReadWavPcm(const std::string& path);

// An event that sets itself after a time, so that a test's wait ends in failure, not in a hang.
class Deadline {
 public:
  explicit Deadline(uint32_t ms);
  ~Deadline();
  platform::Event* Event() { return &m_expired; }

 private:
  platform::Event m_expired{platform::EventKind::Manual};
  platform::Event m_done{platform::EventKind::Manual};
  std::thread m_thread;
};

// Keeps every picture (as its synthetic number, -1 when unreadable), byte count and signal.
class RecordingObserver : public CViewerObserver {
 public:
  struct Picture {
    int number = -1;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
  };

  void OnDisconnected(uint32_t generation) override;
  int DrawPicture(CMediaSample* sample) override;
  void OnSoundQueued() override;
  void CountBytes(int bytes) override;
  void OnCannotConnect(int result, uint32_t generation) override;

  bool WaitForPictures(size_t count, uint32_t ms);
  bool WaitForSignal(uint32_t ms);
  std::vector<Picture> Pictures();
  std::vector<int> CannotConnectResults();
  std::vector<uint32_t> DisconnectedGenerations();
  int64_t BytesCounted();
  int SoundsQueued();

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Picture> m_pictures;
  std::vector<int> m_cannotConnect;
  std::vector<uint32_t> m_disconnected;
  int64_t m_bytes = 0;
  int m_sounds = 0;
};

}  // namespace DeskViewer::Testing
