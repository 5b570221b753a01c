// Wave devices over ALSA. The PCM is opened non-blocking and every wait polls its descriptors
// together with the device's interrupt event, so a reset or close ends any wait at once, and a
// device that stops taking or giving sound for kAlsaStallMs fails instead of hanging.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/audio/WaveBackend.h"
#include "platform/core/Clock.h"

namespace platform::wave_detail {
namespace {

// The device's own buffer, in microseconds: short enough that playback follows the stream.
constexpr unsigned kAlsaLatencyUs = 200000;
// A device that makes no progress for this long has failed.
constexpr uint32_t kAlsaStallMs = 5000;
// One poll of a wait; the stall limit is checked between them.
constexpr int kAlsaPollSliceMs = 250;

// ALSA reports its errors on stderr; a missing card is an ordinary answer here (the viewer then
// plays nothing), so its messages are dropped.
void SilentErrorHandler(const char*, int, const char*, int, const char*, ...) {}

class AlsaBackend : public WaveBackend {
 public:
  AlsaBackend(snd_pcm_t* pcm, uint32_t frameBytes, snd_pcm_uframes_t chunkFrames)
      : m_pcm(pcm), m_frameBytes(frameBytes), m_chunkFrames(chunkFrames) {}
  ~AlsaBackend() override { snd_pcm_close(m_pcm); }

  bool Play(const uint8_t* pcm, uint32_t length, Event& interrupt) override {
    return Transfer(const_cast<uint8_t*>(pcm), length, interrupt, true) == length;
  }

  uint32_t Record(uint8_t* pcm, uint32_t length, Event& interrupt) override {
    return Transfer(pcm, length, interrupt, false);
  }

  void StartRecording() override {
    snd_pcm_prepare(m_pcm);
    snd_pcm_start(m_pcm);
  }
  void StopRecording() override { Drop(); }
  void Drop() override {
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
  }

 private:
  // Moves whole frames until all are done, the interrupt is set, the device fails or it stalls:
  // the bytes moved.
  uint32_t Transfer(uint8_t* bytes, uint32_t length, Event& interrupt, bool playing) {
    const snd_pcm_uframes_t total = length / m_frameBytes;
    snd_pcm_uframes_t done = 0;
    uint64_t lastProgress = NowMs();
    while (done < total) {
      if (interrupt.IsSet()) break;
      uint8_t* at = bytes + done * m_frameBytes;
      const snd_pcm_uframes_t chunk = std::min(total - done, m_chunkFrames);
      const snd_pcm_sframes_t r =
          playing ? snd_pcm_writei(m_pcm, at, chunk) : snd_pcm_readi(m_pcm, at, chunk);
      if (r > 0) {
        done += static_cast<snd_pcm_uframes_t>(r);
        lastProgress = NowMs();
        continue;
      }
      if (r == -EAGAIN || r == 0) {
        if (NowMs() - lastProgress > kAlsaStallMs) break;
        if (!WaitReady(interrupt)) break;
        continue;
      }
      if (snd_pcm_recover(m_pcm, static_cast<int>(r), 1) < 0) break;
      if (!playing) snd_pcm_start(m_pcm);
    }
    return static_cast<uint32_t>(done * m_frameBytes);
  }

  // Waits one slice for the device or the interrupt: false when the interrupt is set or the
  // poll failed.
  bool WaitReady(Event& interrupt) {
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count <= 0) return false;
    std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
    fds[0] = pollfd{interrupt.Fd(), POLLIN, 0};
    if (snd_pcm_poll_descriptors(m_pcm, fds.data() + 1, static_cast<unsigned>(count)) < 0) return false;
    const int r = ::poll(fds.data(), fds.size(), kAlsaPollSliceMs);
    if (r < 0 && errno != EINTR) return false;
    return !interrupt.IsSet();
  }

  snd_pcm_t* m_pcm;
  uint32_t m_frameBytes;
  // At most one device buffer per transfer: some plug-ins (the file plug-in's input file) refuse
  // more.
  snd_pcm_uframes_t m_chunkFrames;
};

}  // namespace

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(SilentErrorHandler); });
}

std::unique_ptr<WaveBackend> OpenAlsaBackend(const std::string& name, Direction direction,
                                             const WaveFormatEx& format, int* error) {
  SilenceAlsa();
  snd_pcm_t* pcm = nullptr;
  const snd_pcm_stream_t stream =
      direction == Direction::Out ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  if (OpenAlsaPcm(&pcm, name, stream, SND_PCM_NONBLOCK) < 0) {
    *error = kMmNoDriver;
    return nullptr;
  }
  const snd_pcm_format_t sampleFormat =
      format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if (snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                         format.nSamplesPerSec, 1, kAlsaLatencyUs) < 0) {
    snd_pcm_close(pcm);
    *error = kWaveBadFormat;
    return nullptr;
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  if (snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0 || bufferFrames == 0) bufferFrames = 1024;
  return std::make_unique<AlsaBackend>(pcm, format.nBlockAlign, bufferFrames);
}

}  // namespace platform::wave_detail
